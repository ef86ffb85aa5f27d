// The decision for one raised signal, as a pure function of what the controller knows.
import type { AttentionPreferences } from './preferences';
import type { AttentionSignal } from './signals';

export const STALE_SIGNAL_MS = 900_000;

export interface DecisionContext {
  /** In the ledger, waiting in the catch-up summary, or being delivered right now. */
  alreadyAnnounced: boolean;
  preferences: AttentionPreferences;
  presence: 'active' | 'inactive';
  conversationCovered: boolean;
  visibleSessionIds: readonly string[];
  activeSessionId: string | null;
  catchingUp: boolean;
  now: number;
}

export type Decision =
  | { kind: 'none'; reason: 'announced' | 'disabled' | 'visible' | 'kind-off' | 'foreground-off' }
  | { kind: 'hold' }
  | { kind: 'in-app'; requestAttention: boolean }
  | { kind: 'system'; requestAttention: boolean };

export function isVisibleToUser(sessionId: string, ctx: Pick<DecisionContext, 'presence' | 'conversationCovered' | 'visibleSessionIds' | 'activeSessionId'>): boolean {
  if (ctx.presence !== 'active' || ctx.conversationCovered) return false;
  return ctx.visibleSessionIds.length > 0 ? ctx.visibleSessionIds.includes(sessionId) : sessionId === ctx.activeSessionId;
}

function kindEnabled(signal: AttentionSignal, prefs: AttentionPreferences): boolean {
  if (signal.kind === 'needs-input') return prefs.onNeedsInput;
  if (signal.kind === 'turn-complete') return prefs.onComplete;
  return prefs.onFailure;
}

export function decideSignal(signal: AttentionSignal, ctx: DecisionContext): Decision {
  if (ctx.alreadyAnnounced) return { kind: 'none', reason: 'announced' };
  if (!ctx.preferences.enabled) return { kind: 'none', reason: 'disabled' };
  if (isVisibleToUser(signal.sessionId, ctx)) return { kind: 'none', reason: 'visible' };
  if (ctx.catchingUp || (signal.endedAt !== undefined && ctx.now - signal.endedAt > STALE_SIGNAL_MS)) return { kind: 'hold' };
  if (!kindEnabled(signal, ctx.preferences)) return { kind: 'none', reason: 'kind-off' };
  const requestAttention = signal.kind === 'needs-input' && ctx.preferences.bounceOnNeedsInput;
  if (ctx.presence === 'active') return ctx.preferences.foregroundToast ? { kind: 'in-app', requestAttention } : { kind: 'none', reason: 'foreground-off' };
  return { kind: 'system', requestAttention };
}

/** The badge for a number of sessions needing attention: "99+", the count, or nothing. */
export function badgeFor(count: number, badgePreference: boolean): string | null {
  if (!badgePreference || count <= 0) return null;
  return count >= 100 ? '99+' : String(count);
}
