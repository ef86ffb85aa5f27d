// Which sessions the user is looking at, and the completed/failed marks of those they are not.
import { updateState } from './appState';
import type { AppState } from './appState';
import { patch, withId, withoutId } from './messageOps';

type VisibilityInput = Pick<
  AppState,
  'attentionPresence' | 'attentionConversationCovered' | 'attentionVisibleSessionIds' | 'activeSessionId'
>;

/** The user sees a session when present, not covered, and it is shown (or it is the active one and none is listed). */
export function isSessionVisible(state: VisibilityInput, sessionId: string): boolean {
  if (state.attentionPresence !== 'active' || state.attentionConversationCovered) return false;
  if (state.attentionVisibleSessionIds.length > 0) return state.attentionVisibleSessionIds.includes(sessionId);
  return sessionId === state.activeSessionId;
}

/** Marks of a session-turn that ended: completed or failed when unseen; any other end clears both. */
export function markRunEnd(state: AppState, sessionId: string, outcome: 'completed' | 'failed' | 'other'): Partial<AppState> {
  const completed = withoutId(state.completedAttentionSessionIds, sessionId);
  const failed = withoutId(state.failedAttentionSessionIds, sessionId);
  const unseen = !isSessionVisible(state, sessionId);
  return {
    completedAttentionSessionIds: unseen && outcome === 'completed' ? withId(completed, sessionId) : completed,
    failedAttentionSessionIds: unseen && outcome === 'failed' ? withId(failed, sessionId) : failed,
  };
}

function clearMarks(state: AppState, sessionIds: (string | null)[]): AppState {
  let completed = state.completedAttentionSessionIds;
  let failed = state.failedAttentionSessionIds;
  for (const id of sessionIds) {
    if (!id) continue;
    completed = withoutId(completed, id);
    failed = withoutId(failed, id);
  }
  return patch(state, { completedAttentionSessionIds: completed, failedAttentionSessionIds: failed });
}

function visibleNow(state: AppState): string[] {
  if (state.attentionPresence !== 'active' || state.attentionConversationCovered) return [];
  return state.attentionVisibleSessionIds.length > 0 ? state.attentionVisibleSessionIds : state.activeSessionId ? [state.activeSessionId] : [];
}

export function reducePresence(state: AppState, presence: 'active' | 'inactive'): AppState {
  if (presence === state.attentionPresence) return state;
  const next = updateState(state, { attentionPresence: presence });
  return presence === 'active' ? clearMarks(next, visibleNow(next)) : next;
}

export function reduceVisibleSessions(state: AppState, sessionIds: string[], covered: boolean): AppState {
  const ids = [...new Set(sessionIds.filter((id) => typeof id === 'string' && id !== ''))];
  const sameIds = ids.length === state.attentionVisibleSessionIds.length && ids.every((id, i) => id === state.attentionVisibleSessionIds[i]);
  if (sameIds && covered === state.attentionConversationCovered) return state;
  const next = updateState(state, {
    attentionVisibleSessionIds: sameIds ? state.attentionVisibleSessionIds : ids,
    attentionConversationCovered: covered,
  });
  return clearMarks(next, visibleNow(next));
}

export function reduceAttentionDismiss(state: AppState, sessionId: string): AppState {
  return clearMarks(state, [sessionId]);
}
