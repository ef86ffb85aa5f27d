// The host's run records: which run is active, when it ends, and how it ended.
import { updateState } from './appState';
import type { AppState } from './appState';
import { markRunEnd } from './attentionMarks';
import {
  IDLE_RUN_FIELDS,
  capRecord,
  closeMessage,
  isEmptyFinishedAssistant,
  isoToMs,
  mapMessages,
  patch,
  withId,
  withoutId,
} from './messageOps';
import { clearPermissionsOfRun } from './permissions';
import { stampRunError } from './runEvents';
import type { ChatMessage, HostRun, RunOutcome, RunRecord, RunTerminal } from './types';

export const RUN_RECORDS_LIMIT = 256;
const TERMINAL_STATUSES = new Set(['completed', 'failed', 'cancelled', 'interrupted']);
const SESSION_TURN = 'session-turn';

export function isTerminalStatus(status: string): boolean {
  return TERMINAL_STATUSES.has(status);
}

export function isSessionTurn(run: HostRun): boolean {
  return run.kind === undefined || run.kind === SESSION_TURN;
}

export function runOutcome(run: HostRun): RunOutcome | undefined {
  switch (run.status) {
    case 'completed':
      return 'completed';
    case 'failed':
      return 'failed';
    case 'interrupted':
      return run.terminalCode === 'paused' ? 'paused' : 'cancelled';
    case 'cancelled':
      return 'cancelled';
    default:
      return undefined;
  }
}

/** A pushed run record must name its run, its session and its status; anything else is dropped. */
export function isHostRun(value: unknown): value is HostRun {
  if (!value || typeof value !== 'object') return false;
  const r = value as Record<string, unknown>;
  return typeof r.runId === 'string' && r.runId !== '' && typeof r.sessionId === 'string' && typeof r.status === 'string';
}

function runError(run: HostRun): string {
  return (typeof run.error === 'string' ? run.error.trim() : '') || 'Run failed';
}

/** The UI's copy of a pushed run, merged over the one it had. */
export function mergeRunRecord(old: RunRecord | undefined, run: HostRun, now: number): RunRecord {
  const phase = run.phase ?? old?.phase ?? null;
  const detail = run.phaseDetail ?? (run.phase !== undefined ? null : (old?.phaseDetail ?? null));
  let phaseHistory = old?.phaseHistory ?? [];
  if (phase !== null && (phase !== old?.phase || detail !== (old?.phaseDetail ?? null))) {
    const at = isoToMs(run.phaseUpdatedAt) ?? isoToMs(run.startedAt) ?? isoToMs(run.endedAt) ?? now;
    const entry: RunRecord['phaseHistory'][number] = { phase, at };
    if (detail !== null) entry.detail = detail;
    phaseHistory = [...phaseHistory, entry].slice(-64);
  }
  const record: RunRecord = {
    ...old,
    runId: run.runId,
    status: run.status,
    phase,
    phaseDetail: detail,
    phaseHistory,
    startedAt: isoToMs(run.startedAt) ?? old?.startedAt ?? null,
    endedAt: isoToMs(run.endedAt) ?? old?.endedAt ?? null,
    sessionId: run.sessionId,
  };
  if (run.revision !== undefined) record.revision = run.revision;
  if (run.kind !== undefined) record.kind = run.kind;
  const outcome = runOutcome(run);
  if (outcome) record.outcome = outcome;
  if (outcome === 'failed') record.terminalMessage = runError(run);
  if (run.agentStopReason !== undefined) record.agentStopReason = run.agentStopReason;
  if (run.idleLoop !== undefined || old?.idleLoop !== undefined) {
    const dismissed = old?.idleLoop?.dismissed === true || run.idleLoop?.dismissed === true;
    record.idleLoop = { ...old?.idleLoop, ...run.idleLoop };
    if (dismissed) record.idleLoop.dismissed = true;
  }
  return record;
}

/** A "run/updated" that is not newer than the stored record carries nothing new. */
function isNotNewer(old: RunRecord | undefined, run: HostRun): boolean {
  if (!old) return false;
  if (run.revision !== undefined && old.revision !== undefined) return run.revision <= old.revision;
  return (
    old.status === run.status &&
    old.phase === (run.phase ?? old.phase) &&
    old.phaseDetail === (run.phaseDetail ?? old.phaseDetail) &&
    old.outcome === runOutcome(run) &&
    old.startedAt === (isoToMs(run.startedAt) ?? old.startedAt) &&
    old.endedAt === (isoToMs(run.endedAt) ?? old.endedAt) &&
    (old.outcome !== 'failed' || old.terminalMessage === runError(run))
  );
}

