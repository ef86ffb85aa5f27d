// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { unresolvedResults } from '../../../src/surfaces/subagents/resultModel';

const result = (resultId: string, patch: Record<string, unknown> = {}) => ({
  resultId,
  parentSessionId: 'p',
  taskId: `task-${resultId}`,
  revision: 2,
  integrationStatus: 'pending',
  availability: { apply: { allowed: false, reason: 'needs-review' }, resolve: { allowed: true } },
  ...patch,
});

describe('unresolved results', () => {
  it('lists pending results of the parent only, without applied ones or candidates', () => {
    const state = {
      subagentResults: {
        a: result('a'),
        b: result('b', { integrationStatus: 'applied' }),
        c: result('c', { deliveryIntent: 'candidate' }),
        d: result('d', { parentSessionId: 'other' }),
      },
    };
    expect(unresolvedResults(state, 'p').map((entry) => [entry.resultId, entry.revision])).toEqual([['a', 2]]);
  });

  it.each([
    ['resolvable: the reason is why it is not applied', {}, true, { key: 'result.reason.needsReview' }],
    ['already asked', { availability: { resolve: { allowed: false, reason: 'resolution-requested' } } }, false, { key: 'result.reason.requested' }],
    ['superseded by a newer candidate', { availability: { resolve: { allowed: true, reason: 'candidate-superseded' } } }, false, null],
    ['a reason the page does not know', { availability: { resolve: { allowed: false, reason: 'worktree-missing' } } }, false, { text: 'worktree-missing' }],
    ['a legacy result', { legacyManual: true }, true, { key: 'result.reason.legacy' }],
  ])('%s', (_name, patch, canResolve, reason) => {
    const [entry] = unresolvedResults({ subagentResults: { a: result('a', patch) } }, 'p');
    expect(entry!.canResolve).toBe(canResolve);
    expect(entry!.reason).toEqual(reason);
  });
});
