// Small immutable helpers over the transcript and the per-session id lists.
import { updateState } from './appState';
import type { AppState } from './appState';
import type { ChatMessage, ToolCall } from './types';

export const WORKING_SESSIONS_LIMIT = 256;

export function findMessageIndex(messages: readonly ChatMessage[], id: string): number {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i]!.id === id) return i;
  return -1;
}

export function replaceAt<T>(list: readonly T[], index: number, value: T): T[] {
  const next = list.slice();
  next[index] = value;
  return next;
}

export function hasRunningTool(message: ChatMessage): boolean {
  for (const tool of message.tools) if (tool.status === 'running') return true;
  return false;
}

export function anyRunningTool(messages: readonly ChatMessage[]): boolean {
  for (const message of messages) if (hasRunningTool(message)) return true;
  return false;
}

/** Ends a streaming message: "done", with the end of its reasoning stamped. */
export function closeMessage(message: ChatMessage, now: number): ChatMessage {
  if (message.status !== 'streaming') return message;
  const closed: ChatMessage = { ...message, status: 'done' };
  if (closed.thinkingStartedAt !== undefined && closed.thinkingEndedAt === undefined) closed.thinkingEndedAt = now;
  return closed;
}

export function isEmptyFinishedAssistant(message: ChatMessage): boolean {
  return (
    message.role === 'assistant' &&
    message.status !== 'streaming' &&
    message.text === '' &&
    message.thinking === '' &&
    message.tools.length === 0 &&
    message.attachments.length === 0 &&
    message.error === undefined &&
    message.failure === undefined
  );
}

export function newAssistantMessage(id: string, now: number, fields: Partial<ChatMessage> = {}): ChatMessage {
  return {
    id,
    role: 'assistant',
    text: '',
    thinking: '',
    tools: [],
    attachments: [],
    status: 'streaming',
    createdAt: new Date(now).toISOString(),
    ...fields,
  };
}

/** Maps the tools of a message; the message keeps its identity when no tool changed. */
export function mapTools(message: ChatMessage, fn: (tool: ToolCall) => ToolCall): ChatMessage {
  let changed = false;
  const tools = message.tools.map((tool) => {
    const next = fn(tool);
    if (next !== tool) changed = true;
    return next;
  });
  return changed ? { ...message, tools } : message;
}

/** Maps the messages; the list keeps its identity when no message changed. */
export function mapMessages(messages: ChatMessage[], fn: (message: ChatMessage, index: number) => ChatMessage): ChatMessage[] {
  let out: ChatMessage[] | null = null;
  for (let i = 0; i < messages.length; i++) {
    const next = fn(messages[i]!, i);
    if (next !== messages[i]) {
      out ??= messages.slice();
      out[i] = next;
    }
  }
  return out ?? messages;
}

export function withoutId(list: string[], id: string): string[] {
  const index = list.indexOf(id);
  if (index < 0) return list;
  return list.filter((entry) => entry !== id);
}

export function withId(list: string[], id: string, limit = WORKING_SESSIONS_LIMIT): string[] {
  if (list.includes(id)) return list;
  const next = [...list, id];
  return next.length > limit ? next.slice(next.length - limit) : next;
}

/** The session stops working and loses its attention marks. */
export function leaveWorkingAndAttention(state: AppState, sessionId: string | null): Partial<AppState> {
  if (!sessionId) return {};
  return {
    workingSessionIds: withoutId(state.workingSessionIds, sessionId),
    completedAttentionSessionIds: withoutId(state.completedAttentionSessionIds, sessionId),
    failedAttentionSessionIds: withoutId(state.failedAttentionSessionIds, sessionId),
  };
}

export const IDLE_RUN_FIELDS = {
  runPhase: 'idle',
  streaming: false,
  activeRunId: null,
  activeRunPhase: null,
  activeRunPhaseDetail: null,
  activeRunStartedAt: null,
  activeRunPhaseUpdatedAt: null,
} as const satisfies Partial<AppState>;

/**
 * Applies a patch and keeps the old object when every patched field is already identical, so
 * that an action that changes nothing returns the very same state.
 */
export function patch(state: AppState, changes: Partial<AppState>): AppState {
  for (const key in changes) {
    if (!Object.is(state[key as keyof AppState], changes[key as keyof AppState])) return updateState(state, { ...changes });
  }
  return state;
}

/** Keeps at most `limit` entries of a record, dropping the earliest inserted keys. */
export function capRecord<T>(record: Record<string, T>, limit: number): Record<string, T> {
  const keys = Object.keys(record);
  if (keys.length <= limit) return record;
  const next: Record<string, T> = {};
  for (const key of keys.slice(keys.length - limit)) next[key] = record[key]!;
  return next;
}

export function isoToMs(value: unknown): number | null {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value !== 'string' || value === '') return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}
