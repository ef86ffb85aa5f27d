import { describe, expect, it } from 'vitest';
import { FollowResizer, MAX_RETRIES, RETRY_MS, type ResizeOutcome } from '../../../src/surfaces/browser/followResize';
import type { Size } from '../../../src/surfaces/browser/coordinates';

function harness(answer: (size: Size, claim: boolean) => ResizeOutcome) {
  const sent: { size: Size; claim: boolean }[] = [];
  const pending: (() => void)[] = [];
  const timers: { fn(): void; ms: number; live: boolean }[] = [];
  const accepted: boolean[] = [];
  const resizer = new FollowResizer({
    send: (size, claim) =>
      new Promise((resolve) => {
        sent.push({ size, claim });
        pending.push(() => resolve(answer(size, claim)));
      }),
    setTimer: (fn, ms) => {
      const timer = { fn, ms, live: true };
      timers.push(timer);
      return timer;
    },
    clearTimer: (handle) => {
      (handle as { live: boolean }).live = false;
    },
    onAccepted: (value) => accepted.push(value),
  });
  const answerNext = async () => {
    pending.shift()!();
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  const fireTimers = () => {
    for (const timer of timers.splice(0)) if (timer.live) timer.fn();
  };
  return { resizer, sent, accepted, timers, answerNext, fireTimers };
}

describe('follow resizes', () => {
  it('keeps one request in flight and sends only the newest waiting size', async () => {
    const h = harness(() => 'accepted');
    h.resizer.request({ width: 400, height: 300 }, true);
    h.resizer.request({ width: 401, height: 300 });
    h.resizer.request({ width: 402, height: 300 });
    expect(h.sent).toHaveLength(1);
    await h.answerNext();
    expect(h.sent.map((entry) => entry.size.width)).toEqual([400, 402]);
    await h.answerNext();
    h.resizer.request({ width: 402, height: 300 });
    expect(h.sent).toHaveLength(2);
    expect(h.accepted).toEqual([true, true]);
  });

  it('does not retry when another panel owns the viewport, and retries other failures a bounded number of times', async () => {
    const owned = harness(() => 'owned');
    owned.resizer.request({ width: 400, height: 300 });
    await owned.answerNext();
    expect(owned.timers).toHaveLength(0);
    expect(owned.accepted).toEqual([false]);

    const failing = harness(() => 'failed');
    failing.resizer.request({ width: 400, height: 300 });
    for (let i = 0; i < MAX_RETRIES + 3; i++) {
      await failing.answerNext();
      expect(failing.timers.every((timer) => timer.ms === RETRY_MS)).toBe(true);
      failing.fireTimers();
      if (failing.sent.length === i + 1) break;
    }
    expect(failing.sent).toHaveLength(MAX_RETRIES + 1);
  });
});
