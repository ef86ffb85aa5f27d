// Switching the active session's agent mode from the goal surfaces.
import type { AgentMode } from '../../state/agentMode';
import type { AppStore } from '../../state/store';

export function activeAgentModeSetter(store: AppStore): (mode: AgentMode) => void {
  return (mode) => {
    const sessionId = store.getState().activeSessionId;
    if (sessionId) store.dispatch({ type: 'session/agent-mode', sessionId, mode });
  };
}
