// The sessions whose pushes the page watches live: the active session and the sessions bound to
// conversation panes. The frame publishes its pane sessions here; the host client is told the
// set whenever it changes (a remote host sends only those sessions' pushes).
import type { AppStore } from './store';

export const MAX_LIVE_SUBSCRIPTIONS = 8;
const MAX_SESSION_ID_LENGTH = 256;
export const SUBSCRIPTION_UPDATE_FAILED = 'Failed to update live Chat pane subscriptions.';

/** The active session first, then the pane sessions; valid ids only, each once, at most eight. */
export function liveSubscriptionSet(activeSessionId: string | null, paneSessionIds: readonly (string | null)[]): string[] {
  const ids: string[] = [];
  for (const id of [activeSessionId, ...paneSessionIds]) {
    if (ids.length >= MAX_LIVE_SUBSCRIPTIONS) break;
    if (typeof id !== 'string' || id.length === 0 || id.length > MAX_SESSION_ID_LENGTH || ids.includes(id)) continue;
    ids.push(id);
  }
  return ids;
}

// ---- the sessions shown in panes -------------------------------------------------------------

type PaneListener = (sessionIds: readonly string[]) => void;
const paneListeners = new Set<PaneListener>();
let paneSessions: readonly string[] = [];

/** The frame reports the sessions its panes show whenever its split changes. */
export function publishPaneSessions(sessionIds: readonly (string | null)[]): void {
  const next = sessionIds.filter((id): id is string => typeof id === 'string' && id.length > 0);
  if (sameMembers(next, paneSessions)) return;
  paneSessions = next;
  for (const listener of [...paneListeners]) listener(next);
}

export function currentPaneSessions(): readonly string[] {
  return paneSessions;
}

export function subscribePaneSessions(listener: PaneListener): () => void {
  paneListeners.add(listener);
  return () => {
    paneListeners.delete(listener);
  };
}

function sameMembers(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id) => b.includes(id));
}

// ---- telling the host ------------------------------------------------------------------------

export interface SubscriptionTarget {
  updateSubscriptions(sessionIds: string[]): Promise<void>;
}

export interface PaneSessionSource {
  current(): readonly string[];
  subscribe(listener: PaneListener): () => void;
}

const framePanes: PaneSessionSource = { current: currentPaneSessions, subscribe: subscribePaneSessions };

/**
 * Keeps the client's live subscriptions equal to the sessions the page shows. Changes made in
 * the same turn (a session opened into a pane, say) are sent as one update; a change that leaves
 * the set as it was sends nothing. Failures are logged only: the pushes still arrive through
 * the next hello's subscriptions or a later update.
 */
export function startLiveSubscriptions(client: SubscriptionTarget, store: AppStore, panes: PaneSessionSource = framePanes): () => void {
  let sent: string[] = [];
  let scheduled = false;
  let stopped = false;
  const flush = () => {
    scheduled = false;
    if (stopped) return;
    const next = liveSubscriptionSet(store.getState().activeSessionId, panes.current());
    if (sameMembers(next, sent)) return;
    sent = next;
    client.updateSubscriptions(next).catch((error: unknown) => console.warn(`[host] ${SUBSCRIPTION_UPDATE_FAILED}`, error instanceof Error ? error.message : String(error)));
  };
  const schedule = () => {
    if (scheduled || stopped) return;
    scheduled = true;
    queueMicrotask(flush);
  };
  const stopStore = store.subscribe((state, previous) => {
    if (state.activeSessionId !== previous.activeSessionId) schedule();
  });
  const stopPanes = panes.subscribe(schedule);
  schedule();
  return () => {
    stopped = true;
    stopStore();
    stopPanes();
  };
}