function storeRecord(state: AppState, record: RunRecord): Record<string, RunRecord> {
  if (state.runRecordsById[record.runId] === record) return state.runRecordsById;
  const records = { ...state.runRecordsById };
  delete records[record.runId];
  records[record.runId] = record;
  return capRecord(records, RUN_RECORDS_LIMIT);
}

/** Working set and attention marks for a session whose transcript is not open. */
function otherSessionRun(state: AppState, run: HostRun): AppState {
  if (!isSessionTurn(run)) return state;
  const sessionId = run.sessionId;
  if (isTerminalStatus(run.status)) {
    const outcome = runOutcome(run);
    return patch(state, {
      workingSessionIds: withoutId(state.workingSessionIds, sessionId),
      ...markRunEnd(state, sessionId, outcome === 'completed' ? 'completed' : outcome === 'failed' ? 'failed' : 'other'),
    });
  }
  if (run.status === 'cancelling' || run.phase === 'pausing') {
    return patch(state, { workingSessionIds: withoutId(state.workingSessionIds, sessionId) });
  }
  if (run.status === 'queued' || run.status === 'running') {
    return patch(state, { workingSessionIds: withId(state.workingSessionIds, sessionId) });
  }
  return state;
}

function terminalFor(run: HostRun, now: number): RunTerminal {
  switch (runOutcome(run)) {
    case 'paused':
      return run.resumeCheckpointId ? { kind: 'paused', at: now, checkpointId: run.resumeCheckpointId } : { kind: 'paused', at: now };
    case 'cancelled':
      return { kind: 'stopped', at: now };
    case 'failed':
      return { kind: 'failed', at: now, message: runError(run) };
    default:
      return { kind: 'complete', at: now };
  }
}

function clearRunErrors(messages: ChatMessage[], runId: string): ChatMessage[] {
  return mapMessages(messages, (m) => {
    if (m.runId !== runId || (m.error === undefined && m.failure === undefined && m.status !== 'error')) return m;
    const cleared: ChatMessage = { ...m, status: m.status === 'error' ? 'done' : m.status };
    delete cleared.error;
    delete cleared.failure;
    return cleared;
  });
}

function removeEmptyFinished(messages: ChatMessage[]): ChatMessage[] {
  return messages.some(isEmptyFinishedAssistant) ? messages.filter((m) => !isEmptyFinishedAssistant(m)) : messages;
}

function endActiveRun(state: AppState, run: HostRun, runRecordsById: Record<string, RunRecord>, fromTerminalPush: boolean, now: number): AppState {
  const outcome = runOutcome(run);
  let messages =
    outcome === 'failed'
      ? stampRunError(state.messages, run.runId, runError(run), run.failure, true, now)
      : clearRunErrors(state.messages, run.runId);
  messages = mapMessages(messages, (m) =>
    m.role === 'assistant' && m.status === 'streaming' && (m.runId === undefined || m.runId === run.runId) ? closeMessage(m, now) : m,
  );
  if (fromTerminalPush) messages = removeEmptyFinished(messages);
  const ended: AppState = updateState(state, {
    messages,
    runRecordsById,
    ...IDLE_RUN_FIELDS,
    lastTerminalRunId: run.runId,
    activeSkill: null,
    pendingTurnModel: null,
    error: outcome === 'failed' ? runError(run) : state.error,
    runTerminal: terminalFor(run, now),
    workingSessionIds: withoutId(state.workingSessionIds, run.sessionId),
    ...markRunEnd(state, run.sessionId, outcome === 'completed' ? 'completed' : outcome === 'failed' ? 'failed' : 'other'),
  });
  return clearPermissionsOfRun(ended, run.runId);
}

