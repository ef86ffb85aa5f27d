// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { patchLineCounts } from '../../src/host/vocabulary/patch';
import { EDIT_FILES_MARKER, SLOW_WRITE_MS, SLOW_WRITES_MARKER, WRITE_FAULT_MARKER } from '../../src/host/mock/turnChanges';
import { makeHarness, type Harness } from './harness';

const ROOT = '/home/mock/Projects/demo';

async function editingRun(h: Harness, sessionId: string, extra = ''): Promise<{ runId: string; summary: Record<string, unknown> }> {
  const runId = await h.promptAndFinish(sessionId, `edit please ${EDIT_FILES_MARKER}${extra}`);
  const { summaries } = await h.call<{ summaries: Record<string, unknown>[] }>('turn-changes/list-by-runs', { sessionId, runIds: [runId] });
  expect(summaries).toHaveLength(1);
  return { runId, summary: summaries[0]! };
}

async function projectSession(h: Harness): Promise<string> {
  await h.call('project/open', { path: ROOT });
  const { sessionId } = await h.call<{ sessionId: string }>('session/create', { input: { scope: { kind: 'project', projectPath: ROOT } } });
  return sessionId;
}

const readFile = (h: Harness, relativePath: string) => h.send('project/read-file', { projectPath: ROOT, relativePath });

describe('patch line counts', () => {
  it.each([
    ['one change', '--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n', 1, 1],
    ['new file', '--- /dev/null\n+++ b/x\n@@ -0,0 +1,2 @@\n+a\n+b\n', 2, 0],
    // A removed line "-- x" shows as "--- x" and a added "++ y" as "+++ y": inside a hunk they are lines, not headers.
    ['header-like lines inside a hunk', '--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n--- x\n+++ y\n keep\n', 1, 1],
    ['two hunks and a no-newline marker', '--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of file\n@@ -9,1 +9,2 @@\n z\n+y\n', 2, 1],
    ['empty patch', '', 0, 0],
  ])('%s', (_name, patch, additions, deletions) => {
    expect(patchLineCounts(patch)).toEqual({ additions, deletions });
  });
});

