// Queued turns: prompts waiting for the session's foreground run to end.
import type { MockContext } from './context';
import type { MockMessage, QueuedTurn, SessionQueue } from './records';
import { startPrompt, stopActiveRunSoon } from './prompt';
import { activeRun, updateRun } from './runs';
import { appendMessage, findMessage, moveMessageToEnd, newMessage, removeMessage, requireSession } from './sessionStore';
import { MockFailure, cloneJson, failWithCode, isRecord, optArray, optInteger, optString, sameJson, utf8Length } from './util';

export const MAX_ACTIVE_TURNS = 20;
export const MAX_QUEUE_TEXT_BYTES = 524288;
export const MAX_TURN_TEXT_BYTES = 65536;
const KEPT_FINISHED_TURNS = 50;

function queueOf(ctx: MockContext, sessionId: string): SessionQueue {
  let queue = ctx.state.queues.get(sessionId);
  if (!queue) {
    queue = { revision: 0, nextSequence: 1, turns: [] };
    ctx.state.queues.set(sessionId, queue);
  }
  return queue;
}

function isWaiting(turn: QueuedTurn): boolean {
  return turn.status === 'pending' || turn.status === 'starting';
}

function textOf(input: Record<string, unknown>): string {
  return typeof input.text === 'string' ? input.text : '';
}

function validateInput(input: Record<string, unknown>): void {
  if (input.source === 'resume' || input.source === 'continuation') {
    throw new MockFailure('queued-turn-input-invalid: resume prompts cannot be queued', 'queued-turn-input-invalid');
  }
  const text = textOf(input);
  if (text.trim() === '' && optArray(input, 'attachments').length === 0 && optArray(input, 'contextRefs').length === 0) {
    failWithCode('queued-turn-empty', 'text, attachment, or context is required');
  }
  if (utf8Length(text) > MAX_TURN_TEXT_BYTES) failWithCode('queued-turn-bounds-exceeded', 'text exceeds 64 KiB');
}

function pushTurn(ctx: MockContext, queue: SessionQueue, turn: QueuedTurn): void {
  ctx.emit({ type: 'session/queued-turn-updated', sessionId: turn.sessionId, queuedTurn: cloneJson(turn), queueRevision: queue.revision });
}

/** Raises the turn's and the queue's revision, mirrors the turn into its transcript message and pushes it. */
function changed(ctx: MockContext, queue: SessionQueue, turn: QueuedTurn): void {
  turn.revision++;
  queue.revision++;
  const session = ctx.state.sessions.get(turn.sessionId);
  const message = session ? findMessage(session, turn.userMessageId) : undefined;
  if (session && message) {
    if (turn.status === 'cancelled' && turn.terminalReason !== 'converted-to-intervention') {
      removeMessage(session, message.id);
    } else if (message.instructionDelivery?.kind !== 'run-intervention') {
      message.text = textOf(turn.input);
      message.instructionDelivery = { kind: 'queued-turn', instructionId: turn.queuedTurnId, status: turn.status, revision: turn.revision };
      if (turn.startedRunId) message.runId = turn.startedRunId;
    }
  }
  pushTurn(ctx, queue, turn);
  const finished = queue.turns.filter((entry) => !isWaiting(entry));
  if (finished.length > KEPT_FINISHED_TURNS) {
    const drop = new Set(finished.slice(0, finished.length - KEPT_FINISHED_TURNS));
    queue.turns = queue.turns.filter((entry) => !drop.has(entry));
  }
}

function findTurn(queue: SessionQueue, queuedTurnId: string | undefined): QueuedTurn {
  const turn = queuedTurnId ? queue.turns.find((entry) => entry.queuedTurnId === queuedTurnId) : undefined;
  if (!turn) failWithCode('queued-turn-not-found');
  return turn;
}

function requireEditable(turn: QueuedTurn, expectedRevision: number | undefined): void {
  if (turn.status !== 'pending') failWithCode('queued-turn-not-pending');
  if (expectedRevision !== turn.revision) failWithCode('queued-turn-revision-conflict');
}

export interface SubmitRequest {
  sessionId: string | undefined;
  queuedTurnId: string | undefined;
  userMessageId: string | undefined;
  input: Record<string, unknown>;
  replaceRunId?: string;
}

