// "turn-changes/…": what each run changed in its project's working tree, and undo/redo of it.
// A run started with EDIT_FILES_MARKER edits two files of the project's repository; when it ends
// its edits are recorded as one change set. Undo puts the files back to their text before the
// turn, but only while nobody has changed them since (else it reports the conflict and the later
// turns that touched each file); redo re-applies the turn under the same rule. A run whose prompt
// also holds WRITE_FAULT_MARKER records a turn whose first undo fails half-way and cannot roll
// back, so the undo history's repair (preview, run, verify) can be tried. With SLOW_WRITES_MARKER
// the turn's undo and redo write in the background: the command answers "running", the summary
// says "workspace-restoring" while the files are written, and pushes report the end.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import type { MockMessage, MockSession } from './records';
import { repositoryOf, unifiedPatch, writeWorking, type Repository } from './repository';
import { emitRunEvent } from './runs';
import { patchLineCounts } from '../vocabulary/patch';
import { MockFailure, optInteger, optString, optStringArray } from './util';
import type { MockCommand } from './util';

/** A prompt holding this makes the run edit "src/app.ts" and write "src/format.ts". */
export const EDIT_FILES_MARKER = '__TAVRO_EDIT_FILES__';
/** With EDIT_FILES_MARKER: the turn's first undo writes one file, fails on the next and leaves both. */
export const WRITE_FAULT_MARKER = '__TAVRO_UNDO_WRITE_FAULT__';
/** With EDIT_FILES_MARKER: undo and redo of the turn answer at once and finish a moment later. */
export const SLOW_WRITES_MARKER = '__TAVRO_SLOW_WRITES__';
/** How long a background undo or redo takes to write its files. */
export const SLOW_WRITE_MS = 1500;
const FILES_PAGE = 50;

interface ChangedFile {
  fileId: string;
  relativePath: string;
  kind: 'modified' | 'added' | 'deleted';
  before: string | null;
  after: string | null;
}

interface ChangeSet {
  changeSetId: string;
  sessionId: string;
  runId: string;
  root: string;
  revision: number;
  order: number;
  files: ChangedFile[];
  undone: boolean;
  /** The next undo fails after its first file (set by WRITE_FAULT_MARKER, used once). */
  writeFault: boolean;
  /** The operation that left the files half-written, until it is repaired. */
  repairPending: string | null;
  /** Undo and redo write in the background (set by SLOW_WRITES_MARKER). */
  slowWrites: boolean;
  /** The background operation writing the files now, and its timer. */
  restoring: string | null;
  restoreTimer: unknown;
}

type OperationState = 'running' | 'done' | 'cancelled' | 'files-changed' | 'not-applied' | 'needs-repair' | 'repaired';

interface Operation {
  operationId: string;
  changeSetId: string;
  direction: 'undo' | 'redo';
  state: OperationState;
  createdAt: string;
  root: string;
  /** The files the operation meant to write. */
  paths: string[];
}

interface TurnChangeState {
  sets: Map<string, ChangeSet>;
  byRun: Map<string, string>;
  operations: Operation[];
  /** Edits of runs still going, by run id, before they become a change set. */
  pending: Map<string, ChangedFile[]>;
  /** Runs whose change set will carry a write fault. */
  faulty: Set<string>;
  /** Runs whose change set writes in the background. */
  slow: Set<string>;
  /** The preview token a repair run must present, by operation id. */
  repairTokens: Map<string, string>;
  /** Exported backups by destination folder on the host: file path → text. */
  backups: Map<string, Map<string, string>>;
}

function stateOf(ctx: MockContext): TurnChangeState {
  return ctx.group<TurnChangeState>('turn-changes', () => ({ sets: new Map(), byRun: new Map(), operations: [], pending: new Map(), faulty: new Set(), slow: new Set(), repairTokens: new Map(), backups: new Map() }));
}

