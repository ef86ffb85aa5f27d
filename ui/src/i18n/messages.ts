// Every user-visible text of the page, in both locales. Placeholders are written {name}.

import { text, type LocalizedText } from './localized';

export const messages = {
  // Host connection and status.
  'host.connecting': text('Host：正在连接…', 'Host: Connecting…'),
  'host.short': text('Host：{mode}', 'Host: {mode}'),
  'host.short.mock': text('（模拟）', ' (mock)'),
  'host.tooltip': text('Host 模式：{mode}{kind}｜状态：{status}{transport}', 'Host Mode: {mode}{kind} | Status: {status}{transport}'),
  'host.tooltip.kind.mock': text('（模拟）', ' (Mock)'),
  'host.tooltip.kind.live': text('（实时）', ' (Live)'),
  'host.tooltip.status.ready': text('就绪', 'Ready'),
  'host.tooltip.status.connecting': text('正在连接', 'Connecting'),
  'host.tooltip.transport': text('｜传输：{transport}', ' | Transport: {transport}'),

  // Failed responses turned into the text shown to the user.
  'failure.session-busy': text('这个会话正在整理或删除，请稍后再发', 'This session is compacting or deleting. Wait, then send again.'),
  'failure.ticket-consumed': text('这条权限已经在另一端处理过了', 'That permission was already resolved on another client'),
  'failure.settings-revision-conflict': text(
    '这部分设置已被另一端改过，请先重新加载再保存',
    'Another client changed this settings page. Reload it before saving again.',
  ),
  'failure.notes-revision-conflict': text('此笔记已被另一端修改', 'Another client changed this note.'),
  'failure.todo-revision-conflict': text('待办事项已被另一端修改', 'Another client changed these todos.'),
  'failure.idempotency-conflict': text(
    '操作请求已被记录但内容不一致，请刷新后重试',
    'This idempotency key does not match the command. Do not retry blindly.',
  ),
  'failure.root-lease': text('Host 数据目录已失效，请重启 Host。', 'This Host lost its data directory lock. Restart the Host.'),
  'failure.foreground.active': text(
    '这个会话已经有任务在跑。可以排队、中断后发送，或取消。',
    'This session already has a run. Queue your message, interrupt and send, or dismiss.',
  ),
  'failure.foreground.changed': text('会话任务已切换，请再发送一次', 'The session run changed. Send again to start a new one.'),
  'failure.foreground.already-finished': text('当前任务已经结束，请再发送一次', 'That run already finished. Send again to start a new one.'),
  'failure.foreground.transitioning': text(
    '另一端正在处理这个会话，发送会中断当前任务',
    'Another client is working on this session. Sending will interrupt the current task.',
  ),
  'failure.paused-run': text(
    '上一轮已暂停。点继续接着做，或再发一条新消息结束暂停。',
    'The previous turn is paused. Continue it, or send a new message to start a new turn.',
  ),
  'failure.queued-turn-gone': text(
    '这条排队消息已经开始执行或已被移除，列表已刷新。',
    'This queued message already started or was removed. The queue has been refreshed.',
  ),
  'failure.intervention-gone': text(
    '这条调整已经生效或已结束，不能再修改。',
    'This adjustment was already applied or has ended, so it can no longer be changed.',
  ),
  'failure.intervention-unsupported': text(
    '当前对话轮次正在执行中，无法插入斜杠命令。请等待本轮结束再发送 /compact。',
    'Slash commands cannot steer the current run. Wait for it to finish, then send /compact.',
  ),
  'failure.request-timeout': text(
    'Host 还没确认这条操作。会话还在，再发一次；不要当成断线。',
    'The Host did not acknowledge that action in time. The session is still there — send again.',
  ),
  'failure.remote-settings-domains': text(
    '当前 Host 还不支持这些设置项。更新 Host 后再保存。',
    'This Host does not accept these settings domains yet. Update the Host and save again.',
  ),
  'failure.remote-not-enabled': text('当前 Host 还没开放这条远程命令', 'This Host does not enable that remote command yet'),
  'failure.remote-not-exposed': text(
    '当前 Host 尚未对远程客户端开放此操作（不是系统权限问题）。请重新连接客户端后再试。',
    'This Host has not opened that remote command yet. Reconnect the shell.',
  ),
  'failure.remote-payload-path': text(
    '这条消息里的路径引用远程 Host 不能用。选区会作为正文发送。',
    'The remote Host rejected a file-path reference in this prompt.',
  ),

  // Render errors.
  'render.message.title': text('这条消息无法渲染', 'This message could not be rendered'),
  'render.message.body': text(
    '会话其余部分不受影响。输出继续到达时会自动重试这一条。',
    'The rest of the conversation is intact. This message retries as new tokens arrive.',
  ),
  'render.canvas.title': text('画布预览出错', 'Canvas preview failed'),
  'render.surface.title': text('这段回复无法渲染', 'This reply could not be rendered'),
  'render.surface.body': text(
    '其余界面不受影响。新的输出到达后会自动重试。',
    'The rest of the shell is intact. New tokens retry this surface automatically.',
  ),
  'render.details': text('技术细节', 'Technical details'),

  // The page's own banner.
  'app.error.dismiss': text('关闭', 'Dismiss'),
} satisfies Record<string, LocalizedText>;

export type MessageKey = keyof typeof messages;
