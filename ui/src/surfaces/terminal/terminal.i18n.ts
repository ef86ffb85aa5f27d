import { text } from '../text';

export const terminalTexts = {
  'dock.limit': text('最多同时打开 {max} 个终端会话。', 'At most {max} terminal sessions can stay open.'),
  'dock.restart': text('重启当前终端', 'Restart active terminal'),
  'dock.newSession': text('新建终端会话', 'New terminal session'),
  'dock.sessions': text('终端会话', 'Terminal sessions'),
  'dock.manage': text('管理终端会话', 'Manage terminal sessions'),
  'dock.hideSessions': text('隐藏终端会话', 'Hide terminal sessions'),
  'dock.count.one': text('{n} 个终端', '{n} Terminal'),
  'dock.count.many': text('{n} 个终端', '{n} Terminals'),
  'dock.closeSession': text('关闭 {name}', 'Close {name}'),
  'dock.starting': text('正在启动交互式终端…', 'Starting interactive terminal…'),
  'dock.empty': text('没有打开的终端会话。', 'No terminal session open.'),
  'dock.untrusted': text('信任此项目后才能打开终端（终端需要受信任的工作目录）。', 'Trust this project to open a shell (PTY requires trusted cwd).'),
  'dock.folder': text('工作目录', 'Working folder'),
  'dock.folderPlaceholder': text('文件夹路径，例如 ~/src', 'Folder path, e.g. ~/src'),
  'dock.folderOpen': text('在此打开', 'Open here'),
  'dock.folderInvalid': text('请输入 ~、~/… 或绝对路径。', 'Enter ~, ~/… or an absolute path.'),
  'dock.recent': text('最近的文件夹', 'Recent folders'),
  'dock.search': text('在终端中查找', 'Find in terminal'),
  'dock.searchNext': text('下一个', 'Next'),
  'dock.searchPrevious': text('上一个', 'Previous'),
  'dock.status.starting': text('启动中', 'Starting'),
  'dock.status.error': text('出错', 'Error'),
  'dock.status.exited': text('已退出', 'Exited'),
  'preview.starting': text('正在启动 Shell…', 'Starting shell…'),
  'preview.notice': text(
    '这是按行运行的 Shell 预览：不支持交互式和全屏程序。桌面应用使用真正的伪终端。',
    'This is a line-oriented shell preview: interactive and full-screen programs are unsupported. The desktop application uses a real pseudo-terminal.',
  ),
  'preview.placeholder': text('命令 + Enter', 'command + Enter'),
  'preview.send': text('发送', 'Send'),
};

export type TerminalTextKey = keyof typeof terminalTexts;