/** The exported backups of this host (by destination folder), for tests and the stand-in host. */
export function exportedBackups(ctx: MockContext): ReadonlyMap<string, ReadonlyMap<string, string>> {
  return stateOf(ctx).backups;
}

function rootOf(session: MockSession): string {
  return session.projectPath ?? session.workingDirectory;
}

/** The two edits of an editing run, made on whatever the files hold now. */
function editedTexts(repo: Repository): { path: string; after: string }[] {
  const app = repo.working.get('src/app.ts') ?? 'export function start(): void {}\n';
  const withImport = app.includes("from './format'") ? app : `import { format } from './format';\n\n${app}`;
  const appAfter = withImport.includes("console.log('started')")
    ? withImport.replace("console.log('started')", "console.log(format('started'))")
    : `${withImport}\nexport const banner = format('ready');\n`;
  const format = repo.working.get('src/format.ts');
  const formatAfter =
    format === undefined
      ? "/** Prefixes a log line with the time it was written. */\nexport function format(line: string): string {\n  return `${new Date().toISOString()} ${line}`;\n}\n"
      : `${format}\nexport function formatAll(lines: string[]): string[] {\n  return lines.map(format);\n}\n`;
  return [
    { path: 'src/app.ts', after: appAfter },
    { path: 'src/format.ts', after: formatAfter },
  ];
}

/**
 * The stream steps of an editing run: each edit is a tool call that writes one file. The caller
 * gives the assistant message once it exists.
 */
export function editFileSteps(ctx: MockContext, session: MockSession, runId: string, assistant: () => MockMessage | undefined, writeFault = false, slowWrites = false): (() => void)[] {
  const repo = repositoryOf(ctx, rootOf(session));
  const pending: ChangedFile[] = [];
  stateOf(ctx).pending.set(runId, pending);
  if (writeFault) stateOf(ctx).faulty.add(runId);
  if (slowWrites) stateOf(ctx).slow.add(runId);
  return [0, 1].map((index) => () => {
    const message = assistant();
    if (!message) return;
    const edit = editedTexts(repo)[index]!;
    const before = repo.working.get(edit.path) ?? null;
    writeWorking(repo, edit.path, edit.after);
    pending.push({ fileId: `f${index + 1}`, relativePath: edit.path, kind: before === null ? 'added' : 'modified', before, after: edit.after });
    const counts = patchLineCounts(unifiedPatch(edit.path, before, edit.after));
    const presentation = {
      kind: 'filesystem',
      actionVerb: before === null ? 'Created' : 'Edited',
      targetPaths: [edit.path],
      changedPaths: [edit.path],
      summary: `${edit.path} +${counts.additions} −${counts.deletions}`,
      output: { text: `Wrote ${edit.path}`, truncated: false, redacted: false },
    };
    const toolCallId = `mock-edit-${ctx.newId()}`;
    message.tools.push({ toolCallId, toolName: 'edit_file', status: 'done', output: `Wrote ${edit.path}`, runId, responseMessageId: message.id, presentation });
    emitRunEvent(ctx, session, runId, { type: 'tool/start', toolCallId, toolName: 'edit_file', responseMessageId: message.id, args: { path: edit.path }, presentation });
    emitRunEvent(ctx, session, runId, { type: 'tool/end', toolCallId, toolName: 'edit_file', responseMessageId: message.id, isError: false, presentation });
  });
}

/** Records the edits of a run that ended as its change set (none when it edited nothing). */
export function recordRunChanges(ctx: MockContext, session: MockSession, runId: string): void {
  const state = stateOf(ctx);
  const files = state.pending.get(runId);
  const writeFault = state.faulty.delete(runId);
  const slowWrites = state.slow.delete(runId);
  state.pending.delete(runId);
  if (!files || files.length === 0) return;
  // One entry per file: its text before the first edit and after the last one.
  const merged = new Map<string, ChangedFile>();
  for (const file of files) {
    const seen = merged.get(file.relativePath);
    merged.set(file.relativePath, seen ? { ...seen, after: file.after } : { ...file });
  }
  const set: ChangeSet = {
    changeSetId: `cs-${ctx.newId()}`,
    sessionId: session.id,
    runId,
    root: rootOf(session),
    revision: 1,
    order: state.sets.size,
    files: [...merged.values()],
    undone: false,
    writeFault,
    repairPending: null,
    slowWrites,
    restoring: null,
    restoreTimer: null,
  };
  state.sets.set(set.changeSetId, set);
  state.byRun.set(runId, set.changeSetId);
  ctx.emit({ type: 'turn-changes/updated', summary: summaryOf(ctx, set) });
}

