import { text } from '../text';

export const conversationTexts = {
  'jump.latest': text('跳到最新', 'Jump to latest'),
  'jump.returnLive': text('返回最新消息', 'Return to latest messages'),
  'opening.count': text('转录定位中 · 共 {n} 条消息', 'Anchoring transcript · {n} messages'),
  'opening.plain': text('正在打开会话…', 'Opening conversation…'),
  'fold.worked': text('已工作', 'Worked for'),
  'fold.work': text('已工作', 'Work'),
  'fold.tools': text(' · {n} 个工具', ' · {n} tool{s}'),
  'fold.files': text(' · {n} 个文件', ' · {n} file{s}'),
  'fold.failures': text(' · {n} 次失败', ' · {n} failure{s}'),
  'live.running': text('正在运行', 'Running'),
  'live.tool': text('第 {n} 个工具', 'tool {n}'),
  'live.waiting': text('等待你批准', 'Waiting for you'),
  'live.write': text('写入', 'Write'),
  'seg.more': text('显示更早的 {n} 段', 'Show {n} earlier parts'),
  'seg.untitled': text('工作', 'Work'),
  'rail.label': text('当前所在的折叠', 'Enclosing folds'),
  'rail.collapse': text('收起', 'Collapse'),
  'older.loading': text('载入中…', 'Loading…'),
  'older.notLoaded': text('更早的 {n} 条消息未载入 · 载入', '{n} earlier messages not loaded · Load'),
  'older.failed': text('载入失败 · 点击重试', 'Load failed · Retry'),
};
