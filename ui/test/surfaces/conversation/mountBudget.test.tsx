import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { admitMounts, tailIndices, useMountBudget, visibleRange, type MountRequest } from '../../../src/surfaces/conversation/mountBudget';
import { mountedRange } from '../../../src/surfaces/conversation/turns';

const ids = Array.from({ length: 40 }, (_, i) => `t${i}`);
// 40 turns of 100 px with 20 px gaps: the screen (600 px at 2400) shows turns 20–24.
const heights = ids.map(() => 100);
const offsets = ids.map((_, i) => i * 120);

function request(scrollTop = 2400, viewport = 600): MountRequest {
  return {
    ids,
    wanted: mountedRange(offsets, heights, scrollTop, viewport),
    visible: visibleRange(offsets, heights, scrollTop, viewport),
    always: tailIndices(ids.length),
  };
}

describe('mount budget', () => {
  it('finds the turns on screen as the virtual list does', () => {
    expect(visibleRange(offsets, heights, 2400, 600)).toEqual({ first: 20, last: 24 });
    // A view top inside a gap starts at the next turn; the last turn covers a view past the end.
    expect(visibleRange(offsets, heights, 2410, 10)).toEqual({ first: 20, last: 20 });
    expect(visibleRange(offsets, heights, 99_999, 600)).toEqual({ first: 39, last: 39 });
    expect(visibleRange([], [], 0, 600)).toEqual({ first: 0, last: -1 });
  });

  it.each([
    // budget, already mounted, expected, pending
    [0, [], [37, 38, 39], true],
    [2, [], [20, 21, 37, 38, 39], true],
    // The screen first, then outwards by distance: 19 and 25 before 18.
    [7, [], [19, 20, 21, 22, 23, 24, 25, 37, 38, 39], true],
    [0, ['t12', 't30', 't0'], [12, 30, 37, 38, 39], true],
    [100, [], [...Array.from({ length: 21 }, (_, i) => 12 + i), 37, 38, 39], false],
  ])('with a budget of %i and %j mounted, admits %j (more waiting: %s)', (budget, mounted, expected, pending) => {
    // t0 is no longer wanted: what leaves the window unmounts whatever was mounted.
    expect(admitMounts(request(), new Set(mounted), budget)).toEqual({ indices: expected, pending });
  });

  describe('across frames', () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    });
    afterEach(() => {
      vi.useRealTimers();
    });

    function Probe({ scrollTop, onMount }: { scrollTop: number; onMount(indices: number[]): void }) {
      onMount(useMountBudget(request(scrollTop), 4));
      return null;
    }

    it('mounts the tail at once, the rest a few per frame, and keeps mounted turns while still wanted', () => {
      let last: number[] = [];
      const view = render(<Probe scrollTop={2400} onMount={(indices) => (last = indices)} />);
      expect(last).toEqual([37, 38, 39]);
      act(() => vi.advanceTimersToNextFrame());
      expect(last).toEqual([20, 21, 22, 23, 37, 38, 39]);
      for (let i = 0; i < 5; i += 1) act(() => vi.advanceTimersToNextFrame());
      const full = mountedRange(offsets, heights, 2400, 600);
      expect(last).toEqual(full);
      // Scrolling down by two turns: the newly wanted ones wait, the ones still wanted stay.
      view.rerender(<Probe scrollTop={2640} onMount={(indices) => (last = indices)} />);
      expect(last).toEqual(full.filter((index) => index >= 14));
      for (let i = 0; i < 3; i += 1) act(() => vi.advanceTimersToNextFrame());
      expect(last).toEqual(mountedRange(offsets, heights, 2640, 600));
    });
  });
});