interface Availability {
  allowed: boolean;
  reason: string | null;
  affectedPaths?: string[];
  conflicts?: { relativePath: string; laterTurns: string[] }[];
}

function availability(ctx: MockContext, set: ChangeSet, direction: 'undo' | 'redo'): Availability {
  if (set.restoring) return { allowed: false, reason: 'workspace-restoring', affectedPaths: set.files.map((file) => file.relativePath) };
  if (set.repairPending) return { allowed: false, reason: 'needs-repair', affectedPaths: set.files.map((file) => file.relativePath) };
  if (direction === 'undo' && set.undone) return { allowed: false, reason: 'already-undone' };
  if (direction === 'redo' && !set.undone) return { allowed: false, reason: 'not-undone' };
  const repo = repositoryOf(ctx, set.root);
  const affectedPaths = set.files.map((file) => file.relativePath);
  const staged = affectedPaths.filter((path) => repo.staged.has(path));
  if (staged.length > 0) return { allowed: false, reason: 'staged-paths', affectedPaths: staged };
  const expected = (file: ChangedFile) => (direction === 'undo' ? file.after : file.before);
  const changed = set.files.filter((file) => (repo.working.get(file.relativePath) ?? null) !== expected(file));
  if (changed.length === 0) return { allowed: true, reason: null, affectedPaths };
  const later = [...stateOf(ctx).sets.values()].filter((other) => other.root === set.root && other.order > set.order && !other.undone);
  return {
    allowed: false,
    reason: 'files-changed',
    affectedPaths,
    conflicts: changed.map((file) => ({
      relativePath: file.relativePath,
      laterTurns: later.filter((other) => other.files.some((entry) => entry.relativePath === file.relativePath)).map((other) => other.runId),
    })),
  };
}

function fileCounts(file: ChangedFile): { additions: number; deletions: number } {
  return patchLineCounts(unifiedPatch(file.relativePath, file.before, file.after));
}

function summaryOf(ctx: MockContext, set: ChangeSet): Record<string, unknown> {
  return {
    changeSetId: set.changeSetId,
    sessionId: set.sessionId,
    runId: set.runId,
    revision: set.revision,
    fileCount: set.files.length,
    excludedPaths: [],
    overlappingPaths: [],
    leftInPlacePaths: [],
    captureState: 'complete',
    coverageComplete: true,
    undone: set.undone,
    undo: availability(ctx, set, 'undo'),
    redo: availability(ctx, set, 'redo'),
  };
}

function requireSet(ctx: MockContext, command: MockCommand, revisionField: 'revision' | 'expectedRevision'): ChangeSet {
  const id = optString(command, 'changeSetId');
  const set = id ? stateOf(ctx).sets.get(id) : undefined;
  if (!set) throw new MockFailure(`unknown change set ${id ?? ''}`.trimEnd(), 'change-set-not-found');
  const revision = optInteger(command, revisionField);
  if (revision !== undefined && revision !== set.revision) throw new MockFailure(`change set ${set.changeSetId} is at revision ${set.revision}, not ${revision}`, 'revision-mismatch');
  return set;
}

function direction(command: MockCommand): 'undo' | 'redo' {
  const value = optString(command, 'direction');
  if (value !== 'undo' && value !== 'redo') throw new MockFailure('direction must be "undo" or "redo"');
  return value;
}

