import { describe, expect, it } from 'vitest';
import { cardState, cardVisible, hunksWithin, operationOutcome, readTurnSummary, relativeTime, withGitHeader } from '../../../src/surfaces/review/reviewModel';

const summary = (fields: Record<string, unknown>) =>
  readTurnSummary({ changeSetId: 'cs', runId: 'r', revision: 1, fileCount: 2, captureState: 'complete', undo: { allowed: true }, redo: { allowed: false }, ...fields })!;

describe('turn card', () => {
  it.each([
    ['applied', {}, 'applied', true],
    ['undone', { undone: true, undo: { allowed: false, reason: 'already-undone' } }, 'undone', true],
    ['blocked by later edits', { undo: { allowed: false, reason: 'files-changed', conflicts: [{ relativePath: 'a', laterTurns: ['r2'] }] } }, 'conflict', true],
    ['incomplete record', { coverageComplete: false }, 'incomplete', true],
    ['still recording', { captureState: 'settling' }, 'incomplete', false],
    ['only command changes', { fileCount: 0, excludedPaths: ['build.log'] }, 'applied', true],
    ['nothing changed', { fileCount: 0 }, 'applied', false],
  ])('%s', (_name, fields, state, visible) => {
    const s = summary(fields);
    expect(cardState(s)).toBe(state);
    expect(cardVisible(s)).toBe(visible);
  });

  it('a summary without its identity is not one', () => {
    expect(readTurnSummary({ runId: 'r', revision: 1 })).toBeNull();
  });

  it.each([
    [true, { state: 'done' }, { kind: 'done' }],
    [true, { state: 'conflict', reason: 'files-changed', conflicts: [{ relativePath: 'a.ts', laterTurns: ['r2'] }] }, { kind: 'conflict', reason: 'files-changed', conflicts: [{ relativePath: 'a.ts', laterTurns: ['r2'] }] }],
    [true, { state: 'cancelled' }, { kind: 'cancelled' }],
    [true, { state: 'not-applied' }, { kind: 'rolled-back' }],
    [true, { state: 'needs-repair' }, { kind: 'needs-repair' }],
    [false, undefined, { kind: 'error', message: 'revision moved' }],
  ])('an operation answer (%s, %j) means %j', (success, data, outcome) => {
    expect(operationOutcome(success, data, 'revision moved')).toMatchObject(outcome);
  });
});

describe('diffs and times', () => {
  const hunk = (n: number) => ({ content: `@@ ${n}`, changes: Array.from({ length: n }, (_, i) => i) });

  it.each([
    ['fits', [hunk(3), hunk(4)], 10, [3, 4], 7],
    ['cuts inside the hunk that crosses the budget', [hunk(6), hunk(6)], 10, [6, 4], 10],
    ['stops after the budget', [hunk(10), hunk(5)], 10, [10], 10],
  ])('line budget: %s', (_name, hunks, budget, sizes, shown) => {
    const out = hunksWithin(hunks, budget);
    expect(out.hunks.map((h) => h.changes.length)).toEqual(sizes);
    expect(out.shown).toBe(shown);
    expect(out.total).toBe(hunks.reduce((n, h) => n + h.changes.length, 0));
  });

  it('adds the git header the parser needs, once', () => {
    expect(withGitHeader('a.ts', '--- a/a.ts\n')).toBe('diff --git a/a.ts b/a.ts\n--- a/a.ts\n');
    expect(withGitHeader('a.ts', 'diff --git a/a.ts b/a.ts\n')).toBe('diff --git a/a.ts b/a.ts\n');
  });

  const now = Date.UTC(2026, 0, 2, 12, 0, 0);
  it.each([
    [now - 20_000, { key: 'git.justNow' }],
    [now - 5 * 60_000, { key: 'git.minutesAgo', n: 5 }],
    [now - 3 * 3_600_000, { key: 'git.hoursAgo', n: 3 }],
    [now - 50 * 3_600_000, { key: 'git.daysAgo', n: 2 }],
  ])('relative time of %s', (at, expected) => {
    expect(relativeTime(new Date(at).toISOString(), now)).toEqual(expected);
  });
});
