// What the composer hands to a send, and the prompt input the host receives for it.
import { selectActiveAgentId } from './agent';
import { BUILT_IN_AGENT_ID, type AppState } from './appState';
import type { Attachment, ModelRef, PromptInput } from './types';

export interface TurnDraft {
  text: string;
  attachments?: Attachment[];
  contextRefs?: unknown[];
  agentMode?: string;
  model?: ModelRef;
  thinkingLevel?: string;
  skill?: { id: string; invocationText?: string } | null;
  /** Further prompt fields (permission preset, orchestration scheme, artifact width and theme). */
  extra?: Record<string, unknown>;
}

/** The prompt input for a draft; the model and thinking level go only to the built-in agent. */
export function buildPromptInput(state: AppState, draft: TurnDraft, clientMessageId: string): PromptInput {
  const builtIn = selectActiveAgentId(state) === BUILT_IN_AGENT_ID;
  const text = draft.skill?.invocationText ? `${draft.skill.invocationText}\n\n${draft.text}` : draft.text;
  const input: PromptInput = { text, ...draft.extra };
  if (clientMessageId.trim() !== '') input.clientMessageId = clientMessageId.trim();
  if (draft.agentMode) input.agentMode = draft.agentMode;
  if (draft.skill?.id) input.skillId = draft.skill.id;
  if (draft.attachments && draft.attachments.length > 0) input.attachments = draft.attachments;
  if (draft.contextRefs && draft.contextRefs.length > 0) input.contextRefs = draft.contextRefs;
  if (draft.model && builtIn) input.model = draft.model;
  if (draft.thinkingLevel && builtIn) input.thinkingLevel = draft.thinkingLevel;
  return input;
}
