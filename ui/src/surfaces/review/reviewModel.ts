// Pure rules of the review surfaces: reading the host's change-set summaries, the state a turn card
// shows, what an undo or redo answer means, relative commit times, and how much of a diff to draw.

export interface Availability {
  allowed: boolean;
  reason: string | null;
  affectedPaths: string[];
  conflicts: { relativePath: string; laterTurns: string[] }[];
}

export interface TurnSummary {
  changeSetId: string;
  sessionId: string | null;
  runId: string;
  revision: number;
  fileCount: number;
  excludedPaths: string[];
  leftInPlacePaths: string[];
  captureState: string;
  coverageComplete: boolean;
  undone: boolean;
  undo: Availability;
  redo: Availability;
}

export interface TurnFile {
  fileId: string;
  relativePath: string;
  kind: string;
  additions: number | null;
  deletions: number | null;
  binary: boolean;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

const strings = (value: unknown): string[] => (Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : []);
const nonNegative = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null);

function readAvailability(value: unknown): Availability {
  const raw = record(value);
  return {
    allowed: raw.allowed === true,
    reason: typeof raw.reason === 'string' ? raw.reason : null,
    affectedPaths: strings(raw.affectedPaths),
    conflicts: (Array.isArray(raw.conflicts) ? raw.conflicts : []).flatMap((entry) => {
      const conflict = record(entry);
      return typeof conflict.relativePath === 'string' ? [{ relativePath: conflict.relativePath, laterTurns: strings(conflict.laterTurns) }] : [];
    }),
  };
}

/** A summary as the host sends it; null when it lacks its identity. */
export function readTurnSummary(value: unknown): TurnSummary | null {
  const raw = record(value);
  if (typeof raw.changeSetId !== 'string' || typeof raw.runId !== 'string' || typeof raw.revision !== 'number') return null;
  return {
    changeSetId: raw.changeSetId,
    sessionId: typeof raw.sessionId === 'string' ? raw.sessionId : null,
    runId: raw.runId,
    revision: raw.revision,
    fileCount: nonNegative(raw.fileCount) ?? 0,
    excludedPaths: strings(raw.excludedPaths),
    leftInPlacePaths: strings(raw.leftInPlacePaths),
    captureState: typeof raw.captureState === 'string' ? raw.captureState : 'complete',
    coverageComplete: raw.coverageComplete !== false,
    undone: raw.undone === true,
    undo: readAvailability(raw.undo),
    redo: readAvailability(raw.redo),
  };
}

export function readTurnFiles(value: unknown): { files: TurnFile[]; nextCursor: string | null } {
  const raw = record(value);
  const files = (Array.isArray(raw.files) ? raw.files : []).flatMap((entry) => {
    const file = record(entry);
    if (typeof file.fileId !== 'string' || typeof file.relativePath !== 'string') return [];
    return [{ fileId: file.fileId, relativePath: file.relativePath, kind: typeof file.kind === 'string' ? file.kind : '', additions: nonNegative(file.additions), deletions: nonNegative(file.deletions), binary: file.binary === true }];
  });
  return { files, nextCursor: typeof raw.nextCursor === 'string' && raw.nextCursor !== '' ? raw.nextCursor : null };
}

/** A newer revision replaces an older summary of the same change set; an older one is ignored. */
export function newerSummary(current: TurnSummary | undefined, incoming: TurnSummary): boolean {
  return !current || incoming.revision >= current.revision;
}

export type CardState = 'conflict' | 'undone' | 'incomplete' | 'applied';

const CONFLICT_REASONS = new Set(['files-changed', 'staged-paths']);

export function cardState(summary: TurnSummary): CardState {
  if (summary.undone) return 'undone';
  if (summary.captureState !== 'complete' || !summary.coverageComplete) return 'incomplete';
  if (!summary.undo.allowed && summary.undo.reason !== null && CONFLICT_REASONS.has(summary.undo.reason)) return 'conflict';
  return 'applied';
}

/** The reason a summary gives while the host puts the workspace back; the operation is still going. */
export const WORKSPACE_RESTORING = 'workspace-restoring';

export function restoringWorkspace(summary: TurnSummary): boolean {
  return summary.undo.reason === WORKSPACE_RESTORING || summary.redo.reason === WORKSPACE_RESTORING;
}

/** Hidden while the turn is still being recorded, and when it changed nothing at all. */
export function cardVisible(summary: TurnSummary): boolean {
  if (summary.captureState === 'collecting' || summary.captureState === 'settling') return false;
  return summary.fileCount > 0 || summary.excludedPaths.length > 0;
}

export type OperationOutcome =
  | { kind: 'done' }
  | { kind: 'running'; operationId: string | null }
  | { kind: 'conflict'; reason: string | null; conflicts: Availability['conflicts']; affectedPaths: string[] }
  | { kind: 'cancelled' }
  | { kind: 'rolled-back' }
  | { kind: 'needs-repair' }
  | { kind: 'error'; message: string };

