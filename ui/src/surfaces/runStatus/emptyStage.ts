// What the landing lists: the session engines to choose from and the recent sessions.
import type { SessionSummary } from '../../state/types';

export const BUILT_IN_ENGINE = 'zeph';

export type EngineBadge = 'built-in' | 'ready' | 'sign-in' | 'cli-missing' | 'not-ready';

export interface EngineCard {
  agentId: string;
  /** The engine's own label; null for the built-in engine, which has a fixed name. */
  label: string | null;
  badge: EngineBadge;
  /** Not usable yet: the card links to the agent settings. */
  needsSetup: boolean;
}

const SIGN_IN_STATES = new Set(['needs-login', 'login-required', 'signed-out', 'unauthenticated', 'auth-required', 'needs-auth', 'sign-in-required']);
const CLI_MISSING_STATES = new Set(['cli-missing', 'missing-cli', 'not-installed', 'missing']);

function badgeOf(builtIn: boolean, state: unknown): EngineBadge {
  if (builtIn) return 'built-in';
  if (state === 'ready') return 'ready';
  if (typeof state === 'string' && SIGN_IN_STATES.has(state)) return 'sign-in';
  if (typeof state === 'string' && CLI_MISSING_STATES.has(state)) return 'cli-missing';
  return 'not-ready';
}

/** The engine cards from the host's agent list; the built-in engine is always offered, first. */
export function engineCards(agents: readonly Record<string, unknown>[]): EngineCard[] {
  const cards: EngineCard[] = [];
  const seen = new Set<string>();
  for (const agent of agents) {
    const agentId = typeof agent.agentId === 'string' ? agent.agentId : '';
    if (!agentId || seen.has(agentId) || agent.enabled === false) continue;
    seen.add(agentId);
    const builtIn = agentId === BUILT_IN_ENGINE || agent.builtIn === true;
    const name = [agent.label, agent.displayName, agent.name].find((value) => typeof value === 'string' && value.trim());
    const badge = badgeOf(builtIn, agent.state);
    cards.push({ agentId, label: builtIn ? null : ((name as string | undefined)?.trim() ?? agentId), badge, needsSetup: badge !== 'built-in' && badge !== 'ready' });
  }
  if (!seen.has(BUILT_IN_ENGINE)) cards.unshift({ agentId: BUILT_IN_ENGINE, label: null, badge: 'built-in', needsSetup: false });
  return cards.sort((a, b) => Number(b.agentId === BUILT_IN_ENGINE) - Number(a.agentId === BUILT_IN_ENGINE));
}

const UNTITLED = new Set(['未命名会话', 'untitled session']);

function hasRealName(name: string): boolean {
  const trimmed = name.trim();
  return trimmed !== '' && !UNTITLED.has(trimmed.toLowerCase()) && !trimmed.startsWith('draft-');
}

/** Sessions worth offering again: not archived, with messages, a preview or a real name. */
export function recentCandidates(sessions: readonly SessionSummary[]): SessionSummary[] {
  return sessions
    .filter((session) => !session.isArchived && ((session.messageCount ?? 0) > 0 || Boolean(session.lastPreview?.trim()) || hasRealName(session.name ?? '')))
    .map((session, index) => ({ session, index, at: Date.parse(session.updatedAt ?? '') || 0 }))
    .sort((a, b) => b.at - a.at || (a.session.name ?? '').localeCompare(b.session.name ?? '') || a.index - b.index)
    .map((entry) => entry.session);
}

export const RECENT_SHOWN = 4;
