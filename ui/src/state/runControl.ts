// The user's own run operations as the store records them: shown messages, queued turns, steers.
import { updateState } from './appState';
import type { AppState } from './appState';
import { leaveWorkingAndAttention, findMessageIndex, patch, replaceAt, withId, IDLE_RUN_FIELDS } from './messageOps';
import type { ChatMessage, QueuedTurn, RunIntervention } from './types';

export const QUEUED_TURNS_PER_SESSION_LIMIT = 64;
export const QUEUED_SESSIONS_LIMIT = 64;

function bumpUserIndex(state: AppState): Pick<AppState, 'userMessageIndex' | 'userMessageIndexEpoch'> {
  return { userMessageIndex: null, userMessageIndexEpoch: state.userMessageIndexEpoch + 1 };
}

function ownsTranscript(state: AppState, sessionId: string | null): boolean {
  return sessionId === state.activeSessionId;
}

export function reduceUserSend(state: AppState, sessionId: string | null, message: ChatMessage, skill: unknown, model: ChatMessage['model'] | null | undefined): AppState {
  if (!ownsTranscript(state, sessionId) || findMessageIndex(state.messages, message.id) >= 0) return state;
  return updateState(state, {
    messages: [...state.messages, message],
    ...IDLE_RUN_FIELDS,
    runPhase: 'streaming',
    streaming: true,
    runTerminal: { kind: 'none' },
    error: null,
    activeSkill: skill ?? null,
    pendingTurnModel: model ?? null,
    ...leaveWorkingAndAttention(state, sessionId),
    workingSessionIds: sessionId ? withId(state.workingSessionIds, sessionId) : state.workingSessionIds,
    ...bumpUserIndex(state),
  });
}

/** A queued or steering message is shown at once but changes no run state. */
export function reduceShownUserMessage(state: AppState, sessionId: string, message: ChatMessage): AppState {
  if (!ownsTranscript(state, sessionId) || findMessageIndex(state.messages, message.id) >= 0) return state;
  return updateState(state, { messages: [...state.messages, message], ...bumpUserIndex(state) });
}

export function reduceSendRollback(state: AppState, sessionId: string | null, messageId: string, runStarted: boolean): AppState {
  if (!ownsTranscript(state, sessionId)) return state;
  const index = findMessageIndex(state.messages, messageId);
  let next = state;
  if (index >= 0) {
    next = updateState(state, { messages: state.messages.filter((m) => m.id !== messageId), ...bumpUserIndex(state) });
  }
  if (!runStarted && next.activeRunId === null && next.runPhase !== 'idle') {
    next = patch(next, { ...IDLE_RUN_FIELDS, activeSkill: null, pendingTurnModel: null });
  }
  return next;
}

export function reducePhaseRequest(state: AppState, type: 'run/pausing' | 'run/pause-failed' | 'run/aborting' | 'run/abort-failed'): AppState {
  switch (type) {
    case 'run/pausing':
      return patch(state, { runPhase: 'pausing', streaming: false });
    case 'run/aborting':
      return patch(state, { runPhase: 'aborting' });
    case 'run/pause-failed':
      return state.runPhase === 'pausing' ? updateState(state, { runPhase: 'streaming', streaming: true }) : state;
    case 'run/abort-failed':
      return state.runPhase === 'aborting' ? updateState(state, { runPhase: 'streaming', streaming: true }) : state;
  }
}

function userMessageFor(id: string, text: string, createdAt: string, fields: Partial<ChatMessage>): ChatMessage {
  return { id, role: 'user', text, thinking: '', tools: [], attachments: [], status: 'done', createdAt, ...fields };
}

export function reduceInterventionUpdated(state: AppState, sessionId: string, intervention: RunIntervention): AppState {
  if (sessionId !== state.activeSessionId || !intervention?.userMessageId) return state;
  const delivery: NonNullable<ChatMessage['instructionDelivery']> = {
    kind: 'run-intervention',
    instructionId: intervention.interventionId,
    status: intervention.status,
    targetRunId: intervention.runId,
    revision: intervention.revision,
  };
  const index = findMessageIndex(state.messages, intervention.userMessageId);
  const text = intervention.input?.text ?? '';
  if (index < 0) {
    const message = userMessageFor(intervention.userMessageId, text, intervention.submittedAt || new Date().toISOString(), {
      runId: intervention.runId,
      instructionDelivery: delivery,
    });
    return updateState(state, { messages: [...state.messages, message], ...bumpUserIndex(state) });
  }
  const message = state.messages[index]!;
  const shown = message.instructionDelivery;
  if (shown && shown.instructionId === intervention.interventionId && shown.revision > intervention.revision) return state;
  const updated: ChatMessage = { ...message, text, runId: intervention.runId, instructionDelivery: delivery };
  return updateState(state, { messages: replaceAt(state.messages, index, updated) });
}

