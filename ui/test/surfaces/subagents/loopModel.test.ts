// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createPushRouter } from '../../../src/state/pushRouter';
import { createAppStore } from '../../../src/state/store';
import { actionReason, reviewLoops, type LoopRow } from '../../../src/surfaces/subagents/loopModel';
import { outsideLoops, unresolvedResults } from '../../../src/surfaces/subagents/resultModel';
import { REVIEW_LOOP_MARKER, REVIEW_REPAIR_MARKER } from '../../../src/host/mock/subagents';
import { makeHarness } from '../../mock/harness';

type State = Parameters<typeof reviewLoops>[0];
const shape = (rows: LoopRow[]) =>
  rows.map((row) => (row.kind === 'integrate' ? [row.kind, row.status] : row.kind === 'review' ? [row.kind, row.generation, row.decision] : [row.kind, row.generation, row.progress, row.resultId !== null]));

/** A session whose reply left a loop, the reply let run for `ms` (to its end without). */
async function loopSession(marker: string, ms?: number) {
  const h = makeHarness();
  const sessionId = await h.createSession();
  if (ms === undefined) await h.promptAndFinish(sessionId, `fix it ${marker}`);
  else {
    await h.call('session/prompt', { sessionId, input: { text: `fix it ${marker}` } });
    h.clock.advance(ms);
  }
  const store = createAppStore();
  const route = createPushRouter(store);
  let seen = 0;
  const catchUp = () => {
    for (const { push } of h.pushes.slice(seen)) route(push);
    seen = h.pushes.length;
    return reviewLoops(store.getState(), sessionId);
  };
  return { h, catchUp };
}

const empty = (): State => ({ subagentResults: {}, subagentReviews: {}, subagentVerifications: {}, subagentChildren: {}, subagentInvocations: {} });

