import { text } from '../text';

export const paneTexts = {
  'pane.waitingHost': text('正在等待 Host 连接…', 'Waiting for Host connection…'),
  'pane.dismiss': text('关闭', 'Dismiss'),
  'pane.invalidScope': text('多窗格只能打开有效的 Chat 或项目会话。', 'Multi-pane can only open valid Chat or project conversations.'),
};

export type PaneTextKey = keyof typeof paneTexts;
