// The subagent activity record older transcripts carry on a message, read defensively: who ran,
// in which state, on what, and in which worktree.
import type { SubagentTextKey } from './subagents.i18n';

export type ActivityState = 'started' | 'running' | 'completed' | 'failed' | 'cancelled' | 'merged';

export interface ActivityRecord {
  name: string | null;
  state: ActivityState | null;
  summary: string | null;
  worktreePath: string | null;
}

const str = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);

// Older hosts spelled some states their own way.
const STATES: Record<string, ActivityState> = {
  started: 'started',
  start: 'started',
  running: 'running',
  completed: 'completed',
  done: 'completed',
  failed: 'failed',
  error: 'failed',
  cancelled: 'cancelled',
  canceled: 'cancelled',
  aborted: 'cancelled',
  merged: 'merged',
};

export const ACTIVITY_STATE_KEY: Record<ActivityState, SubagentTextKey> = {
  started: 'legacy.started',
  running: 'status.running',
  completed: 'status.completed',
  failed: 'status.failed',
  cancelled: 'status.cancelled',
  merged: 'legacy.merged',
};

/** The record's fields, or null when the value is not a record or says nothing worth a card. */
export function readActivityRecord(value: unknown): ActivityRecord | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const r = value as Record<string, unknown>;
  const rawState = str(r.state)?.toLowerCase();
  const record: ActivityRecord = {
    name: str(r.displayName) ?? str(r.name) ?? str(r.title) ?? str(r.role),
    state: rawState ? (STATES[rawState] ?? null) : null,
    summary: str(r.taskSummary) ?? str(r.summary) ?? str(r.task),
    worktreePath: str(r.worktreePath) ?? str(r.worktree),
  };
  return record.name || record.state || record.summary || record.worktreePath ? record : null;
}

export const isActiveActivity = (state: ActivityState | null): boolean => state === 'started' || state === 'running';