describe('mock repository and turn changes', () => {
  it('a run that edits two files records them with real diffs, and git sees the same working tree', async () => {
    const h = makeHarness();
    const sessionId = await projectSession(h);
    const { runId, summary } = await editingRun(h, sessionId);
    expect(summary).toMatchObject({ runId, fileCount: 2, undone: false, captureState: 'complete', undo: { allowed: true }, redo: { allowed: false } });
    expect(h.pushesOfType('turn-changes/updated')).toHaveLength(1);

    const { files } = await h.call<{ files: { fileId: string; relativePath: string; kind: string; additions: number; deletions: number }[] }>('turn-changes/files', {
      changeSetId: summary.changeSetId,
      revision: summary.revision,
    });
    expect(files.map((f) => [f.relativePath, f.kind])).toEqual([
      ['src/app.ts', 'modified'],
      ['src/format.ts', 'added'],
    ]);
    const app = await h.call<{ patch: string; additions: number; deletions: number }>('turn-changes/diff', { changeSetId: summary.changeSetId, revision: summary.revision, fileId: files[0]!.fileId });
    expect(app.patch).toContain("-  console.log('started');");
    expect(app.patch).toContain("+  console.log(format('started'));");
    expect({ additions: app.additions, deletions: app.deletions }).toEqual({ additions: files[0]!.additions, deletions: files[0]!.deletions });

    const status = await h.call<{ changedFiles: { path: string; status: string }[] }>('git/status', { projectPath: ROOT });
    expect(status.changedFiles).toEqual(expect.arrayContaining([expect.objectContaining({ path: 'src/format.ts', status: 'untracked' })]));
    const read = await readFile(h, 'src/format.ts');
    expect(read.success).toBe(true);
  });

  it('undo restores the files, refuses a stale revision, and redo re-applies', async () => {
    const h = makeHarness();
    const sessionId = await projectSession(h);
    const beforeApp = ((await readFile(h, 'src/app.ts')).data as { text: string }).text;
    const { summary } = await editingRun(h, sessionId);

    const stale = await h.send('turn-changes/undo', { changeSetId: summary.changeSetId, expectedRevision: 99 });
    expect(stale).toMatchObject({ success: false, problem: { code: 'revision-mismatch' } });

    const undone = await h.call<{ state: string; summary: Record<string, unknown> }>('turn-changes/undo', { changeSetId: summary.changeSetId, expectedRevision: summary.revision });
    expect(undone.state).toBe('done');
    expect(undone.summary).toMatchObject({ undone: true, undo: { allowed: false }, redo: { allowed: true } });
    expect(((await readFile(h, 'src/app.ts')).data as { text: string }).text).toBe(beforeApp);
    expect((await readFile(h, 'src/format.ts')).success).toBe(false);

    const redone = await h.call<{ state: string; summary: Record<string, unknown> }>('turn-changes/redo', { changeSetId: summary.changeSetId, expectedRevision: undone.summary.revision });
    expect(redone).toMatchObject({ state: 'done', summary: { undone: false } });
    expect((await readFile(h, 'src/format.ts')).success).toBe(true);
  });

  it('a background undo answers "running", says "workspace-restoring" while it writes, and pushes its end', async () => {
    const h = makeHarness();
    const sessionId = await projectSession(h);
    const { summary } = await editingRun(h, sessionId, ` ${SLOW_WRITES_MARKER}`);
    const started = await h.call<{ state: string; operationId: string }>('turn-changes/undo', { changeSetId: summary.changeSetId, expectedRevision: summary.revision });
    expect(started.state).toBe('running');
    const during = h.pushesOfType('turn-changes/updated').at(-1) as unknown as { summary: Record<string, unknown> };
    expect(during.summary).toMatchObject({ undone: false, undo: { allowed: false, reason: 'workspace-restoring' }, redo: { allowed: false, reason: 'workspace-restoring' } });
    // Nothing is written yet, and a second undo is refused while the first one runs.
    expect((await readFile(h, 'src/format.ts')).success).toBe(true);
    const again = await h.call<{ state: string; reason: string }>('turn-changes/undo', { changeSetId: summary.changeSetId, expectedRevision: during.summary.revision });
    expect(again).toMatchObject({ state: 'conflict', reason: 'workspace-restoring' });

    h.clock.advance(SLOW_WRITE_MS);
    expect(h.pushesOfType('turn-changes/operation-updated').at(-1)).toMatchObject({ operationId: started.operationId, progress: { state: 'done' } });
    expect((h.pushesOfType('turn-changes/updated').at(-1) as unknown as { summary: Record<string, unknown> }).summary).toMatchObject({ undone: true, redo: { allowed: true } });
    expect((await readFile(h, 'src/format.ts')).success).toBe(false);
  });

  it('a background undo can be cancelled before it writes; a finished one cannot', async () => {
    const h = makeHarness();
    const sessionId = await projectSession(h);
    const { summary } = await editingRun(h, sessionId, ` ${SLOW_WRITES_MARKER}`);
    const started = await h.call<{ operationId: string }>('turn-changes/undo', { changeSetId: summary.changeSetId, expectedRevision: summary.revision });
    expect(await h.call('turn-changes/cancel', { operationId: started.operationId })).toMatchObject({ state: 'cancelled' });
    expect(h.pushesOfType('turn-changes/operation-updated').at(-1)).toMatchObject({ progress: { state: 'cancelled' } });
    h.clock.advance(SLOW_WRITE_MS);
    expect((await readFile(h, 'src/format.ts')).success).toBe(true);
    const after = (h.pushesOfType('turn-changes/updated').at(-1) as unknown as { summary: Record<string, unknown> }).summary;
    expect(after).toMatchObject({ undone: false, undo: { allowed: true } });
    expect(await h.send('turn-changes/cancel', { operationId: started.operationId })).toMatchObject({ success: false, problem: { code: 'operation-finished' } });
  });

  it('undo of a turn whose files a later turn changed reports the conflict with that turn and changes nothing', async () => {
    const h = makeHarness();
    const sessionId = await projectSession(h);
    const first = await editingRun(h, sessionId);
    const second = await editingRun(h, sessionId);
    const appNow = ((await readFile(h, 'src/app.ts')).data as { text: string }).text;

    const check = await h.call<{ allowed: boolean; reason: string; conflicts: { relativePath: string; laterTurns: string[] }[] }>('turn-changes/check', {
      changeSetId: first.summary.changeSetId,
      revision: first.summary.revision,
      direction: 'undo',
    });
    expect(check.allowed).toBe(false);
    expect(check.reason).toBe('files-changed');
    expect(check.conflicts).toEqual([
      { relativePath: 'src/app.ts', laterTurns: [second.runId] },
      { relativePath: 'src/format.ts', laterTurns: [second.runId] },
    ]);
    const undo = await h.call<{ state: string }>('turn-changes/undo', { changeSetId: first.summary.changeSetId, expectedRevision: first.summary.revision });
    expect(undo.state).toBe('conflict');
    expect(((await readFile(h, 'src/app.ts')).data as { text: string }).text).toBe(appNow);

    // Undoing the later turn first clears the way.
    await h.call('turn-changes/undo', { changeSetId: second.summary.changeSetId, expectedRevision: second.summary.revision });
    const again = await h.call<{ allowed: boolean }>('turn-changes/check', { changeSetId: first.summary.changeSetId, revision: first.summary.revision, direction: 'undo' });
    expect(again.allowed).toBe(true);
  });

  it('an undo that fails half-way needs repair: preview gives a token, run finishes the undo, verify confirms; backups keep the files', async () => {
    const h = makeHarness();
    const sessionId = await projectSession(h);
    const beforeApp = ((await readFile(h, 'src/app.ts')).data as { text: string }).text;
    const { summary } = await editingRun(h, sessionId, ` ${WRITE_FAULT_MARKER}`);
    const undo = await h.call<{ operationId: string; state: string; summary: { revision: number; undo: { reason: string } } }>('turn-changes/undo', {
      changeSetId: summary.changeSetId,
      expectedRevision: summary.revision,
    });
    expect(undo).toMatchObject({ state: 'needs-repair', summary: { undo: { reason: 'needs-repair' } } });
    // Half-written: the first file is back, the second still holds the turn's text.
    expect(((await readFile(h, 'src/app.ts')).data as { text: string }).text).toBe(beforeApp);
    expect((await readFile(h, 'src/format.ts')).success).toBe(true);
    const { operations } = await h.call<{ operations: { operationId: string; state: string; fileCount: number }[] }>('turn-changes/operations', { projectPath: ROOT, limit: 50 });
    expect(operations[0]).toMatchObject({ operationId: undo.operationId, state: 'needs-repair', fileCount: 2 });

    const verifyBefore = await h.call<{ verified: boolean; mismatchedPaths: string[] }>('turn-changes/recovery-verify', { operationId: undo.operationId });
    expect(verifyBefore).toMatchObject({ verified: false, mismatchedPaths: ['src/format.ts'] });

    const backup = await h.call<{ exportedCount: number; destination: string }>('turn-changes/export-backup', { operationId: undo.operationId, destination: '/home/mock/backup' });
    expect(backup).toEqual({ operationId: undo.operationId, destination: '/home/mock/backup', exportedCount: 2 });
    for (const destination of ['relative/dir', '/home/../etc', '']) {
      expect(await h.send('turn-changes/export-backup', { operationId: undo.operationId, destination })).toMatchObject({ success: false, problem: { code: 'invalid-destination' } });
    }

    const revision = undo.summary.revision;
    expect(await h.send('turn-changes/recovery-run', { operationId: undo.operationId, expectedRevision: revision, confirmationToken: 'guess' })).toMatchObject({ success: false, problem: { code: 'confirmation-mismatch' } });
    const preview = await h.call<{ confirmationToken: string; files: { relativePath: string; action: string; alreadyDone: boolean }[] }>('turn-changes/recovery-preview', {
      operationId: undo.operationId,
      expectedRevision: revision,
    });
    expect(preview.files).toEqual([
      { relativePath: 'src/app.ts', action: 'restore', alreadyDone: true },
      { relativePath: 'src/format.ts', action: 'delete', alreadyDone: false },
    ]);
    const repaired = await h.call<{ operation: { state: string }; summary: { undone: boolean; redo: { allowed: boolean } } }>('turn-changes/recovery-run', {
      operationId: undo.operationId,
      expectedRevision: revision,
      confirmationToken: preview.confirmationToken,
    });
    expect(repaired).toMatchObject({ operation: { state: 'repaired' }, summary: { undone: true, redo: { allowed: true } } });
    expect((await readFile(h, 'src/format.ts')).success).toBe(false);
    expect(await h.call('turn-changes/recovery-verify', { operationId: undo.operationId })).toMatchObject({ verified: true, mismatchedPaths: [] });
    // A repaired operation is not repaired twice.
    expect(await h.send('turn-changes/recovery-preview', { operationId: undo.operationId, expectedRevision: revision + 1 })).toMatchObject({ success: false, problem: { code: 'repair-not-needed' } });
  });

  it('stage, commit and checkout follow the working tree', async () => {
    const h = makeHarness();
    await h.call('project/open', { path: ROOT });
    const status = await h.call<{ changedFiles: { path: string }[]; branch: { headCommit: string } }>('git/status', { projectPath: ROOT });
    expect(status.changedFiles.map((f) => f.path)).toEqual(['README.md', 'src/app.ts']);
    const blocked = await h.send('git/checkout', { input: { projectPath: ROOT, ref: 'feature/composer-toolbar' } });
    expect(blocked.success).toBe(false);
    expect((await h.send('git/commit', { input: { projectPath: ROOT, message: 'nothing staged' } })).success).toBe(false);

    await h.call('git/stage', { input: { projectPath: ROOT, paths: [] } });
    const committed = await h.call<{ status: { changedFiles: unknown[]; branch: { headCommit: string } } }>('git/commit', { input: { projectPath: ROOT, message: 'Save work' } });
    expect(committed.status.changedFiles).toEqual([]);
    const log = await h.call<{ commits: { subject: string; parents: string[] }[] }>('git/log-graph', { projectPath: ROOT, limit: 30 });
    expect(log.commits[0]).toMatchObject({ subject: 'Save work', parents: [status.branch.headCommit] });

    const detached = await h.call<{ branch: { isDetached: boolean; headCommit: string } }>('git/checkout', { input: { projectPath: ROOT, ref: status.branch.headCommit.slice(0, 7) } });
    expect(detached.branch).toEqual(expect.objectContaining({ isDetached: true, headCommit: status.branch.headCommit }));
    // The older commit has the seed files without the commit's edits.
    expect(((await readFile(h, 'README.md')).data as { text: string }).text).not.toContain('## Notes');
  });
});