function apply(ctx: MockContext, command: MockCommand, dir: 'undo' | 'redo'): Record<string, unknown> {
  const set = requireSet(ctx, command, 'expectedRevision');
  const state = stateOf(ctx);
  const operation: Operation = {
    operationId: `op-${ctx.newId()}`,
    changeSetId: set.changeSetId,
    direction: dir,
    state: 'done',
    createdAt: ctx.nowIso(),
    root: set.root,
    paths: set.files.map((file) => file.relativePath),
  };
  const check = availability(ctx, set, dir);
  if (!check.allowed) {
    operation.state = check.reason === 'files-changed' ? 'files-changed' : 'not-applied';
    state.operations.unshift(operation);
    return { operationId: operation.operationId, state: 'conflict', reason: check.reason, conflicts: check.conflicts ?? [], affectedPaths: check.affectedPaths ?? [] };
  }
  const repo = repositoryOf(ctx, set.root);
  if (dir === 'undo' && set.writeFault && set.files.length > 1) {
    // The first file is written, the second write fails and putting the first back fails too.
    set.writeFault = false;
    writeWorking(repo, set.files[0]!.relativePath, set.files[0]!.before);
    operation.state = 'needs-repair';
    set.repairPending = operation.operationId;
    set.revision++;
    state.operations.unshift(operation);
    ctx.emit({ type: 'turn-changes/operation-updated', changeSetId: set.changeSetId, operationId: operation.operationId, progress: { state: 'needs-repair', done: 1, total: set.files.length } });
    ctx.emit({ type: 'turn-changes/updated', summary: summaryOf(ctx, set) });
    return { operationId: operation.operationId, state: 'needs-repair', summary: summaryOf(ctx, set) };
  }
  if (set.slowWrites) return applyInBackground(ctx, set, operation, repo);
  for (const file of set.files) writeWorking(repo, file.relativePath, dir === 'undo' ? file.before : file.after);
  set.undone = dir === 'undo';
  set.revision++;
  state.operations.unshift(operation);
  const summary = summaryOf(ctx, set);
  ctx.emit({ type: 'turn-changes/operation-updated', changeSetId: set.changeSetId, operationId: operation.operationId, progress: { state: 'done', done: set.files.length, total: set.files.length } });
  ctx.emit({ type: 'turn-changes/updated', summary });
  return { operationId: operation.operationId, state: 'done', summary };
}

/** Answers "running" now; the files are written a moment later and pushes report the end. */
function applyInBackground(ctx: MockContext, set: ChangeSet, operation: Operation, repo: Repository): Record<string, unknown> {
  const total = set.files.length;
  set.restoring = operation.operationId;
  set.revision++;
  operation.state = 'running';
  stateOf(ctx).operations.unshift(operation);
  ctx.emit({ type: 'turn-changes/operation-updated', changeSetId: set.changeSetId, operationId: operation.operationId, progress: { state: 'running', done: 0, total } });
  ctx.emit({ type: 'turn-changes/updated', summary: summaryOf(ctx, set) });
  set.restoreTimer = ctx.schedule(() => {
    for (const file of set.files) writeWorking(repo, file.relativePath, operation.direction === 'undo' ? file.before : file.after);
    set.undone = operation.direction === 'undo';
    operation.state = 'done';
    set.restoring = null;
    set.restoreTimer = null;
    set.revision++;
    ctx.emit({ type: 'turn-changes/operation-updated', changeSetId: set.changeSetId, operationId: operation.operationId, progress: { state: 'done', done: total, total } });
    ctx.emit({ type: 'turn-changes/updated', summary: summaryOf(ctx, set) });
  }, SLOW_WRITE_MS);
  return { operationId: operation.operationId, state: 'running' };
}

function requireOperation(ctx: MockContext, command: MockCommand): Operation {
  const id = optString(command, 'operationId');
  const operation = stateOf(ctx).operations.find((entry) => entry.operationId === id);
  if (!operation) throw new MockFailure(`unknown operation ${id ?? ''}`.trimEnd(), 'operation-not-found');
  return operation;
}

