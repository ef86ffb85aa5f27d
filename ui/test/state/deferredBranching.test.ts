import { describe, expect, it, vi } from 'vitest';
import type { Branching } from '../../src/state/branching';
import { deferredBranching } from '../../src/state/deferredBranching';

function fakeBranching(): Branching {
  const ok = async () => ({ ok: true as const });
  return { editAndResend: vi.fn(ok), retry: vi.fn(ok), continueTurn: vi.fn(ok), switchBranch: vi.fn(ok), truncateFrom: vi.fn(ok), loadBranchList: vi.fn(async () => {}), dispose: vi.fn() };
}

describe('deferredBranching', () => {
  it('loads nothing until the page has painted; an operation before that loads the code and runs once it is in', async () => {
    const real = fakeBranching();
    const load = vi.fn(async () => real);
    let painted: (() => void) | null = null;
    const branching = deferredBranching(load, (work) => (painted = work));
    expect(load).not.toHaveBeenCalled();
    await expect(branching.retry('u1', true)).resolves.toEqual({ ok: true });
    expect(real.retry).toHaveBeenCalledWith('u1', true);
    painted!();
    await branching.switchBranch('m2');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('disposes the instance exactly once, whether the code arrives before or after the dispose', async () => {
    for (const arrivesFirst of [true, false]) {
      const real = fakeBranching();
      let arrive!: () => void;
      const arrived = new Promise<void>((done) => (arrive = done));
      const branching = deferredBranching(async () => {
        await arrived;
        return real;
      });
      if (arrivesFirst) {
        arrive();
        await branching.loadBranchList();
      }
      branching.dispose();
      branching.dispose();
      arrive();
      await new Promise((done) => setTimeout(done, 0));
      expect(real.dispose).toHaveBeenCalledTimes(1);
    }
  });
});