export function submitQueuedTurn(ctx: MockContext, request: SubmitRequest): { queuedTurn: QueuedTurn; queueRevision: number } {
  const session = requireSession(ctx, request.sessionId);
  const queue = queueOf(ctx, session.id);
  const queuedTurnId = request.queuedTurnId ?? ctx.newId();
  const existing = queue.turns.find((turn) => turn.queuedTurnId === queuedTurnId);
  if (existing) {
    const sameInput = sameJson(existing.input, request.input) && (!request.userMessageId || request.userMessageId === existing.userMessageId);
    if (!sameInput) failWithCode('queued-turn-idempotency-conflict');
    return { queuedTurn: cloneJson(existing), queueRevision: queue.revision };
  }
  validateInput(request.input);
  const waiting = queue.turns.filter(isWaiting);
  const queuedBytes = waiting.reduce((sum, turn) => sum + utf8Length(textOf(turn.input)), 0);
  if (waiting.length >= MAX_ACTIVE_TURNS || queuedBytes + utf8Length(textOf(request.input)) > MAX_QUEUE_TEXT_BYTES) {
    failWithCode('queued-turn-queue-full');
  }
  let sequence = queue.nextSequence++;
  if (request.replaceRunId) {
    // A replacing turn goes ahead of everything already waiting.
    const first = waiting.reduce((min, turn) => Math.min(min, turn.sequence), sequence);
    sequence = first - 1;
  }
  const turn: QueuedTurn = {
    queuedTurnId,
    sessionId: session.id,
    userMessageId: request.userMessageId ?? ctx.newId(),
    input: cloneJson(request.input),
    status: 'pending',
    revision: 0,
    sequence,
    submittedAt: ctx.nowIso(),
  };
  if (request.replaceRunId) turn.replaceRunId = request.replaceRunId;
  queue.turns.push(turn);
  queue.turns.sort((a, b) => a.sequence - b.sequence);
  if (!findMessage(session, turn.userMessageId)) {
    const message: MockMessage = newMessage(ctx, 'user', textOf(turn.input), { id: turn.userMessageId });
    const attachments = optArray(turn.input, 'attachments').filter(isRecord);
    if (attachments.length > 0) message.attachments = attachments;
    const contextRefs = optArray(turn.input, 'contextRefs');
    if (contextRefs.length > 0) message.contextRefs = contextRefs;
    appendMessage(session, message);
  }
  changed(ctx, queue, turn);
  if (!ctx.state.activeRunBySession.has(session.id) && !request.replaceRunId) {
    // Nothing is running: the turn starts as soon as this command has been answered.
    ctx.schedule(() => startNextQueuedTurn(ctx, session.id), 0);
  }
  return { queuedTurn: cloneJson(turn), queueRevision: queue.revision };
}

export function listQueuedTurns(ctx: MockContext, sessionId: string | undefined): { queueRevision: number; queuedTurns: QueuedTurn[] } {
  const session = requireSession(ctx, sessionId);
  const queue = queueOf(ctx, session.id);
  return { queueRevision: queue.revision, queuedTurns: cloneJson(queue.turns.filter(isWaiting)) };
}

export function editQueuedTurn(ctx: MockContext, command: Record<string, unknown>): { queuedTurn: QueuedTurn; queueRevision: number } {
  const session = requireSession(ctx, optString(command, 'sessionId'));
  const queue = queueOf(ctx, session.id);
  const turn = findTurn(queue, optString(command, 'queuedTurnId'));
  requireEditable(turn, optInteger(command, 'expectedRevision'));
  const input = isRecord(command.input) ? command.input : {};
  validateInput(input);
  const others = queue.turns.filter((entry) => isWaiting(entry) && entry !== turn);
  const bytes = others.reduce((sum, entry) => sum + utf8Length(textOf(entry.input)), 0) + utf8Length(textOf(input));
  if (bytes > MAX_QUEUE_TEXT_BYTES) failWithCode('queued-turn-queue-full');
  turn.input = cloneJson(input);
  changed(ctx, queue, turn);
  return { queuedTurn: cloneJson(turn), queueRevision: queue.revision };
}

export function cancelQueuedTurn(ctx: MockContext, command: Record<string, unknown>): { queuedTurn: QueuedTurn; queueRevision: number } {
  const session = requireSession(ctx, optString(command, 'sessionId'));
  const queue = queueOf(ctx, session.id);
  const turn = findTurn(queue, optString(command, 'queuedTurnId'));
  requireEditable(turn, optInteger(command, 'expectedRevision'));
  turn.status = 'cancelled';
  turn.terminalReason = 'cancelled-by-user';
  changed(ctx, queue, turn);
  return { queuedTurn: cloneJson(turn), queueRevision: queue.revision };
}

