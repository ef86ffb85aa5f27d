// Run interventions (steers): instructions added to a running run.
import type { MockContext } from './context';
import type { MockMessage, MockSession, RunIntervention } from './records';
import { adoptQueuedTurn } from './queue';
import { activeRun } from './runs';
import { appendMessage, findMessage, newMessage, removeMessage, requireSession } from './sessionStore';
import { MockFailure, cloneJson, failWithCode, isRecord, optArray, optInteger, optString, sameJson } from './util';

export const APPLY_DELAY_MS = 50;
const KEPT_INTERVENTIONS = 100;

function interventionsOf(ctx: MockContext, sessionId: string): Map<string, RunIntervention> {
  let map = ctx.state.interventions.get(sessionId);
  if (!map) {
    map = new Map();
    ctx.state.interventions.set(sessionId, map);
  }
  return map;
}

/** The session's foreground run, checked against the run the caller names. */
export function requireForegroundRun(ctx: MockContext, session: MockSession, runId: string | undefined): string {
  const run = activeRun(ctx, session.id);
  if (!run) throw new MockFailure(`no-active-run: session ${session.id} has no foreground run`, 'no-active-run');
  if (runId && runId !== run.runId) {
    throw new MockFailure(`run-mismatch: requested ${runId}, active ${run.runId}`, 'run-mismatch', { activeRunId: run.runId });
  }
  return run.runId;
}

function normaliseInput(value: unknown): RunIntervention['input'] {
  const input = isRecord(value) ? value : {};
  const out: RunIntervention['input'] = { text: typeof input.text === 'string' ? input.text : '' };
  const attachments = optArray(input, 'attachments');
  const contextRefs = optArray(input, 'contextRefs');
  if (attachments.length > 0) out.attachments = attachments;
  if (contextRefs.length > 0) out.contextRefs = contextRefs;
  return out;
}

function mirror(session: MockSession, intervention: RunIntervention): void {
  const message = findMessage(session, intervention.userMessageId);
  if (!message) return;
  message.text = intervention.input.text;
  message.runId = intervention.runId;
  message.instructionDelivery = {
    kind: 'run-intervention',
    instructionId: intervention.interventionId,
    status: intervention.status,
    targetRunId: intervention.runId,
    revision: intervention.revision,
  };
}

function push(ctx: MockContext, session: MockSession, intervention: RunIntervention): void {
  mirror(session, intervention);
  ctx.emit({ type: 'run/intervention-updated', sessionId: session.id, intervention: cloneJson(intervention) });
}

export interface SubmitInterventionRequest {
  sessionId: string | undefined;
  runId: string | undefined;
  interventionId: string | undefined;
  userMessageId: string | undefined;
  input: unknown;
  adoptQueuedTurn?: string;
  expectedRevision?: number;
}

/** The queued turn a submit adopts: absent, or the turn's id as a string (its revision travels beside it). */
export function adoptedTurnIdOf(command: Record<string, unknown>): string | undefined {
  const value = command.adoptQueuedTurn;
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'string' || value.trim() === '') {
    throw new MockFailure('adoptQueuedTurn must be the queued turn id; its revision goes in expectedRevision', 'invalid-arguments');
  }
  return value.trim();
}

