// Branching (edit and resend, retry, continue, switch, truncate) with its code loaded once the page
// has painted, or with the first operation if that comes sooner: every operation is asynchronous,
// so the first one only waits for the code as well.
import type { Branching } from './branching';

export function deferredBranching(load: () => Promise<Branching>, afterFirstPaint: (work: () => void) => void = (work) => work()): Branching {
  let loading: Promise<Branching> | null = null;
  let instance: Branching | null = null;
  let disposed = false;
  const get = () =>
    (loading ??= load().then((branching) => {
      instance = branching;
      if (disposed) branching.dispose();
      return branching;
    }));
  afterFirstPaint(() => {
    if (!disposed) void get();
  });
  return {
    editAndResend: (...args) => get().then((b) => b.editAndResend(...args)),
    retry: (...args) => get().then((b) => b.retry(...args)),
    continueTurn: (...args) => get().then((b) => b.continueTurn(...args)),
    switchBranch: (...args) => get().then((b) => b.switchBranch(...args)),
    truncateFrom: (...args) => get().then((b) => b.truncateFrom(...args)),
    loadBranchList: () => get().then((b) => b.loadBranchList()),
    dispose() {
      if (disposed) return;
      disposed = true;
      instance?.dispose();
    },
  };
}
