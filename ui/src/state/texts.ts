// User-visible texts of the run lifecycle, session navigation and attention, in both locales.
import type { Locale } from '../i18n';

const text = (zh: string, en: string) => ({ 'zh-CN': zh, en }) as const;

export const stateTexts = {
  'run.foreground-check-failed': text(
    '无法向 Host 确认这个会话是否有任务在跑（{error}），暂时不能发送。可点“重新检查”再试。',
    "Couldn't confirm with the Host whether this session has a run ({error}), so sending is on hold. Use Check again to retry.",
  ),
  'run.no-active-run-to-adjust': text('当前没有可调整的运行。等生成开始后再试。', 'No active run to adjust. Wait until generation starts.'),
  'run.pause-mismatch': text('暂停失败：当前运行已经变化，请重试。', 'Pause failed because the active run changed. Try again.'),
  'run.pause-unconfirmed': text('Host 未确认暂停请求，请重试。', 'The Host did not confirm the pause request. Try again.'),
  'run.resume-unconfirmed': text('Host 未确认继续运行，请重试。', 'The Host did not confirm the resumed run. Try again.'),
  'run.queue-attachments': text(
    '带附件的消息请使用普通发送加入队列；文字和附件已保留。',
    'Use Send to queue messages with attachments. Your text and attachments are preserved.',
  ),
  'run.steer-not-editable': text('这条调整已不能编辑，请重新发送。', 'This adjustment can no longer be edited. Send it again.'),
  'run.idle-loop-dismiss-failed': text('无法关闭空转提示，请重试', 'Could not dismiss the idle-loop notice'),
  'foreground.title': text('另一端正在处理', 'Another client is working'),
  'foreground.body': text('这个会话已经有任务在跑。可以排队、中断后发送，或取消。', 'This session already has a run. Queue your message, interrupt and send, or dismiss.'),
  'foreground.interrupt': text('中断并发送', 'Interrupt and send'),
  'foreground.queue': text('排队', 'Queue'),
  'foreground.dismiss': text('取消', 'Dismiss'),
  'compact.no-session': text('先选一个会话再压缩上下文。', 'Select a session before compacting.'),
  'compact.already-running': text('正在压缩上下文。', 'Compaction already running.'),
  'compact.run-in-progress': text('当前回合还在跑。等它结束，或先 /stop 再 /compact。', 'A run is still in progress. Wait for it to finish, or /stop then /compact.'),
  'compact.nothing': text('当前上下文无需压缩。', 'There is nothing to compact yet.'),
  'session.resume-failed-suffix': text(' — 请新建会话继续。', ' — start a New session to continue in this process.'),
  'session.load-failed': text('无法加载会话：{error}', 'Could not load sessions: {error}'),
  'session.open-project-first': text('请先打开一个项目', 'Open a project first'),
  'session.project-untrusted': text('项目在 Host 上未被信任。', 'Project is not trusted on the Host.'),
  'session.project-untrusted-yet': text(
    '这个项目还没有在 Host 上被信任。请在运行 Host 的机器上信任它。',
    'This project is not trusted on the Host yet. Trust it on the machine running the Host.',
  ),
  'session.remote-untrusted': text('这个项目在 Host 上未被信任。', 'This project is not trusted on the Host.'),
  'session.remote-no-project-id': text('Host 没有返回这个工作区的项目 ID。', 'Host did not return a project id for this workspace.'),
  'session.plan-restore-failed': text('恢复会话计划失败：{error}', 'Failed to restore session plan: {error}'),
  'session.unavailable': text('该会话已不可用', 'This session is no longer available'),
  'attention.summary.one': text('1 个会话需要你', '1 session needs you'),
  'attention.summary.many': text('{n} 个会话需要你', '{n} sessions need you'),
  'attention.summary.waiting': text('有 {n} 个等待批准', '{n} waiting for approval'),
  'attention.finished': text('已完成', 'Finished'),
  'attention.failed': text('运行失败', 'Run failed'),
  'attention.approval': text('需要你的批准', 'Approval needed'),
  'attention.question': text('Agent 在等你回答', 'Agent is asking'),
  'attention.untitled': text('未命名会话', 'Untitled session'),
  'attention.jump': text('跳转', 'Jump'),
} as const;

export type StateTextKey = keyof typeof stateTexts;

export function stateText(locale: Locale, key: StateTextKey, params?: Record<string, string | number>): string {
  const template: string = stateTexts[key][locale];
  if (!params) return template;
  return template.replace(/\{(\w+)\}/g, (whole, name: string) => (params[name] === undefined ? whole : String(params[name])));
}

/** Compaction refusals mapped to what the user can do about them. */
export function compactionFailureText(error: string): string {
  const lower = error.toLowerCase();
  if (lower.includes('unknown session')) return 'This session is not live on the Host yet, so compact cannot run.';
  if (lower.includes('nothing to compact') || lower.includes('session too small')) {
    return 'The live model session has almost nothing to compact. On-screen history may not be loaded into the model session yet.';
  }
  if (lower.includes('already compacted')) return 'This context is already compacted.';
  if (lower.includes('context-limit-exceeded')) return 'Compacted context still exceeds the target model window. Pick a larger-window model, or start a new session.';
  if (lower.includes('session-busy') || lower.includes('foreground-run')) return 'Cannot compact while a run is in progress. Wait or /stop first.';
  return error;
}

const branchWaitTexts = {
  branching: text('请等待当前运行结束（或先停止）再分支。', 'Wait for the current run to finish (or stop it) before branching.'),
  retrying: text('请等待当前运行结束（或先停止）再重试。', 'Wait for the current run to finish (or stop it) before retrying.'),
  continuing: text('请等待当前运行结束（或先停止）再继续。', 'Wait for the current run to finish (or stop it) before continuing.'),
  'switching branches': text('请等待当前运行结束（或先停止）再切换分支。', 'Wait for the current run to finish (or stop it) before switching branches.'),
  deleting: text('请等待当前运行结束（或先停止）再删除。', 'Wait for the current run to finish (or stop it) before deleting.'),
} as const;

export type BranchOperation = keyof typeof branchWaitTexts;

export function branchWaitText(locale: Locale, operation: BranchOperation): string {
  return branchWaitTexts[operation][locale];
}

export const branchTexts = {
  'no-session-retry': text('没有可重试的会话。', 'No active session to retry.'),
  'no-session-continue': text('没有可继续的会话。', 'No active session to continue.'),
  'branch-not-found': text('无法分支：对话中找不到这条消息（{id}）', 'Cannot branch: message not found in chat ({id})'),
  'retry-not-found': text('无法重试：对话中找不到这条消息（{id}）', 'Cannot retry: message not found in chat ({id})'),
  'run-active': text('还有运行在进行中——先停止它再切换分支。', 'A run is still active — stop it before switching branches.'),
  'transcript-loading': text('这个会话的记录还在加载——请稍后再试。', 'Transcript is still loading for this session — try again in a moment.'),
} as const;

export function branchText(locale: Locale, key: keyof typeof branchTexts, params?: Record<string, string>): string {
  const template: string = branchTexts[key][locale];
  return params ? template.replace(/\{(\w+)\}/g, (whole, name: string) => params[name] ?? whole) : template;
}
