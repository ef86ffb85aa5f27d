import { appendHostLog, type HostLogEntry } from '../host/hostLog';
import type { HostMode, HostPush } from '../host/protocol';

// The first workspace's own small store: host status, the host log, the general session list and
// the open transcript. Updates are pure and return the same object when nothing changed.

export interface SessionEntry {
  id: string;
  name: string;
}

export interface TranscriptMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  status: 'streaming' | 'done' | 'error';
}

export interface WorkspaceState {
  hostReady: boolean;
  hostMock: boolean;
  mode: HostMode;
  log: readonly HostLogEntry[];
  sessions: SessionEntry[];
  activeSessionId: string | null;
  messages: TranscriptMessage[];
  activeRunId: string | null;
  /** Kept so an answer that arrives after its run already ended does not mark it running again. */
  lastTerminalRunId: string | null;
  globalError: string | null;
}

export const initialWorkspaceState: WorkspaceState = {
  hostReady: false,
  hostMock: false,
  mode: 'sdk',
  log: [],
  sessions: [],
  activeSessionId: null,
  messages: [],
  activeRunId: null,
  lastTerminalRunId: null,
  globalError: null,
};

export type WorkspaceAction =
  | { type: 'host/status'; ready: boolean; mock: boolean; mode?: HostMode }
  | { type: 'push'; push: HostPush }
  | { type: 'sessions/set'; sessions: SessionEntry[] }
  | { type: 'session/add'; session: SessionEntry }
  | { type: 'session/open'; sessionId: string; messages: TranscriptMessage[] }
  | { type: 'user/send'; message: TranscriptMessage }
  | { type: 'user/send-rollback'; messageId: string }
  | { type: 'run/accepted'; runId: string }
  | { type: 'error/set'; error: string | null };

const MAX_SESSIONS = 2000;
const MAX_MESSAGES = 500;

function str(value: unknown): string | null {
  return typeof value === 'string' && value ? value : null;
}

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** Reads a session list entry from whatever the host sent; entries without an id are skipped. */
export function sessionEntryOf(value: unknown): SessionEntry | null {
  const entry = record(value);
  const id = str(entry?.id) ?? str(entry?.sessionId);
  if (!id) return null;
  return { id, name: str(entry?.name) ?? '' };
}

/** Reads a transcript message (text parts joined) from a host message record. */
export function transcriptMessageOf(value: unknown): TranscriptMessage | null {
  const message = record(value);
  const id = str(message?.id);
  const role = message?.role;
  if (!id || (role !== 'user' && role !== 'assistant')) return null;
  let text = typeof message?.text === 'string' ? message.text : '';
  if (!text && typeof message?.content === 'string') text = message.content;
  if (!text && Array.isArray(message?.content)) {
    text = message.content
      .map((part) => (typeof part === 'string' ? part : (str(record(part)?.text) ?? '')))
      .join('');
  }
  return { id, role, text, status: message?.status === 'error' ? 'error' : 'done' };
}

function applyRunEvent(state: WorkspaceState, sessionId: unknown, event: Record<string, unknown>): WorkspaceState {
  if (sessionId !== state.activeSessionId) return state;
  const messageId = str(event.messageId) ?? str(record(event.message)?.id);
  switch (event.type) {
    case 'message/start': {
      const role = event.role ?? record(event.message)?.role;
      if (role !== 'assistant' || !messageId || state.messages.some((m) => m.id === messageId)) return state;
      const messages = [...state.messages, { id: messageId, role: 'assistant' as const, text: '', status: 'streaming' as const }];
      return { ...state, messages: messages.slice(-MAX_MESSAGES) };
    }
    case 'message/text_delta':
    case 'message/text_snapshot': {
      const text = typeof event.delta === 'string' ? event.delta : typeof event.text === 'string' ? event.text : '';
      const index = state.messages.findIndex((m) => m.id === messageId);
      if (index < 0 || (event.type === 'message/text_delta' && !text)) return state;
      const current = state.messages[index]!;
      const nextText = event.type === 'message/text_delta' ? current.text + text : text;
      if (nextText === current.text) return state;
      const messages = state.messages.slice();
      messages[index] = { ...current, text: nextText };
      return { ...state, messages };
    }
    case 'message/end': {
      const index = state.messages.findIndex((m) => m.id === messageId);
      if (index < 0 || state.messages[index]!.status === 'done') return state;
      const messages = state.messages.slice();
      messages[index] = { ...messages[index]!, status: 'done' };
      return { ...state, messages };
    }
    default:
      return state;
  }
}

function applyPush(state: WorkspaceState, push: HostPush): WorkspaceState {
  switch (push.type) {
    case 'host/log': {
      const log = appendHostLog(state.log, push);
      return log === state.log ? state : { ...state, log };
    }
    case 'event': {
      const event = record(push.event);
      return event ? applyRunEvent(state, push.sessionId, event) : state;
    }
    case 'run/terminal': {
      const run = record(push.run);
      const sessionId = push.sessionId ?? run?.sessionId;
      const runId = str(push.runId) ?? str(run?.runId) ?? str(run?.id);
      if (sessionId !== state.activeSessionId || runId === state.lastTerminalRunId) return state;
      const messages = state.messages.some((m) => m.status === 'streaming')
        ? state.messages.map((m) => (m.status === 'streaming' ? { ...m, status: 'done' as const } : m))
        : state.messages;
      const activeRunId = state.activeRunId === runId ? null : state.activeRunId;
      return { ...state, activeRunId, lastTerminalRunId: runId, messages };
    }
    case 'session/name-updated': {
      const sessionId = str(push.sessionId);
      const name = typeof push.name === 'string' ? push.name : null;
      const index = state.sessions.findIndex((s) => s.id === sessionId);
      if (index < 0 || name === null || state.sessions[index]!.name === name) return state;
      const sessions = state.sessions.slice();
      sessions[index] = { ...sessions[index]!, name };
      return { ...state, sessions };
    }
    default:
      return state;
  }
}

export function workspaceReducer(state: WorkspaceState, action: WorkspaceAction): WorkspaceState {
  switch (action.type) {
    case 'host/status': {
      const mode = action.mode ?? state.mode;
      if (state.hostReady === action.ready && state.hostMock === action.mock && state.mode === mode) return state;
      return { ...state, hostReady: action.ready, hostMock: action.mock, mode };
    }
    case 'push':
      return applyPush(state, action.push);
    case 'sessions/set':
      return { ...state, sessions: action.sessions.slice(0, MAX_SESSIONS) };
    case 'session/add': {
      const rest = state.sessions.filter((s) => s.id !== action.session.id);
      return {
        ...state,
        sessions: [action.session, ...rest].slice(0, MAX_SESSIONS),
        activeSessionId: action.session.id,
        messages: [],
        activeRunId: null,
      };
    }
    case 'session/open':
      return {
        ...state,
        activeSessionId: action.sessionId,
        messages: action.messages.slice(-MAX_MESSAGES),
        activeRunId: null,
      };
    case 'user/send':
      return { ...state, messages: [...state.messages, action.message].slice(-MAX_MESSAGES) };
    case 'user/send-rollback': {
      if (!state.messages.some((m) => m.id === action.messageId)) return state;
      return { ...state, messages: state.messages.filter((m) => m.id !== action.messageId) };
    }
    case 'run/accepted':
      if (state.activeRunId === action.runId || state.lastTerminalRunId === action.runId) return state;
      return { ...state, activeRunId: action.runId };
    case 'error/set':
      return state.globalError === action.error ? state : { ...state, globalError: action.error };
  }
}
