// Small builders for store tests.
import type { Action } from '../../src/state/actions';
import { createInitialAppState, type AppState } from '../../src/state/appState';
import { reduce } from '../../src/state/reducer';
import type { ChatMessage, HostRun, RunEvent } from '../../src/state/types';

export const T0 = 1_700_000_000_000;

export function run(state: AppState, ...actions: Action[]): AppState {
  return actions.reduce((s, a) => reduce(s, a), state);
}

/** A store with session `id` open and its (empty) transcript loaded. */
export function openSession(id = 's1', messages: unknown[] = []): AppState {
  return run(
    createInitialAppState(),
    { type: 'session/set', sessionId: id, at: T0 },
    { type: 'session/load-messages', sessionId: id, messages },
  );
}

export function ev(event: RunEvent, envelope?: { eventId: string; sequence: number; runId?: string }, sessionId = 's1'): Action {
  return envelope ? { type: 'event', sessionId, event, envelope, at: T0 } : { type: 'event', sessionId, event, at: T0 };
}

export function hostRun(fields: Partial<HostRun> & { runId: string }): HostRun {
  return { sessionId: 's1', kind: 'session-turn', status: 'running', ...fields };
}

export function userMessage(id: string, text = `question ${id}`): ChatMessage {
  return { id, role: 'user', text, thinking: '', tools: [], attachments: [], status: 'done', createdAt: new Date(T0).toISOString() };
}

export function assistantMessage(id: string, fields: Partial<ChatMessage> = {}): ChatMessage {
  return { id, role: 'assistant', text: `answer ${id}`, thinking: '', tools: [], attachments: [], status: 'done', createdAt: new Date(T0).toISOString(), ...fields };
}

/** Session `s1` with run `runId` streaming into assistant message `a1`. */
export function streamingRun(runId = 'r1'): AppState {
  return run(
    openSession(),
    { type: 'run/accepted', sessionId: 's1', runId, at: T0 },
    ev({ type: 'message/start', messageId: 'a1', role: 'assistant', runId }),
  );
}
