// The pushes the page handles and the run events it applies, with the fields it reads.

/** Pushes of the client and transport layers themselves. */
export const TRANSPORT_PUSHES = ['host/status', 'host/log', 'snapshot', 'hydration', 'replay/done'] as const;

/** Pushes routed to the store and the surfaces. */
export const HANDLED_PUSHES = [
  'event',
  'transcript/append',
  'run/updated',
  'run/terminal',
  'run/intervention-updated',
  'session/queued-turn-updated',
  'session/index-updated',
  'session/name-updated',
  'session/context-updated',
  'session/backend-updated',
  'session/branch-updated',
  'session/runtime-updated',
  'agent/context-summary',
  'agents/status-updated',
  'auth/updated',
  'auth/login-finished',
  'auth/prompt',
  'auth/quota-updated',
  'settings/updated',
  'permission/request',
  'permission/resolved',
  'extension/ui_request',
  'extension/ui_notice',
  'extension/ui_surface',
  'extension/deployment-updated',
  'extension/catalog-updated',
  'marketplace/inventory-updated',
  'knowledge/bases-changed',
  'flashcards/study/changed',
  'plan/updated',
  'plan/execution-updated',
  'walkthrough/updated',
  'reply-writer/updated',
  'subagent/stream',
  'subagent/updated',
  'subagent/invocation-updated',
  'subagent/batch-updated',
  'subagent/task-updated',
  'subagent/result-updated',
  'subagent/merged',
  'job/started',
  'job/updated',
  'job/ready',
  'job/exited',
  'job/log',
  'pty/output',
  'pty/exit',
  'pet/state',
  'turn-changes/updated',
  'turn-changes/operation-updated',
  'browser/state',
  'browser/frame',
  'browser/picked',
  'browser/console',
  'browser/network',
  'browser/controller',
  'voice/live-updated',
  'voice/live-owner-action',
  'host/replay-done',
] as const;

export type TransportPushType = (typeof TRANSPORT_PUSHES)[number];
export type HandledPushType = (typeof HANDLED_PUSHES)[number];
export type PushType = TransportPushType | HandledPushType;

/** The events an "event" push carries as its `event`. */
export const RUN_EVENTS = [
  'message/start',
  'message/text_delta',
  'message/text_snapshot',
  'message/thinking_delta',
  'message/tool_args_progress',
  'message/end',
  'tool/start',
  'tool/update',
  'tool/end',
  'permission/request',
  'permission/resolved',
  'compaction/start',
  'compaction/end',
  'usage/update',
  'model/retry',
  'session/aborted',
  'error',
] as const;

/** A "subagent/stream" push may also carry the end of the child session. */
export const SUBAGENT_STREAM_EVENTS = [...RUN_EVENTS, 'session/ended'] as const;

export type RunEventType = (typeof RUN_EVENTS)[number];

/** Same notation as the command fields: "name?" optional, "a|b" one of them. */
export const PUSH_FIELDS: { readonly [T in PushType]?: readonly string[] } = {
  'host/status': ['mode', 'ready', 'mock'],
  'host/log': ['level', 'message'],
  snapshot: ['currentSeq', 'status'],
  hydration: ['reason', 'snapshot'],
  'replay/done': ['currentSeq', 'complete?'],
  event: ['sessionId', 'event', 'envelope?'],
  'run/updated': ['run'],
  'run/terminal': ['run'],
  'session/index-updated': ['op', 'session?'],
  'session/name-updated': ['sessionId', 'name', 'nameSource?'],
  'session/branch-updated': ['sessionId', 'activeLeafMessageId', 'branchPointCount'],
  'session/queued-turn-updated': ['queuedTurn'],
  'run/intervention-updated': ['intervention'],
  'job/log': ['jobId', 'text'],
  'pty/exit': ['ptyId', 'code?'],
  'browser/state': ['generation?', 'pageId?', 'documentRevision?', 'url?', 'title?', 'lifecycle?', 'mirror?', 'tabs?', 'pendingDialog?', 'viewport?'],
  'browser/frame': ['frameId', 'generation', 'pageId', 'width', 'height', 'payload'],
  'browser/picked': ['result'],
  'browser/controller': ['owner', 'agentWantsLock?'],
  'browser/console': ['level', 'text', 'ts'],
  'browser/network': ['method', 'url', 'status', 'duration', 'ts'],
  'extension/deployment-updated': ['deploymentId', 'phase', 'error?'],
  'marketplace/inventory-updated': ['kind'],
};

export const RUN_EVENT_FIELDS: { readonly [T in RunEventType]: readonly string[] } = {
  'message/start': ['messageId', 'role', 'runId?', 'model?'],
  'message/text_delta': ['messageId', 'delta', 'runId?'],
  'message/text_snapshot': ['messageId', 'text', 'runId?'],
  'message/thinking_delta': ['messageId', 'delta', 'runId?'],
  'message/tool_args_progress': ['messageId', 'argumentCharCount', 'toolName?'],
  'message/end': ['messageId', 'runId?'],
  'tool/start': ['toolCallId', 'name', 'runId?', 'responseMessageId?', 'presentation?'],
  'tool/update': ['toolCallId', 'runId?', 'delta?', 'presentation?'],
  'tool/end': ['toolCallId', 'runId?', 'isError?', 'presentation?', 'attachments?'],
  'permission/request': ['requestId', 'action', 'detail', 'defaultDecision', 'runId?', 'context?'],
  'permission/resolved': ['requestId'],
  'compaction/start': ['operationId?', 'reason?'],
  'compaction/end': ['noOp?', 'aborted?', 'ok?', 'message?', 'tokensAfter?'],
  'usage/update': ['contextUsage'],
  'model/retry': ['runId?', 'phase?'],
  'session/aborted': ['runId?'],
  error: ['message', 'runId?', 'failure?'],
};

const HANDLED = new Set<string>([...TRANSPORT_PUSHES, ...HANDLED_PUSHES]);
const EVENTS = new Set<string>(RUN_EVENTS);

export function isHandledPush(type: string): type is PushType {
  return HANDLED.has(type);
}

export function isRunEvent(type: string): type is RunEventType {
  return EVENTS.has(type);
}
