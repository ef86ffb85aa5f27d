// The agent of the active session, needed both by the reducer and by surfaces.
import { BUILT_IN_AGENT_ID, type AppState } from './appState';

function agentIdOf(record: Record<string, unknown> | undefined): string | null {
  const id = record?.agentId;
  return typeof id === 'string' && id.trim() !== '' ? id : null;
}

/** The session's backend agent, else the backend capabilities' or options' agent, else the built-in one. */
export function selectActiveAgentId(state: AppState): string {
  const sessionId = state.activeSessionId;
  if (!sessionId) return state.draftAgentId;
  const entry = state.sessionEntitiesById[sessionId];
  const fromEntry = entry?.backend?.agentId;
  if (typeof fromEntry === 'string' && fromEntry !== '') return fromEntry;
  return (
    agentIdOf(state.backendCapabilitiesBySession[sessionId]) ??
    agentIdOf(state.backendOptionsBySession[sessionId]) ??
    BUILT_IN_AGENT_ID
  );
}
