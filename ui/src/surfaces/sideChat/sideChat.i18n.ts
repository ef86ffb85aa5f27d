import { text } from '../text';

export const sideChatTexts = {
  'sideChat.noSession': text('先打开一个会话，侧聊会基于它的上下文。', 'Open a conversation first; side chat builds on its context.'),
  'sideChat.preparing': text('正在准备侧聊…', 'Preparing side chat…'),
  'sideChat.failed': text('无法打开侧聊：', 'Could not open side chat: '),
  'sideChat.retry': text('重试', 'Retry'),
  'sideChat.insert': text('插入最新回答到主会话', 'Insert latest answer into main chat'),
  'sideChat.noAnswer': text('侧聊里还没有回答。', 'The side chat has no answer yet.'),
  'sideChat.openFailed': text('无法打开侧聊：{error}', 'Could not open side chat: {error}'),
  'sideChat.archiveFailed': text('侧聊没有归档：{error}', 'The side chat was not archived: {error}'),
};

export type SideChatTextKey = keyof typeof sideChatTexts;
