import { text } from '../surfaces/text';

export const gateTexts = {
  'gate.choose.title': text('选择 Host', 'Choose a Host'),
  'gate.choose.text': text('用本机内置服务，或连接已在运行的独立 Host。', 'Use this computer’s built-in Host, or attach to one that is already running.'),
  'gate.useLocal': text('使用本机', 'Use this computer'),
  'gate.attach': text('连接已有 Host', 'Attach to existing Host'),
  'gate.connect.title': text('连接到 Host', 'Connect to Host'),
  'gate.connect.text': text('先启动 Host，再输入它的地址。', 'Start the Host first, then enter its address.'),
  'gate.connect.oneHost': text('一个数据目录只能有一个运行中的 Host。', 'One data root can have only one live Host.'),
  'gate.endpoint': text('WebSocket 地址', 'WebSocket URL'),
  'gate.endpoint.hint': text('目标 Host 端口的 WebSocket 监听地址', 'WebSocket listening URL of the target Host port'),
  'gate.token': text('令牌', 'Token'),
  'gate.token.placeholder': text('Host 没有门禁令牌时留空', 'Leave empty if the Host has no door token'),
  'gate.connect': text('连接', 'Connect'),
  'gate.connecting': text('正在连接…', 'Connecting…'),
  'gate.tokenInFile': text(
    '没有运行中的系统密钥服务：令牌已保存在只有你能读取的文件中。',
    'No system keyring is running: the token is kept in a file only you can read.',
  ),
};

export const tabTexts = {
  'pending.body': text('这个功能还没有在这个版本中接入；接入后会在这里显示。', 'This feature is not part of this build yet; it will show here once it is.'),
  'pending.sideChat': text('侧聊尚未接入', 'Side chat is not available yet'),
  'pending.files': text('文件面板尚未接入', 'The files panel is not available yet'),
  'pending.terminal': text('终端尚未接入', 'The terminal is not available yet'),
  'pending.tasks': text('任务面板尚未接入', 'The tasks panel is not available yet'),
  'pending.review': text('变更面板尚未接入', 'The changes panel is not available yet'),
  'pending.notes': text('笔记尚未接入', 'Notes are not available yet'),
  'pending.cards': text('知识卡片尚未接入', 'Flashcards are not available yet'),
  'pending.canvas': text('画布尚未接入', 'The canvas is not available yet'),
  'pending.docPreview': text('文档预览尚未接入', 'Document preview is not available yet'),
  'tab.loading': text('正在加载…', 'Loading…'),
  'tab.unsupported': text('当前 Host 不支持这个面板。', 'This Host does not support this panel.'),
  'tab.refresh': text('刷新', 'Refresh'),
  'changes.noProject': text('打开一个项目后，这里会显示它的改动。', 'Open a project to see its changes here.'),
  'changes.clean': text('工作区没有改动', 'No changes in the working tree'),
  'changes.notRepository': text('非 Git 仓库', 'Not a git repository.'),
  'jobs.title': text('后台进程', 'Background processes'),
  'jobs.empty': text('Host 上没有后台进程', 'No background processes on the Host'),
  'tasks.hostLog': text('Host 日志', 'Host log'),
  'tasks.hostLogEmpty': text('暂无日志', 'No log entries yet'),
};