function sortTurns(turns: QueuedTurn[]): QueuedTurn[] {
  return [...turns].sort((a, b) => a.sequence - b.sequence).slice(0, QUEUED_TURNS_PER_SESSION_LIMIT);
}

function withSessionQueue(state: AppState, sessionId: string, turns: QueuedTurn[], revision: number | undefined): Partial<AppState> {
  const bySession = { ...state.queuedTurnsBySession };
  delete bySession[sessionId];
  bySession[sessionId] = turns;
  const keys = Object.keys(bySession);
  const revisions = { ...state.queuedTurnQueueRevisions };
  if (revision !== undefined) revisions[sessionId] = revision;
  for (const stale of keys.slice(0, Math.max(0, keys.length - QUEUED_SESSIONS_LIMIT))) {
    delete bySession[stale];
    delete revisions[stale];
  }
  return { queuedTurnsBySession: bySession, queuedTurnQueueRevisions: revisions };
}

export function reduceQueuedTurnsHydrate(state: AppState, sessionId: string, queueRevision: number, turns: QueuedTurn[]): AppState {
  const stored = state.queuedTurnQueueRevisions[sessionId];
  if (stored !== undefined && queueRevision < stored) return state;
  return updateState(state, { ...withSessionQueue(state, sessionId, sortTurns(turns.filter(isQueuedTurn)), queueRevision) });
}

export function isQueuedTurn(value: unknown): value is QueuedTurn {
  if (!value || typeof value !== 'object') return false;
  const t = value as Record<string, unknown>;
  return typeof t.queuedTurnId === 'string' && typeof t.userMessageId === 'string' && typeof t.revision === 'number' && typeof t.status === 'string';
}

const PENDING_STATES = new Set(['pending']);
const STARTING_STATES = new Set(['starting', 'started']);

export function reduceQueuedTurnUpdated(state: AppState, sessionId: string, turn: QueuedTurn, queueRevision: number | undefined): AppState {
  if (!isQueuedTurn(turn)) return state;
  const turns = state.queuedTurnsBySession[sessionId] ?? [];
  const existing = turns.find((t) => t.queuedTurnId === turn.queuedTurnId);
  if (existing && existing.revision > turn.revision) return state;
  const nextTurns = sortTurns(existing ? turns.map((t) => (t.queuedTurnId === turn.queuedTurnId ? turn : t)) : [...turns, turn]);
  const storedRevision = state.queuedTurnQueueRevisions[sessionId];
  const revision = queueRevision !== undefined && (storedRevision === undefined || queueRevision > storedRevision) ? queueRevision : undefined;
  let next: AppState = updateState(state, { ...withSessionQueue(state, sessionId, nextTurns, revision) });
  if (sessionId !== state.activeSessionId) return next;

  const delivery: NonNullable<ChatMessage['instructionDelivery']> = {
    kind: 'queued-turn',
    instructionId: turn.queuedTurnId,
    status: turn.status,
    revision: turn.revision,
  };
  if (turn.startedRunId) delivery.targetRunId = turn.startedRunId;
  const index = findMessageIndex(next.messages, turn.userMessageId);
  if (index < 0) {
    const fields: Partial<ChatMessage> = { instructionDelivery: delivery };
    if (turn.startedRunId) fields.runId = turn.startedRunId;
    const message = userMessageFor(turn.userMessageId, turn.input?.text ?? '', turn.submittedAt || new Date().toISOString(), fields);
    return updateState(next, { messages: [...next.messages, message], ...bumpUserIndex(next) });
  }
  const message = next.messages[index]!;
  if (message.instructionDelivery?.kind === 'run-intervention') return next;
  const updated: ChatMessage = { ...message, text: turn.input?.text ?? message.text, instructionDelivery: delivery };
  if (turn.startedRunId) updated.runId = turn.startedRunId;
  const starts = (!existing || PENDING_STATES.has(existing.status)) && STARTING_STATES.has(turn.status) && existing !== undefined;
  let messages = replaceAt(next.messages, index, updated);
  if (starts && index !== messages.length - 1) {
    messages = [...messages.slice(0, index), ...messages.slice(index + 1), updated];
  }
  next = updateState(next, { messages });
  return next;
}