/** The change set of an operation that waits for repair, at the revision the caller expects. */
function repairTarget(ctx: MockContext, command: MockCommand): { operation: Operation; set: ChangeSet } {
  const operation = requireOperation(ctx, command);
  if (operation.state !== 'needs-repair') throw new MockFailure(`operation ${operation.operationId} does not need repair`, 'repair-not-needed');
  const set = requireSet(ctx, { ...command, changeSetId: operation.changeSetId }, 'expectedRevision');
  return { operation, set };
}

/** What each file of a half-written operation must become, and whether it already is that. */
function repairPlan(ctx: MockContext, operation: Operation, set: ChangeSet): { relativePath: string; action: 'restore' | 'delete'; alreadyDone: boolean }[] {
  const repo = repositoryOf(ctx, set.root);
  return set.files.map((file) => {
    const target = operation.direction === 'undo' ? file.before : file.after;
    return { relativePath: file.relativePath, action: target === null ? 'delete' : 'restore', alreadyDone: (repo.working.get(file.relativePath) ?? null) === target };
  });
}

const ABSOLUTE = /^(\/|[A-Za-z]:[\\/])/;

/** An operation as the host lists it, with its change set's current revision (what repair expects). */
function operationView(ctx: MockContext, operation: Operation): Record<string, unknown> {
  const { root: _root, ...view } = operation;
  return { ...view, fileCount: operation.paths.length, revision: stateOf(ctx).sets.get(operation.changeSetId)?.revision ?? null };
}

