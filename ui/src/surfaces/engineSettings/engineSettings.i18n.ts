import { text } from '../text';

export const engineSettingsTexts = {
  'engines.title': text('会话引擎', 'Session engines'),
  'engines.hint': text('新会话使用选中的引擎。未就绪的引擎需要先在这台机器上安装或登录它的命令行工具。', 'New sessions use the selected engine. An engine that is not ready needs its command-line tool installed or signed in on this machine first.'),
  'engines.refresh': text('重新检测', 'Check again'),
  'engines.refreshing': text('正在检测…', 'Checking…'),
  'engines.refreshFailed': text('引擎状态没有更新：{error}', 'The engine status was not updated: {error}'),
};
