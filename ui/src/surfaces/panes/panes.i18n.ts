import { text } from '../text';

export const paneTexts = {
  'pane.waitingHost': text('正在等待 Host 连接…', 'Waiting for Host connection…'),
  'pane.dismiss': text('关闭', 'Dismiss'),
};

export type PaneTextKey = keyof typeof paneTexts;