export const turnChangesGroup: HandlerGroup = {
  name: 'turn-changes',
  commands: {
    'turn-changes/list-by-runs': (command, ctx) => {
      const state = stateOf(ctx);
      const sessionId = optString(command, 'sessionId');
      const summaries = optStringArray(command, 'runIds').flatMap((runId) => {
        const set = state.sets.get(state.byRun.get(runId) ?? '');
        return set && set.sessionId === sessionId ? [summaryOf(ctx, set)] : [];
      });
      return { summaries };
    },
    'turn-changes/check': (command, ctx) => {
      const set = requireSet(ctx, command, 'revision');
      return { ...availability(ctx, set, direction(command)), summary: summaryOf(ctx, set) };
    },
    'turn-changes/files': (command, ctx) => {
      const set = requireSet(ctx, command, 'revision');
      const start = Number(optString(command, 'cursor') ?? '0');
      if (!Number.isInteger(start) || start < 0) throw new MockFailure('invalid cursor');
      const page = set.files.slice(start, start + FILES_PAGE);
      const next = start + FILES_PAGE < set.files.length ? String(start + FILES_PAGE) : null;
      return {
        files: page.map((file) => ({ fileId: file.fileId, relativePath: file.relativePath, kind: file.kind, binary: false, ...fileCounts(file) })),
        nextCursor: next,
      };
    },
    'turn-changes/diff': (command, ctx) => {
      const set = requireSet(ctx, command, 'revision');
      const fileId = optString(command, 'fileId');
      const file = set.files.find((entry) => entry.fileId === fileId);
      if (!file) throw new MockFailure(`unknown file ${fileId ?? ''} in change set ${set.changeSetId}`.trimEnd());
      // "current" compares the turn's starting text with what the file holds now.
      const after = optString(command, 'against') === 'current' ? (repositoryOf(ctx, set.root).working.get(file.relativePath) ?? null) : file.after;
      const patch = unifiedPatch(file.relativePath, file.before, after);
      return { patch, binary: false, ...patchLineCounts(patch) };
    },
    'turn-changes/undo': (command, ctx) => apply(ctx, command, 'undo'),
    'turn-changes/redo': (command, ctx) => apply(ctx, command, 'redo'),
    'turn-changes/operations': (command, ctx) => {
      const root = optString(command, 'projectPath');
      const limit = Math.max(1, Math.min(200, optInteger(command, 'limit') ?? 50));
      const operations = stateOf(ctx).operations.filter((operation) => !root || operation.root === root);
      return { operations: operations.slice(0, limit).map((operation) => operationView(ctx, operation)), nextCursor: null };
    },
    'turn-changes/recovery-preview': (command, ctx) => {
      const { operation, set } = repairTarget(ctx, command);
      const token = `repair-${ctx.newId()}`;
      stateOf(ctx).repairTokens.set(operation.operationId, token);
      return { operationId: operation.operationId, revision: set.revision, files: repairPlan(ctx, operation, set), confirmationToken: token };
    },
    'turn-changes/recovery-run': (command, ctx) => {
      const { operation, set } = repairTarget(ctx, command);
      const state = stateOf(ctx);
      const token = state.repairTokens.get(operation.operationId);
      if (!token || optString(command, 'confirmationToken') !== token) throw new MockFailure('preview the repair first; the confirmation token does not match', 'confirmation-mismatch');
      state.repairTokens.delete(operation.operationId);
      const repo = repositoryOf(ctx, set.root);
      for (const file of set.files) writeWorking(repo, file.relativePath, operation.direction === 'undo' ? file.before : file.after);
      operation.state = 'repaired';
      set.repairPending = null;
      set.undone = operation.direction === 'undo';
      set.revision++;
      const summary = summaryOf(ctx, set);
      ctx.emit({ type: 'turn-changes/updated', summary });
      return { operation: operationView(ctx, operation), summary };
    },
    'turn-changes/recovery-verify': (command, ctx) => {
      const operation = requireOperation(ctx, command);
      const set = stateOf(ctx).sets.get(operation.changeSetId);
      if (!set) throw new MockFailure(`unknown change set ${operation.changeSetId}`, 'change-set-not-found');
      const mismatched = repairPlan(ctx, operation, set)
        .filter((file) => !file.alreadyDone)
        .map((file) => file.relativePath);
      return { operationId: operation.operationId, state: operation.state, verified: mismatched.length === 0, mismatchedPaths: mismatched };
    },
    'turn-changes/export-backup': (command, ctx) => {
      const operation = requireOperation(ctx, command);
      const destination = optString(command, 'destination')?.trim() ?? '';
      if (!ABSOLUTE.test(destination) || destination.split(/[\\/]/).includes('..')) throw new MockFailure(`destination must be an absolute folder on the host: ${destination}`, 'invalid-destination');
      const repo = repositoryOf(ctx, operation.root);
      // The files as they are now, so whatever an unfinished operation left can be kept aside.
      const files = new Map<string, string>();
      for (const path of operation.paths) {
        const text = repo.working.get(path);
        if (text !== undefined) files.set(path, text);
      }
      stateOf(ctx).backups.set(destination, files);
      return { operationId: operation.operationId, destination, exportedCount: files.size };
    },
    'turn-changes/cancel': (command, ctx) => {
      const operation = stateOf(ctx).operations.find((entry) => entry.operationId === optString(command, 'operationId'));
      if (!operation) throw new MockFailure('unknown operation');
      const set = stateOf(ctx).sets.get(operation.changeSetId);
      // Only a background write can still be stopped; it has written nothing yet.
      if (!set || set.restoring !== operation.operationId) throw new MockFailure('operation already finished', 'operation-finished');
      ctx.cancel(set.restoreTimer);
      set.restoring = null;
      set.restoreTimer = null;
      set.revision++;
      operation.state = 'cancelled';
      ctx.emit({ type: 'turn-changes/operation-updated', changeSetId: set.changeSetId, operationId: operation.operationId, progress: { state: 'cancelled', done: 0, total: set.files.length } });
      ctx.emit({ type: 'turn-changes/updated', summary: summaryOf(ctx, set) });
      return { operationId: operation.operationId, state: 'cancelled' };
    },
  },
};
