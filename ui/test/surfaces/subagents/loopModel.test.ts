// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createPushRouter } from '../../../src/state/pushRouter';
import { createAppStore } from '../../../src/state/store';
import { reviewLoops } from '../../../src/surfaces/subagents/loopModel';
import { REVIEW_LOOP_MARKER } from '../../../src/host/mock/subagents';
import { makeHarness } from '../../mock/harness';

type State = Parameters<typeof reviewLoops>[0];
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
  });
});