/** What an undo or redo answer (or a failure's text) means for the card. */
export function operationOutcome(success: boolean, data: unknown, error: string): OperationOutcome {
  if (!success) return { kind: 'error', message: error };
  const raw = record(data);
  switch (raw.state) {
    case 'done':
    case 'repaired':
      return { kind: 'done' };
    // A host that writes in the background answers at once and reports the end by push.
    case 'running':
    case 'in-progress':
    case 'queued':
      return { kind: 'running', operationId: typeof raw.operationId === 'string' ? raw.operationId : null };
    case 'conflict':
    case 'files-changed': {
      const availability = readAvailability(raw);
      return { kind: 'conflict', reason: availability.reason, conflicts: availability.conflicts, affectedPaths: availability.affectedPaths };
    }
    case 'cancelled':
      return { kind: 'cancelled' };
    case 'failed':
    case 'rolled-back':
    case 'not-applied':
      return { kind: 'rolled-back' };
    case 'needs-repair':
      return { kind: 'needs-repair' };
    default:
      return { kind: 'error', message: typeof raw.message === 'string' ? raw.message : String(raw.state ?? '') };
  }
}

export type RelativeTime = { key: 'git.justNow' } | { key: 'git.minutesAgo' | 'git.hoursAgo' | 'git.daysAgo'; n: number };

export function relativeTime(iso: string, now: number): RelativeTime {
  const at = Date.parse(iso);
  const minutes = Number.isFinite(at) ? Math.floor((now - at) / 60000) : 0;
  if (minutes < 1) return { key: 'git.justNow' };
  if (minutes < 60) return { key: 'git.minutesAgo', n: minutes };
  if (minutes < 60 * 24) return { key: 'git.hoursAgo', n: Math.floor(minutes / 60) };
  return { key: 'git.daysAgo', n: Math.floor(minutes / (60 * 24)) };
}

/** The diff parser reads files from their "diff --git" line; hosts may send the patch without one. */
export function withGitHeader(path: string, patch: string): string {
  if (patch.startsWith('diff --git ')) return patch;
  return `diff --git a/${path} b/${path}\n${patch}`;
}

/** Beyond this many lines a diff first shows only its beginning, so opening it stays quick. */
export const DIFF_LINE_BUDGET = 1500;

/**
 * The hunks to draw within a line budget: whole hunks while they fit, then the first part of the
 * hunk that crosses it. `shown` counts the lines drawn, `total` all lines of the hunks.
 */
export function hunksWithin<H extends { changes: unknown[] }>(hunks: H[], budget: number): { hunks: H[]; shown: number; total: number } {
  const total = hunks.reduce((n, hunk) => n + hunk.changes.length, 0);
  if (total <= budget) return { hunks, shown: total, total };
  const out: H[] = [];
  let shown = 0;
  for (const hunk of hunks) {
    const room = budget - shown;
    if (room <= 0) break;
    if (hunk.changes.length <= room) {
      out.push(hunk);
      shown += hunk.changes.length;
    } else {
      out.push({ ...hunk, changes: hunk.changes.slice(0, room) });
      shown += room;
    }
  }
  return { hunks: out, shown, total };
}

export function splitPath(path: string): { dir: string; name: string } {
  const at = path.lastIndexOf('/');
  return at < 0 ? { dir: '', name: path } : { dir: path.slice(0, at + 1), name: path.slice(at + 1) };
}

/** Joins the project folder and a relative path with single slashes. */
export function absolutePath(projectPath: string, relativePath: string): string {
  return `${projectPath}/${relativePath}`.replace(/\/{2,}/g, '/');
}

export interface UndoOperation {
  operationId: string;
  changeSetId: string;
  direction: 'undo' | 'redo';
  state: string;
  createdAt: string;
  paths: string[];
  fileCount: number;
  /** The change set's revision now, which a repair must name. */
  revision: number | null;
}

/** The operations of the undo history as the host lists them; entries without an id are skipped. */
export function readUndoOperations(data: unknown): UndoOperation[] {
  const list = record(data).operations;
  return (Array.isArray(list) ? list : []).flatMap((entry) => {
    const raw = record(entry);
    if (typeof raw.operationId !== 'string') return [];
    const paths = strings(raw.paths);
    return [
      {
        operationId: raw.operationId,
        changeSetId: typeof raw.changeSetId === 'string' ? raw.changeSetId : '',
        direction: raw.direction === 'redo' ? ('redo' as const) : ('undo' as const),
        state: typeof raw.state === 'string' ? raw.state : '',
        createdAt: typeof raw.createdAt === 'string' ? raw.createdAt : '',
        paths,
        fileCount: nonNegative(raw.fileCount) ?? paths.length,
        revision: typeof raw.revision === 'number' ? raw.revision : null,
      },
    ];
  });
}

export type OperationStateText =
  | 'history.inProgress'
  | 'history.done'
  | 'history.cancelled'
  | 'history.rolledBack'
  | 'history.needsRepair'
  | 'history.repaired'
  | 'history.notApplied'
  | 'history.filesChanged';

/** The label of an operation's state; a state this page does not know shows as not applied. */
export function operationStateText(state: string): OperationStateText {
  switch (state) {
    case 'running':
    case 'pending':
    case 'in-progress':
    case 'applying':
      return 'history.inProgress';
    case 'done':
      return 'history.done';
    case 'cancelled':
      return 'history.cancelled';
    case 'failed':
    case 'rolled-back':
      return 'history.rolledBack';
    case 'needs-repair':
      return 'history.needsRepair';
    case 'repaired':
      return 'history.repaired';
    case 'files-changed':
      return 'history.filesChanged';
    default:
      return 'history.notApplied';
  }
}

/** A backup folder must be an absolute path on the host, without "..". */
export function validBackupDestination(path: string): boolean {
  const value = path.trim();
  return /^(\/|[A-Za-z]:[\\/])/.test(value) && !value.split(/[\\/]/).includes('..');
}
