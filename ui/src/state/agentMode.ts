// The agent mode of each session: what the user chose while the page runs, else what the
// session's last prompt was sent with, so a goal session reopened later is still in goal mode.
import { updateState, type AppState } from './appState';
import { capRecord } from './messageOps';
import type { ChatMessage } from './types';

export type AgentMode = 'agent' | 'goal';

const AGENT_MODE_LIMIT = 256;

export function reduceAgentMode(state: AppState, sessionId: string, mode: AgentMode): AppState {
  if (!sessionId || state.agentModeBySession[sessionId] === mode) return state;
  const next = { ...state.agentModeBySession };
  // Re-inserted so the cap drops the sessions touched longest ago.
  delete next[sessionId];
  next[sessionId] = mode;
  return updateState(state, { agentModeBySession: capRecord(next, AGENT_MODE_LIMIT) });
}

/** The mode of a session: the user's choice, else the mode of its last prompt, else agent. */
export function sessionAgentMode(chosen: Record<string, AgentMode>, sessionId: string | null, messages: readonly ChatMessage[]): AgentMode {
  if (!sessionId) return 'agent';
  const choice = chosen[sessionId];
  if (choice) return choice;
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i]!;
    if (message.role === 'user') return message.agentMode === 'goal' ? 'goal' : 'agent';
  }
  return 'agent';
}

/** The active session's agent mode. */
export function activeAgentMode(state: AppState): AgentMode {
  return sessionAgentMode(state.agentModeBySession, state.activeSessionId, state.messages);
}
