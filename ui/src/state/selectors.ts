// Values derived from the store that many surfaces show.
import type { AppState } from './appState';
import { shownPermissionPrompt } from './permissions';
import type { PermissionPrompt } from './types';

export { selectActiveAgentId } from './agent';

export type RunStatusKind =
  | 'preparing'
  | 'connecting-model'
  | 'waiting-first-token'
  | 'waiting-subagents'
  | 'waiting-resource'
  | 'stopping'
  | 'waiting-permission'
  | 'compacting'
  | 'planning'
  | 'working'
  | 'stopped'
  | 'failed'
  | 'complete'
  | 'idle';

export interface RunStatus {
  kind: RunStatusKind;
  label: string;
  summary: string;
  /** Whether the user may stop the run from here. */
  stoppable: boolean;
  /** Milliseconds since which elapsed time is shown, or null when none is shown. */
  elapsedSince: number | null;
  /** The title bar's coarse reading. */
  titleState: 'waiting' | 'running' | 'idle';
}

export interface RunStatusContext {
  now: number;
  runningJobCount?: number;
}

const SLOW_PROVIDER_MS = 30_000;
const ELAPSED_FROM_MS = 3_000;
const PLANNING_STATUSES = new Set(['draft', 'approved', 'executing']);
const STOPPABLE = new Set<RunStatusKind>(['preparing', 'connecting-model', 'waiting-first-token', 'waiting-subagents', 'waiting-resource', 'waiting-permission', 'planning', 'working']);
const RUNNING_TITLE = new Set<RunStatusKind>(['preparing', 'connecting-model', 'waiting-first-token', 'waiting-resource', 'waiting-subagents', 'working', 'planning', 'compacting', 'stopping']);

/** The permission prompt of the active session (or of a subagent child of it). */
export function selectActivePermissionPrompt(state: AppState): PermissionPrompt | null {
  return shownPermissionPrompt(state);
}

function runningToolName(state: AppState): string | null {
  for (let i = state.messages.length - 1; i >= 0; i--) {
    for (const tool of state.messages[i]!.tools) if (tool.status === 'running') return tool.toolName;
  }
  return null;
}

function finishedToolCount(state: AppState): number {
  let n = 0;
  const runId = state.lastTerminalRunId;
  for (const message of state.messages) {
    if (runId && message.runId !== runId) continue;
    for (const tool of message.tools) if (tool.status !== 'running') n++;
  }
  return n;
}

function status(kind: RunStatusKind, label: string, summary: string, elapsedSince: number | null): RunStatus {
  return {
    kind,
    label,
    summary,
    stoppable: STOPPABLE.has(kind),
    elapsedSince,
    titleState: kind === 'waiting-permission' ? 'waiting' : RUNNING_TITLE.has(kind) ? 'running' : 'idle',
  };
}

/** What the run is doing, first matching rule wins. */
export function selectRunStatus(state: AppState, context: RunStatusContext): RunStatus {
  const phase = state.activeRunPhase;
  const detail = state.activeRunPhaseDetail;
  const phaseSince = state.activeRunPhaseUpdatedAt ?? state.activeRunStartedAt;
  const phaseElapsed = phaseSince !== null && context.now - phaseSince >= ELAPSED_FROM_MS ? phaseSince : null;
  const runSince = state.activeRunStartedAt;
  if (phase === 'accepted' || phase === 'preparing') {
    const label = detail ? 'Describing' : phase === 'accepted' ? 'Accepted' : 'Preparing';
    return status('preparing', label, detail ?? 'Preparing the agent run…', phaseElapsed);
  }
  if (phase === 'connecting-model') return status('connecting-model', 'Connecting', detail ?? 'Connecting to the model…', phaseElapsed);
  if (phase === 'waiting-first-token') {
    const waited = phaseSince !== null ? context.now - phaseSince : 0;
    const summary = waited >= SLOW_PROVIDER_MS ? `Provider is slow · waited ${Math.floor(waited / 1000)}s` : 'Waiting for the first model token…';
    return status('waiting-first-token', 'Waiting', detail ?? summary, phaseElapsed);
  }
  if (phase === 'waiting-subagents') {
    return detail === 'synthesizing-reports'
      ? status('waiting-subagents', 'Synthesizing subtasks', 'Synthesizing subtask results…', phaseElapsed)
      : status('waiting-subagents', 'Waiting for subagents', 'Waiting for subagent results…', phaseElapsed);
  }
  if (phase === 'waiting-resource') {
    return detail === 'execution-slot'
      ? status('waiting-resource', 'Waiting for a run slot', 'The run was accepted and is waiting for an execution slot…', runSince)
      : status('waiting-resource', 'Waiting for runtime capacity', 'The run was accepted and is waiting for runtime capacity…', runSince);
  }
  if (state.runPhase === 'aborting') return status('stopping', 'Stopping', 'Stopping the current agent run…', runSince);
  if (state.runPhase === 'pausing') return status('stopping', 'Pausing', 'Saving a resumable checkpoint…', runSince);
  const prompt = shownPermissionPrompt(state);
  if (prompt) return status('waiting-permission', 'Needs permission', prompt.action || 'Permission required', null);
  if (state.compacting) return status('compacting', 'Compacting', 'Compacting context…', null);
  const toolName = runningToolName(state);
  const jobs = context.runningJobCount ?? 0;
  const plan = state.activeSessionId ? state.plansBySession[state.activeSessionId] : undefined;
  if (state.runPhase === 'streaming' || toolName !== null || jobs > 0) {
    if (plan && PLANNING_STATUSES.has(String(plan.status)) && toolName === null) {
      const step = plan.steps.find((s) => s.status === 'active')?.title;
      return status('planning', 'Planning', step || plan.title || 'Building a plan', runSince);
    }
    const summary = toolName !== null ? `Running ${toolName}` : jobs > 0 ? `${jobs} process${jobs === 1 ? '' : 'es'} active` : 'Agent is responding…';
    return status('working', 'Working', summary, runSince);
  }
  const terminal = state.runTerminal;
  if (terminal.kind === 'stopped') return status('stopped', 'Stopped', 'Run stopped by user', null);
  if (terminal.kind === 'failed' || state.error) {
    const message = terminal.kind === 'failed' ? terminal.message : null;
    return status('failed', 'Run failed', message || state.error || 'Unknown error', null);
  }
  if (terminal.kind === 'complete') {
    const tools = finishedToolCount(state);
    if (tools > 0 || jobs > 0 || plan) {
      return status('complete', 'Complete', tools > 0 ? `${tools} tool${tools === 1 ? '' : 's'} complete` : 'Run finished', null);
    }
  }
  return status('idle', 'Idle', 'Ready', null);
}
