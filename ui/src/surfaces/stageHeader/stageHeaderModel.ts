// What the stage header and the session context bar show, derived from the store.
import { BUILT_IN_AGENT_ID, type AppState } from '../../state/appState';
import { selectActiveAgentId, selectRunStatus, type RunStatusKind } from '../../state/selectors';
import type { StageHeaderTextKey } from './stageHeader.i18n';

export interface StageHeading {
  /** The session's name; '' for an unnamed session, null on the landing. */
  title: string | null;
  projectPath: string | null;
  projectTrusted: boolean;
}

export function stageHeading(state: AppState): StageHeading {
  const id = state.activeSessionId;
  const title = id === null ? null : (state.activeSessionMetadata?.name ?? state.sessionEntitiesById[id]?.name ?? '').trim();
  return { title, projectPath: state.projectPath, projectTrusted: state.projectTrusted };
}

export function sameHeading(a: StageHeading, b: StageHeading): boolean {
  return a.title === b.title && a.projectPath === b.projectPath && a.projectTrusted === b.projectTrusted;
}

const STATUS_TEXT: Partial<Record<RunStatusKind, StageHeaderTextKey>> = {
  preparing: 'status.running',
  'connecting-model': 'status.running',
  'waiting-first-token': 'status.running',
  'waiting-subagents': 'status.running',
  'waiting-resource': 'status.running',
  working: 'status.running',
  planning: 'status.running',
  compacting: 'status.running',
  'waiting-permission': 'status.waiting',
  stopping: 'status.stopping',
  stopped: 'status.stopped',
  failed: 'status.failed',
  complete: 'status.complete',
};

/** The header's run pill for the active session: its text and tone, or null when idle. */
export function runPill(state: AppState): { kind: RunStatusKind; text: StageHeaderTextKey } | null {
  if (state.activeSessionId === null) return null;
  // The kind does not depend on the clock; only elapsed times and summaries do.
  const kind = selectRunStatus(state, { now: 0 }).kind;
  const text = STATUS_TEXT[kind];
  return text ? { kind, text } : null;
}

/** The engine of the active session (or of the next new one): null for the built-in engine, else its label. */
export function engineLabel(state: AppState): string | null {
  const agentId = selectActiveAgentId(state);
  if (agentId === BUILT_IN_AGENT_ID) return null;
  const agent = state.externalAgents.find((a) => a.agentId === agentId);
  const name = [agent?.label, agent?.displayName, agent?.name].find((v): v is string => typeof v === 'string' && v.trim() !== '');
  return name?.trim() ?? agentId;
}