export function submitIntervention(ctx: MockContext, request: SubmitInterventionRequest): RunIntervention {
  const session = requireSession(ctx, request.sessionId);
  const runId = requireForegroundRun(ctx, session, request.runId);
  const input = normaliseInput(request.input);
  const map = interventionsOf(ctx, session.id);
  const interventionId = request.interventionId ?? ctx.newId();
  const existing = map.get(interventionId);
  if (existing) {
    if (!sameJson(existing.input, input) || existing.runId !== runId) failWithCode('intervention-idempotency-conflict');
    return cloneJson(existing);
  }
  if (input.text.trim() === '' && !input.attachments && !input.contextRefs) {
    failWithCode('intervention-empty', 'text, attachment, or context is required');
  }
  if (input.text.trim().startsWith('/')) {
    failWithCode('intervention-command-unsupported', 'slash commands cannot steer a running run');
  }
  let userMessageId = request.userMessageId ?? ctx.newId();
  let adopted: string | undefined;
  if (!request.adoptQueuedTurn && findMessage(session, userMessageId)) {
    // A steer brings a new message; reusing a shown one would put the same id in the transcript twice.
    failWithCode('intervention-message-exists', `message ${userMessageId} is already in the transcript`);
  }
  if (request.adoptQueuedTurn) {
    const turn = adoptQueuedTurn(ctx, session.id, request.adoptQueuedTurn, request.expectedRevision);
    userMessageId = turn.userMessageId;
    adopted = turn.queuedTurnId;
  }
  const intervention: RunIntervention = {
    interventionId,
    sessionId: session.id,
    runId,
    userMessageId,
    input,
    status: 'pending',
    revision: 1,
    submittedAt: ctx.nowIso(),
  };
  if (adopted) intervention.adoptedQueuedTurnId = adopted;
  map.set(interventionId, intervention);
  if (map.size > KEPT_INTERVENTIONS) {
    for (const [id, entry] of map) {
      if (map.size <= KEPT_INTERVENTIONS) break;
      if (entry.status !== 'pending') map.delete(id);
    }
  }
  if (!adopted || !findMessage(session, userMessageId)) {
    const message: MockMessage = newMessage(ctx, 'user', input.text, { id: userMessageId, runId });
    if (input.attachments) message.attachments = input.attachments.filter(isRecord);
    if (input.contextRefs) message.contextRefs = input.contextRefs;
    appendMessage(session, message);
    mirror(session, intervention);
    ctx.emit({ type: 'transcript/append', sessionId: session.id, message: cloneJson(message) });
  }
  push(ctx, session, intervention);
  ctx.schedule(() => settle(ctx, session.id, interventionId), APPLY_DELAY_MS);
  return cloneJson(intervention);
}

function settle(ctx: MockContext, sessionId: string, interventionId: string): void {
  const session = ctx.state.sessions.get(sessionId);
  const intervention = ctx.state.interventions.get(sessionId)?.get(interventionId);
  if (!session || !intervention || intervention.status !== 'pending') return;
  if (ctx.state.activeRunBySession.get(sessionId) === intervention.runId) {
    intervention.status = 'applied';
    intervention.revision += 2;
  } else {
    intervention.status = 'expired';
    intervention.terminalReason = 'run-ended';
    intervention.revision += 1;
  }
  push(ctx, session, intervention);
}

function requirePending(ctx: MockContext, command: Record<string, unknown>): { session: MockSession; intervention: RunIntervention } {
  const session = requireSession(ctx, optString(command, 'sessionId'));
  const interventionId = optString(command, 'interventionId');
  const intervention = interventionId ? ctx.state.interventions.get(session.id)?.get(interventionId) : undefined;
  if (!intervention) failWithCode('intervention-not-found');
  if (intervention.status !== 'pending' || optInteger(command, 'expectedRevision') !== intervention.revision) {
    failWithCode('intervention-revision-conflict');
  }
  return { session, intervention };
}

export function editIntervention(ctx: MockContext, command: Record<string, unknown>): RunIntervention {
  const { session, intervention } = requirePending(ctx, command);
  const input = normaliseInput(command.input);
  if (input.text.trim() === '') failWithCode('intervention-empty', 'text is required');
  intervention.input = { ...intervention.input, text: input.text };
  intervention.revision += 1;
  push(ctx, session, intervention);
  return cloneJson(intervention);
}

export function cancelIntervention(ctx: MockContext, command: Record<string, unknown>): RunIntervention {
  const { session, intervention } = requirePending(ctx, command);
  intervention.status = 'cancelled';
  intervention.terminalReason = 'cancelled-by-user';
  intervention.revision += 1;
  ctx.emit({ type: 'run/intervention-updated', sessionId: session.id, intervention: cloneJson(intervention) });
  // It never reached the run, so its message leaves the transcript.
  removeMessage(session, intervention.userMessageId);
  return cloneJson(intervention);
}
