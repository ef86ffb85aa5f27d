import { text } from '../text';

export const usageTexts = {
  'usage.title': text('用量', 'Usage'),
  'usage.window': text('时间范围', 'Period'),
  'window.day': text('今天', 'Today'),
  'window.week': text('近 7 天', 'Last 7 days'),
  'window.month': text('近 30 天', 'Last 30 days'),
  'usage.input': text('输入 token', 'Input tokens'),
  'usage.output': text('输出 token', 'Output tokens'),
  'usage.runs': text('运行次数', 'Runs'),
  'usage.cost': text('费用（美元）', 'Cost (USD)'),
  'usage.perModel': text('按模型', 'By model'),
  'usage.perDay': text('按天', 'By day'),
  'usage.model': text('模型', 'Model'),
  'usage.date': text('日期', 'Date'),
  'usage.recent': text('最近的会话', 'Recent sessions'),
  'usage.session': text('会话', 'Session'),
  'usage.empty': text('这段时间没有用量。', 'No usage in this period.'),
  'usage.loading': text('正在加载…', 'Loading…'),
  'usage.error': text('无法读取用量：{error}', 'Could not read usage: {error}'),
} as const;
