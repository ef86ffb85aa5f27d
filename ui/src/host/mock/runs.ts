// Run records, run events and the end of a run — shared by the prompt stream
// and run control.
import type { MockContext } from './context';
import type { MockRunRecord, MockSession, RunStatus } from './records';
import { cloneJson, trimFront } from './util';

const KEPT_EVENTS_PER_SESSION = 2000;
const KEPT_TERMINAL_RUNS = 500;

export const TERMINAL_STATUSES: ReadonlySet<RunStatus> = new Set(['completed', 'failed', 'cancelled', 'interrupted']);

export function activeRun(ctx: MockContext, sessionId: string): MockRunRecord | undefined {
  const runId = ctx.state.activeRunBySession.get(sessionId);
  return runId ? ctx.state.runs.get(runId) : undefined;
}

export function createRun(ctx: MockContext, session: MockSession, source: string): MockRunRecord {
  const now = ctx.nowIso();
  const run: MockRunRecord = {
    runId: ctx.newId(),
    sessionId: session.id,
    kind: 'session-turn',
    status: 'running',
    phase: 'accepted',
    phaseUpdatedAt: now,
    startedAt: now,
    revision: 1,
    source,
  };
  ctx.state.runs.set(run.runId, run);
  ctx.state.activeRunBySession.set(session.id, run.runId);
  ctx.emit({ type: 'run/updated', sessionId: session.id, run: cloneJson(run) });
  return run;
}

/** Changes a run record and pushes it as "run/updated". */
export function updateRun(ctx: MockContext, run: MockRunRecord, patch: Partial<MockRunRecord>): void {
  Object.assign(run, patch);
  if (patch.phase !== undefined || patch.phaseDetail !== undefined) run.phaseUpdatedAt = ctx.nowIso();
  run.revision++;
  ctx.emit({ type: 'run/updated', sessionId: run.sessionId, run: cloneJson(run) });
}

/** Pushes one run event with an envelope whose sequence rises per run. */
export function emitRunEvent(ctx: MockContext, session: MockSession, runId: string, event: Record<string, unknown>): void {
  const sequence = (ctx.state.eventSequences.get(runId) ?? 0) + 1;
  ctx.state.eventSequences.set(runId, sequence);
  const envelope = { eventId: `${runId}:${sequence}`, sequence, runId };
  const full = { ...event, runId };
  session.events.push({ ...full, envelope });
  trimFront(session.events, KEPT_EVENTS_PER_SESSION);
  ctx.emit({ type: 'event', sessionId: session.id, event: full, envelope });
}

/**
 * Ends a run: the terminal record goes out as "run/updated" and then
 * "run/terminal", run control forgets it, and the session's queue moves on.
 */
export function finishRun(ctx: MockContext, run: MockRunRecord, patch: Partial<MockRunRecord> & { status: RunStatus }): void {
  if (TERMINAL_STATUSES.has(run.status)) return;
  const state = ctx.state;
  Object.assign(run, patch);
  run.phase = 'finished';
  run.endedAt = ctx.nowIso();
  run.phaseUpdatedAt = run.endedAt;
  run.revision++;
  ctx.emit({ type: 'run/updated', sessionId: run.sessionId, run: cloneJson(run) });
  ctx.emit({ type: 'run/terminal', sessionId: run.sessionId, run: cloneJson(run) });
  if (state.activeRunBySession.get(run.sessionId) === run.runId) state.activeRunBySession.delete(run.sessionId);
  state.streams.delete(run.runId);
  state.pendingPauses.delete(run.runId);
  state.eventSequences.delete(run.runId);
  state.terminalRunIds.push(run.runId);
  while (state.terminalRunIds.length > KEPT_TERMINAL_RUNS) {
    const dropped = state.terminalRunIds.shift();
    if (dropped) state.runs.delete(dropped);
  }
  ctx.afterRunEnded(run.sessionId);
}
