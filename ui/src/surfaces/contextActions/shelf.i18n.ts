// The composer's context shelf texts, on the first screen with the composer: apart from the context
// actions' texts, which come with the menus.
import { text } from '../text';

export const shelfTexts = {
  'notice.cap': text('上下文条目已达上限（12 个），请先移除一个。', 'Context chip limit reached (12). Remove one first.'),
  'chip.remove': text('移除 {label}', 'Remove {label}'),
  'chip.kind.file': text('文件', 'file'),
  'chip.kind.lines': text('{n} 行', '{n} lines'),
  'chip.kind.selection': text('选区', 'selection'),
  'chip.kind.terminal': text('终端', 'terminal'),
  'chip.kind.error': text('错误', 'error'),
  'chip.kind.folder': text('文件夹', 'folder'),
  'chip.kind.diff': text('差异', 'diff'),
  'chip.kind.main-message': text('消息', 'message'),
  'chip.kind.side-chat-message': text('侧聊消息', 'side chat message'),
  'chip.kind.connected-source': text('数据源', 'data source'),
};
