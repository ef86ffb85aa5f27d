// The texts of the status row under the composer (branch, stats, context ring), which loads after
// the first paint: they stay out of the composer's own table.
import { text } from '../../text';

export const statusRowTexts = {
  'ring.tooltip': text('会话合计 tokens；缓存命中 = 缓存读取 ÷ 全部输入', 'Session total tokens; cache hit = cache reads ÷ all input'),
  'ring.context': text('上下文 {used} / {window}（{percent}）', 'Context {used} / {window} ({percent})'),
  'ring.contextUnknown': text('上下文用量未知', 'Context usage unknown'),
  'ring.total': text('会话合计 {n} tokens', 'Session total {n} tokens'),
  'ring.cacheHit': text('缓存命中 {percent}', 'Cache hit {percent}'),
  'ring.cacheNone': text('缓存命中 —', 'Cache hit —'),
  'stats.tooltip': text('轮次 = 你发送的消息；步数 = 模型请求；速度为最近一次请求的生成阶段', 'Turns = messages you sent; steps = model requests; speed is the latest request’s generation phase'),
  'stats.turns': text('{n} 轮', '{n} turns'),
  'stats.turn': text('{n} 轮', '{n} turn'),
  'stats.steps': text('{n} 步', '{n} steps'),
  'stats.step': text('{n} 步', '{n} step'),
  'stats.speed': text('{n} tok/s', '{n} tok/s'),
  'branch.switch': text('切换分支', 'Switch branch'),
  'branch.confirm': text('切换到“{branch}”？', 'Check out “{branch}”?'),
  'branch.dirty': text('有 {n} 个文件存在未提交的更改。切换前会先把它们存入 git stash；切换后它们不在新分支上，需要时再取回。', '{n} files have uncommitted changes. They are put in the git stash before the switch and will not be on the new branch until you pop them.'),
  'branch.checkout': text('切换', 'Check out'),
  'branch.stashCheckout': text('暂存更改并切换', 'Stash changes and check out'),
  'branch.cancel': text('取消', 'Cancel'),
  'branch.none': text('不是 Git 仓库', 'Not a Git repository'),
  'branch.done': text('已切换到 {branch}', 'Checked out {branch}'),
  'branch.failed': text('切换分支失败：{error}', 'Branch switch failed: {error}'),
  'branch.current': text('当前', 'current'),
} as const;