describe('review loops', () => {
  it('a candidate with changes requested and its approved repair: rows, findings, apply on the head, then delivered', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.promptAndFinish(sessionId, `fix it ${REVIEW_LOOP_MARKER}`);
    const store = createAppStore();
    const route = createPushRouter(store);
    let seen = 0;
    const catchUp = () => {
      for (const { push } of h.pushes.slice(seen)) route(push);
      seen = h.pushes.length;
    };
    catchUp();
    const [loop] = reviewLoops(store.getState(), sessionId);
    expect(loop!.phase).toBe('approved');
    const rows = loop!.rows.map((row) => [row.kind, 'generation' in row ? row.generation : null, 'stale' in row ? row.stale : null]);
    expect(rows).toEqual([
      ['candidate', 1, true],
      ['review', 1, true],
      ['repair', 2, false],
      ['review', 2, false],
      ['integrate', null, null],
    ]);
    const [first, review, repair] = loop!.rows;
    expect(first).toMatchObject({ canApply: false, reason: { use: 2 }, title: 'Fix the parser' });
    expect(review).toMatchObject({ decision: 'changes-requested' });
    expect(review!.kind === 'review' && review!.findings.map((f) => [f.severity, f.place])).toEqual([
      ['high', 'src/parser.ts:12'],
      ['low', 'src/parser.ts:40'],
    ]);
    expect(repair).toMatchObject({ canApply: true, reason: null });
    expect(loop!.rows.at(-1)).toEqual({ kind: 'integrate', id: 'integrate', status: 'ready' });

    const applied = await h.call<{ status: string }>('subagent/worktree-action', { action: 'apply', resultId: repair!.kind === 'repair' ? repair!.resultId : '', expectedRevision: 1 });
    expect(applied.status).toBe('applied');
    catchUp();
    expect(reviewLoops(store.getState(), sessionId)[0]!.phase).toBe('verifying');
    h.clock.advance(500);
    catchUp();
    const delivered = reviewLoops(store.getState(), sessionId)[0]!;
    expect(delivered.phase).toBe('delivered');
    expect(delivered.rows.at(-1)).toMatchObject({ status: 'passed' });
  });

  it('a repair still running shows as its own row until its result arrives; the new head can be handed to the parent agent', async () => {
    const { h, catchUp } = await loopSession(REVIEW_REPAIR_MARKER, 800);
    const [running] = catchUp();
    expect(running!.phase).toBe('repairing');
    expect(shape(running!.rows)).toEqual([
      ['candidate', 1, 'produced', true],
      ['review', 1, 'changes-requested'],
      ['repair', 2, 'repairing', false],
    ]);
    expect(running!.rows[2]).toMatchObject({ title: 'Repair the parser fix', canApply: false, canResolve: false, stale: false });

    h.clock.runAll();
    const [repaired] = catchUp();
    expect(repaired!.phase).toBe('awaiting-review');
    // The repair's row now stands for its result, and the review started on it has no decision yet.
    expect(shape(repaired!.rows)).toEqual([
      ['candidate', 1, 'produced', true],
      ['review', 1, 'changes-requested'],
      ['repair', 2, 'produced', true],
      ['review', 2, null],
    ]);
    const [first, , repair] = repaired!.rows;
    expect(first).toMatchObject({ stale: true, canResolve: false, reason: { use: 2 }, resolveReason: { use: 2 } });
    expect(repair).toMatchObject({ canApply: false, reason: { key: 'result.reason.needsReview' }, canResolve: true, resolveReason: null });

    const resultId = repair!.kind === 'repair' ? repair!.resultId! : '';
    await h.call('subagent/request-resolution', { resultId, expectedRevision: 1, purpose: 'resolve' });
    expect(catchUp()[0]!.rows[2]).toMatchObject({ canResolve: false, resolveReason: { key: 'result.reason.requested' }, revision: 2 });
  });

  it('invocations: an ordinary task forms no loop; one with loop data but no result is a loop being produced; a review of an unknown result is reviewing', () => {
    const state = empty();
    state.subagentInvocations = {
      plain: { invocationId: 'plain', parentSessionId: 'p', childSessionId: 'c0', status: 'running', title: 'Survey' },
      cand: { invocationId: 'cand', parentSessionId: 'p', childSessionId: 'c1', status: 'running', title: 'Try a fix', candidateLineageId: 'L', candidateGeneration: 1 },
      rev: { invocationId: 'rev', parentSessionId: 'p', childSessionId: 'c2', status: 'running', role: 'reviewer', candidateLineageId: 'L', reviewTarget: { result: { resultId: 'gone' } } },
      other: { invocationId: 'other', parentSessionId: 'q', childSessionId: 'c3', status: 'running', candidateLineageId: 'L' },
    };
    const loops = reviewLoops(state, 'p');
    expect(loops).toHaveLength(1);
    expect(loops[0]!.phase).toBe('producing-candidate');
    expect(shape(loops[0]!.rows)).toEqual([
      ['candidate', 1, 'producing', false],
      ['review', 1, null],
    ]);
  });

  it.each([
    ['a stale row points at the head', {}, 'needs-review', true, false, { use: 3 }],
    ['an applied result', { integrationStatus: 'applied' }, undefined, false, false, { key: 'result.reason.applied' }],
    ['a legacy result', { legacyManual: true }, undefined, false, undefined, { key: 'result.reason.legacy' }],
    ['already handed to the parent agent', {}, 'resolution-requested', false, undefined, { key: 'result.reason.requested' }],
    ['the host says it does not apply', {}, 'not-applicable', false, false, { key: 'result.reason.notApplicable' }],
    ['an unknown reason on a result that is not the approved head', {}, 'worktree-missing', false, false, { key: 'result.reason.needsReview' }],
    ['an unknown reason without the approval gate', {}, 'worktree-missing', false, undefined, { text: 'worktree-missing' }],
    ['no reason on the approved head', {}, undefined, false, true, null],
  ])('off because: %s', (_name, result, raw, stale, approvedHead, expected) => {
    expect(actionReason(result, raw, stale, 3, approvedHead)).toEqual(expected);
  });

  it.each([
    ['applied with a failed verification', { integrationStatus: 'applied', latestVerification: { verificationId: 'v' } }, { v: { verificationId: 'v', status: 'failed' } }, 'blocked', 'verification-failed'],
    ['integration pending', { integrationStatus: 'pending' }, {}, 'applying', 'applying'],
    ['a conflict', { integrationStatus: 'conflict' }, {}, 'blocked', null],
    ['still running', { executionStatus: 'running' }, {}, 'producing-candidate', null],
    ['finished without review', { executionStatus: 'completed' }, {}, 'awaiting-review', null],
  ])('%s → %s', (_name, fields, verifications, phase, integrate) => {
    const state = empty();
    state.subagentResults = { r: { resultId: 'r', parentSessionId: 'p', candidateLineageId: 'L', candidateGeneration: 1, ...fields } };
    state.subagentVerifications = verifications as State['subagentVerifications'];
    const [loop] = reviewLoops(state, 'p');
    expect(loop!.phase).toBe(phase);
    const last = loop!.rows.at(-1)!;
    expect(last.kind === 'integrate' ? last.status : null).toBe(integrate);
  });

  it('legacy results form no loop; a finding outside the project shows no place', () => {
    const state = empty();
    state.subagentResults = { old: { resultId: 'old', parentSessionId: 'p' }, r: { resultId: 'r', parentSessionId: 'p', candidateGeneration: 1, latestReview: { reviewId: 'rv' } } };
    state.subagentReviews = { rv: { reviewId: 'rv', decision: 'changes-requested', findings: [{ id: 'a', severity: 'medium', title: 'x', relativePath: '../../etc/passwd', line: 1 }] } };
    const loops = reviewLoops(state, 'p');
    expect(loops).toHaveLength(1);
    const review = loops[0]!.rows.find((row) => row.kind === 'review');
    expect(review && review.kind === 'review' && review.findings[0]!.place).toBeNull();
    expect(loops[0]!.phase).toBe('changes-requested');
    // Beside the loops, only the result without a loop row is listed as unresolved.
    expect(unresolvedResults(state, 'p').map((entry) => entry.resultId)).toEqual(['old', 'r']);
    expect(outsideLoops(unresolvedResults(state, 'p'), loops).map((entry) => entry.resultId)).toEqual(['old']);
  });
});
