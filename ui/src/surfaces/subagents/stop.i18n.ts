// The texts of stopping subagent runs (its question and outcome), which the stop provider mounted
// with every conversation shows: apart from the task views' texts, which come with those views.
import { text } from '../text';

export const stopTexts = {
  'confirm.title': text('停止这个子任务？', 'Stop this subagent?'),
  'confirm.batchTitle': text('停止批次？', 'Stop this batch?'),
  'confirm.titleMany': text('停止 {n} 个子任务批次？', 'Stop {n} subagent batches?'),
  'confirm.integration': text('有改动尚未合入。停止后这些改动可能无法继续处理。', 'Changes are still awaiting integration. Stopping may leave them unapplied.'),
  'confirm.siblings': text('这个批次有 {n} 个运行中的任务，停止会一起停掉。', 'This batch has {n} running tasks; stopping it stops all of them.'),
  'confirm.stop': text('停止', 'Stop'),
  'confirm.cancel': text('取消', 'Cancel'),
  'stop.detached': text('子任务没有及时响应停止，已强制脱离。', 'The subagent did not respond to stop in time and was detached.'),
  'stop.failed': text('无法停止子任务', 'Could not stop subagent'),
} as const;