export function reduceRunUpdate(state: AppState, run: HostRun, fromTerminalPush: boolean, now: number): AppState {
  if (!isHostRun(run)) return state;
  if (run.sessionId !== state.activeSessionId) return otherSessionRun(state, run);
  const old = state.runRecordsById[run.runId];
  const terminal = isTerminalStatus(run.status);
  if (!fromTerminalPush && (state.activeRunId !== null || state.lastTerminalRunId !== null) && isNotNewer(old, run)) return state;
  if (terminal && old?.outcome !== undefined && state.lastTerminalRunId === run.runId && state.activeRunId === null) {
    // Ended already (the terminal "run/updated" comes before "run/terminal"): the second
    // report only tidies empty replies.
    const messages = fromTerminalPush ? removeEmptyFinished(state.messages) : state.messages;
    return messages === state.messages ? state : updateState(state, { messages });
  }
  const record = mergeRunRecord(old, run, now);
  const runRecordsById = storeRecord(state, record);
  if (!isSessionTurn(run)) return updateState(state, { runRecordsById });

  if (!terminal) {
    const isActive = state.activeRunId === run.runId;
    const revivesEnded = state.activeRunId === null && state.lastTerminalRunId === run.runId;
    const cancellingOther = state.activeRunId !== null && !isActive && run.status === 'cancelling';
    if (revivesEnded || cancellingOther) return updateState(state, { runRecordsById });
    const cancelling = run.status === 'cancelling';
    const pausing = run.phase === 'pausing' || state.runPhase === 'pausing';
    const runPhase = pausing ? 'pausing' : cancelling || state.runPhase === 'aborting' ? 'aborting' : 'streaming';
    return updateState(state, {
      runRecordsById,
      activeRunId: run.runId,
      activeRunPhase: run.phase ?? (isActive ? state.activeRunPhase : null),
      activeRunPhaseDetail: run.phaseDetail ?? (run.phase !== undefined ? null : state.activeRunPhaseDetail),
      activeRunStartedAt: isoToMs(run.startedAt) ?? (isActive ? state.activeRunStartedAt : null) ?? now,
      activeRunPhaseUpdatedAt: isoToMs(run.phaseUpdatedAt) ?? now,
      runPhase,
      streaming: !(cancelling || runPhase === 'pausing'),
      runTerminal: { kind: 'none' },
      workingSessionIds: cancelling || runPhase !== 'streaming' ? withoutId(state.workingSessionIds, run.sessionId) : withId(state.workingSessionIds, run.sessionId),
    });
  }

  // An abort event may have closed the run locally before its terminal record arrived; that
  // record still decides how it ended (stopped, paused with a checkpoint, failed).
  const endsActive =
    state.activeRunId === run.runId || (state.activeRunId === null && (state.lastTerminalRunId === null || state.lastTerminalRunId === run.runId));
  if (!endsActive) return updateState(state, { runRecordsById });
  return endActiveRun(state, run, runRecordsById, fromTerminalPush, now);
}

export function reduceRunAccepted(state: AppState, sessionId: string, runId: string, acceptedAt: number | undefined, now: number): AppState {
  if (!runId) return state;
  const at = acceptedAt ?? now;
  const old = state.runRecordsById[runId];
  const record: RunRecord = old ?? {
    runId,
    status: 'running',
    phase: 'accepted',
    phaseDetail: null,
    phaseHistory: [{ phase: 'accepted', at }],
    startedAt: at,
    endedAt: null,
    sessionId,
  };
  if (sessionId !== state.activeSessionId) {
    return patch(state, { workingSessionIds: withId(state.workingSessionIds, sessionId), runRecordsById: storeRecord(state, record) });
  }
  // A run that ended before its acceptance arrived, or a second run while one is active, is not adopted.
  if (state.lastTerminalRunId === runId || old?.outcome !== undefined) return state;
  if (state.activeRunId !== null && state.activeRunId !== runId) return state;
  const alreadyActive = state.activeRunId === runId;
  return patch(state, {
    runRecordsById: storeRecord(state, record),
    activeRunId: runId,
    activeRunPhase: alreadyActive ? state.activeRunPhase : 'accepted',
    activeRunStartedAt: alreadyActive ? (state.activeRunStartedAt ?? at) : at,
    activeRunPhaseUpdatedAt: alreadyActive ? (state.activeRunPhaseUpdatedAt ?? at) : at,
    runPhase: state.runPhase === 'idle' ? 'streaming' : state.runPhase,
    streaming: state.runPhase === 'idle' || state.runPhase === 'streaming' ? true : state.streaming,
    runTerminal: state.runTerminal.kind === 'none' ? state.runTerminal : { kind: 'none' },
    workingSessionIds: withId(state.workingSessionIds, sessionId),
  });
}

export function reduceStaleClear(state: AppState, sessionId: string | undefined): AppState {
  if (sessionId !== undefined && sessionId !== state.activeSessionId) return state;
  const working = state.activeSessionId ? withoutId(state.workingSessionIds, state.activeSessionId) : state.workingSessionIds;
  return patch(state, { ...IDLE_RUN_FIELDS, workingSessionIds: working });
}