/** Takes a pending turn out of the queue for a run intervention that adopts it. */
export function adoptQueuedTurn(ctx: MockContext, sessionId: string, queuedTurnId: string, expectedRevision: number | undefined): QueuedTurn {
  const queue = queueOf(ctx, sessionId);
  const turn = findTurn(queue, queuedTurnId);
  if (turn.status !== 'pending') failWithCode('queued-turn-not-pending');
  if (expectedRevision !== undefined && expectedRevision !== turn.revision) failWithCode('queued-turn-revision-conflict');
  turn.status = 'cancelled';
  turn.terminalReason = 'converted-to-intervention';
  changed(ctx, queue, turn);
  return turn;
}

export function reorderQueuedTurns(ctx: MockContext, command: Record<string, unknown>): { queueRevision: number; queuedTurns: QueuedTurn[] } {
  const session = requireSession(ctx, optString(command, 'sessionId'));
  const queue = queueOf(ctx, session.id);
  const ids = Array.isArray(command.queuedTurnIds) ? command.queuedTurnIds : [];
  const pending = queue.turns.filter((turn) => turn.status === 'pending');
  const pendingIds = new Set(pending.map((turn) => turn.queuedTurnId));
  const valid =
    optInteger(command, 'expectedQueueRevision') === queue.revision &&
    ids.length === pending.length &&
    new Set(ids).size === ids.length &&
    ids.every((id) => typeof id === 'string' && pendingIds.has(id));
  if (!valid) failWithCode('queued-turn-reorder-invalid');
  const sequences = pending.map((turn) => turn.sequence).sort((a, b) => a - b);
  const moved: QueuedTurn[] = [];
  ids.forEach((id, index) => {
    const turn = pending.find((entry) => entry.queuedTurnId === id) as QueuedTurn;
    const sequence = sequences[index] as number;
    if (turn.sequence !== sequence) {
      turn.sequence = sequence;
      moved.push(turn);
    }
  });
  queue.turns.sort((a, b) => a.sequence - b.sequence);
  for (const turn of moved) changed(ctx, queue, turn);
  return { queueRevision: queue.revision, queuedTurns: cloneJson(queue.turns.filter(isWaiting)) };
}

/** "session/replace-run": queue the input ahead of the others and stop the active run. */
export function replaceRun(ctx: MockContext, command: Record<string, unknown>): Record<string, unknown> {
  const session = requireSession(ctx, optString(command, 'sessionId'));
  const run = activeRun(ctx, session.id);
  if (!run) failWithCode('queued-turn-no-active-run');
  const expected = optString(command, 'runId');
  if (expected && expected !== run.runId) failWithCode('queued-turn-run-mismatch');
  const result = submitQueuedTurn(ctx, {
    sessionId: session.id,
    queuedTurnId: optString(command, 'queuedTurnId'),
    userMessageId: optString(command, 'userMessageId'),
    input: isRecord(command.input) ? command.input : {},
    replaceRunId: run.runId,
  });
  if (run.status !== 'cancelling') updateRun(ctx, run, { status: 'cancelling', phase: 'stopping' });
  stopActiveRunSoon(ctx, session.id, 'cancelled');
  return { ...result, cancelledRunId: run.runId };
}

/** Starts the session's next pending turn; called when its foreground run has ended. */
export function startNextQueuedTurn(ctx: MockContext, sessionId: string): void {
  const queue = ctx.state.queues.get(sessionId);
  if (!queue || !ctx.state.sessions.has(sessionId)) return;
  while (!ctx.state.activeRunBySession.has(sessionId)) {
    const turn = queue.turns.find((entry) => entry.status === 'pending');
    if (!turn) return;
    turn.status = 'starting';
    changed(ctx, queue, turn);
    const session = ctx.state.sessions.get(sessionId);
    if (session) moveMessageToEnd(session, turn.userMessageId);
    try {
      const accepted = startPrompt(ctx, { sessionId, input: turn.input, source: 'queued-turn', userMessageId: turn.userMessageId });
      turn.status = 'started';
      turn.startedRunId = accepted.runId;
      changed(ctx, queue, turn);
    } catch (error) {
      turn.status = 'failed';
      turn.terminalReason = 'prompt-rejected';
      changed(ctx, queue, turn);
      if (!(error instanceof MockFailure)) throw error;
    }
  }
}
