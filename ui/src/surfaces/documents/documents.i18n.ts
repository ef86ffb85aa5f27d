// Texts of the document preview panel and the page's local file actions, zh-CN and English.
import { text } from '../text';

export const documentTexts = {
  'provenance.inline': text('来自当前消息', 'From current message'),
  'provenance.project-current': text('当前磁盘版本', 'Current disk version'),
  'provenance.current-resource': text('当前安装的 Skill（可能不同于历史读取内容）', 'Current installed Skill (may differ from historical read)'),
  'provenance.tool-snapshot': text('来自该次工具调用（可能截断）', 'From that tool call (may be truncated)'),
  'provenance.transcript': text('来自对话记录（快照）', 'Recovered from conversation (snapshot)'),
  'provenance.session-media': text('会话媒体', 'Session media asset'),
  'provenance.trusted-config': text('项目外 · 只读', 'Outside project · read-only'),
  'readOnly': text('只读', 'Read-only'),
  'loading': text('加载中…', 'Loading…'),
  'loadingPreview': text('正在加载预览…', 'Loading preview…'),
  'back': text('返回会话', 'Back to conversation'),
  'more': text('更多选项', 'More options'),
  'copyAll': text('复制全文', 'Copy'),
  'copyPath': text('复制路径', 'Copy Path'),
  'copyRelative': text('复制相对路径', 'Copy Relative Path'),
  'reveal': text('在文件管理器中显示', 'Show in File Manager'),
  'saveAs': text('另存为…', 'Save As…'),
  'export': text('导出为文件', 'Export Artifact'),
  'emptyDocument': text('暂无文档内容', 'No document content available'),
  'noRequest': text('点击对话中的文件路径即可在这里预览。', 'Click a file path in the conversation to preview it here.'),
  'warning.transcript': text('展示来自对话记录的恢复内容。', 'Showing content recovered from the conversation.'),
  'warning.transcriptNotDisk': text('展示来自对话记录的恢复内容，非当前磁盘版本。', 'Showing content recovered from the conversation, not the current disk version.'),
  'warning.transcriptNotSkill': text('展示来自对话记录的恢复内容，非当前 Skill 版本。', 'Showing content recovered from the conversation, not the current Skill version.'),
  'warning.toolTruncated': text('该次工具输出被截断，只展示部分内容。', 'That tool output was truncated; only part of it is shown.'),
  'warning.textTruncated': text('内容已截断，只展示部分文本。', 'The content was truncated; only part of the text is shown.'),
  'warning.skill': text('当前安装版本，可能不同于历史读取内容。', 'The installed version; it may differ from what was read then.'),
  'suggest.confirmExists': text('确认文件仍存在于项目中。', 'Check that the file still exists in the project.'),
  'suggest.outsideProject': text(
    '该位置不在当前工作区内。会话媒体会直接预览；受信配置请通过工具卡中的文档目标打开。其余路径可在文件管理器中显示。',
    'This location is outside the current workspace. Session media previews directly; open trusted configuration from the tool card’s document target. Other paths can be shown in the file manager.',
  ),
  'suggest.outsideDomains': text(
    '该位置不在当前工作区、配置目录或可预览的主机路径内。若这是会话媒体，请从工具卡中的文档目标打开。',
    'This location is not in the workspace, the config folder, or a Host path that can be previewed. If it is session media, open it from the tool card’s document target.',
  ),
  'suggest.notFound': text('确认文件仍存在于磁盘上，路径拼写与大小写一致。', 'Check that the file still exists on disk and that the path’s spelling and case match.'),
  'suggest.ambiguous': text('这名字在项目里不唯一，请从文件树中打开想要的那个。', 'That name is not unique in this project — open the one you want from the file tree.'),
  'suggest.binary': text('该文件无法作为文档预览。请右键路径芯片选择另存为，或在文件管理器中显示。', 'This file cannot be previewed as a document. Use Save As or show it in the file manager.'),
  'suggest.unreadable': text('该文件当前无法读取。', 'This file cannot be read right now.'),
  'suggest.noSvg': text('对话里没有找到可预览的 SVG。', 'No SVG to preview was found in the conversation.'),
  'suggest.noHtml': text('对话里没有找到可预览的 HTML。', 'No HTML to preview was found in the conversation.'),
  'suggest.noMarkup': text('对话里没有找到可预览的内容。', 'Nothing to preview was found in the conversation.'),
  'suggest.skill': text('打开 Skills 面板或重新同步内置 Skill。', 'Open the Skills panel or sync the built-in Skills again.'),
  'suggest.media': text('该媒体资源无法读取，可能已被清理或不可用。', 'This media asset cannot be read; it may have been cleaned up.'),
  'suggest.mediaNoSession': text('该资源缺少会话标识，无法读取；请通过工具卡中的媒体目标打开。', 'This asset has no session to read it from; open it from the tool card’s media target.'),
  'title.too-large': text('文件太大，无法预览', 'File is too large to preview'),
  'detail.too-large': text('{size} 超过 {limit} 预览上限', '{size} exceeds the {limit} preview limit'),
  'detail.too-large.plain': text('超过预览大小上限。', 'This file exceeds the preview size limit.'),
  'title.binary': text('无法预览此文件', 'Preview unavailable'),
  'detail.binary': text('不支持预览 {type} 文件', '{type} files can’t be previewed'),
  'detail.binary.plain': text('当前不支持这种格式。', 'This file format can’t be previewed.'),
  'title.not-found': text('找不到此文件', 'File not found'),
  'detail.not-found': text('文件可能已被删除或清理。', 'It may have been deleted or cleaned up.'),
  'title.not-a-file': text('无法预览', 'Preview unavailable'),
  'detail.not-a-file': text('这不是一个文件。', 'This path is not a file.'),
  'title.outside-domains': text('无法预览', 'Preview unavailable'),
  'detail.outside-domains': text(
    '这个路径不属于当前工作区、配置目录，也不是本机可读取的文件。',
    'This path is not in the workspace, the config store, or a readable file on the Host.',
  ),
  'title.remote-local-path-denied': text('远程 Host 不允许读取本机路径', 'This Host will not read a path on your machine'),
  'detail.remote-local-path-denied': text(
    '你连接的是另一台机器上的 Host，它只能读取自己那台机器上的文件。请在 Host 所在机器上操作，或改用对话中的文件。',
    'You are connected to a Host on another machine; it can only read files on that machine. Open the file there, or use the file from the conversation instead.',
  ),
  'title.outside-project': text('无法预览', 'Preview unavailable'),
  'detail.outside-project': text('该文件不在当前项目或可信目录内。', 'This file is outside the current project or trusted folders.'),
  'title.project-root-missing': text('工作区目录已不存在', 'Workspace folder is gone'),
  'detail.project-root-missing': text(
    '这个会话的项目目录已不在磁盘上（临时目录常被系统清理），因此其中的文件无法预览。',
    'This session’s project folder no longer exists on disk (temp folders get cleaned up), so its files cannot be previewed.',
  ),
  'title.ambiguous-file': text('找到多个同名文件', 'Several files match'),
  'detail.ambiguous-file': text('这名字在项目里不唯一，请从文件树中打开想要的那个。', 'That name is not unique in this project — open the one you want from the file tree.'),
  'title.media-unavailable': text('无法加载预览', 'Preview unavailable'),
  'detail.media-unavailable': text('媒体文件当前无法读取。', 'This media file cannot be read right now.'),
  'title.skill-unresolved': text('无法预览', 'Preview unavailable'),
  'detail.skill-unresolved': text('找不到对应的 Skill 文档。', 'The matching Skill document could not be found.'),
  'title.empty-path': text('没有可打开的路径', 'No path to open'),
  'detail.empty-path': text('这条记录里没有文件路径。', 'This entry carries no file path.'),
  'title.invalid-path': text('无法预览', 'Preview unavailable'),
  'detail.invalid-path': text('路径无效。', 'The path is not valid.'),
  'title.other': text('无法加载预览', 'Preview unavailable'),
  'detail.other': text('文件当前无法读取。', 'This file cannot be read right now.'),
  'save.saved': text('已保存', 'Saved'),
  'save.downloaded': text('已保存到下载文件夹', 'Saved to Downloads'),
  'save.revealed-fallback': text('已复制完整路径并打开所在文件夹，请手动拷贝文件', 'Path copied and folder opened — copy the file manually'),
  'save.failed': text('另存为失败', 'Save As failed'),
  'media.reset': text('重置', 'Reset'),
  'selection.copy': text('复制', 'Copy'),
  'selection.addToChat': text('添加到对话', 'Add to Chat'),
  'selection.comment': text('评论', 'Comment'),
  'selection.flashcard': text('生成闪卡', 'Generate flashcard'),
  'selection.noChat': text('会话未就绪', 'requires an active chat'),
  'selection.label': text('选区操作', 'Selection actions'),
  'comment.placeholder': text('写下评论…', 'Leave a comment'),
  'comment.cancel': text('取消', 'Cancel'),
  'comment.add': text('添加评论', 'Add Comment'),
  'comment.save': text('保存评论', 'Save Comment'),
  'comment.delete': text('删除评论', 'Delete Comment'),
  'comment.marker': text('查看评论：{text}', 'View comment: {text}'),
  'comment.noAnchor': text('无法定位到这段内容', 'Cannot anchor this selection'),
  'comment.exists': text('这一段已有评论，请从段落右侧的图标编辑', 'This block already has a comment; edit it from the icon beside the block'),
  'comment.added': text('评论已添加到输入框', 'Comment added to the composer'),
  'comment.copyFailed': text('无法复制到剪贴板', 'Could not copy to clipboard'),
  'media.close': text('关闭', 'Close'),
} as const;

export type DocumentTextKey = keyof typeof documentTexts;

const SAME_AS_OUTSIDE = new Set(['outside-config-root', 'media-vault']);
const INVALID = new Set(['invalid-request', 'invalid-path', 'no-path']);

/** The title and detail keys of an unavailable reason; unknown reasons get the generic pair. */
export function unavailableKeys(reason: string): { title: DocumentTextKey; detail: DocumentTextKey } {
  const r = SAME_AS_OUTSIDE.has(reason) ? 'outside-project' : INVALID.has(reason) ? 'invalid-path' : reason;
  const title = `title.${r}` as DocumentTextKey;
  const detail = `detail.${r}` as DocumentTextKey;
  return title in documentTexts ? { title, detail } : { title: 'title.other', detail: 'detail.other' };
}

/** "{x.x} MB", "{x.x} KB" or "{n} B". */
export function formatBytes(bytes: number): string {
  if (bytes >= 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  if (bytes >= 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${bytes} B`;
}
