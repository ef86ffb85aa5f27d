// Spreads the mounting of turns over animation frames. A page of history landing, a session
// opening or a jump across the list would otherwise parse and build a screenful of turns plus
// the overscan in one task. Only the live tail and the edited turn mount at once; the others come
// a few per frame, the ones on screen first, then outwards.
import { useLayoutEffect, useRef, useState } from 'react';
import { ALWAYS_MOUNTED_TAIL } from './turns';

/** Turns newly mounted per frame besides the ones that cannot wait. */
export const MOUNT_PER_FRAME = 3;

export interface MountRequest {
  /** Turn ids in list order. */
  ids: readonly string[];
  /** Indices the virtual list wants mounted, ascending. */
  wanted: readonly number[];
  /** First and last index on screen. */
  visible: { first: number; last: number };
  /** Indices that mount at once whatever the budget (the live tail, the edited turn). */
  always: ReadonlySet<number>;
}

/** The indices of the last turns, which stay mounted. */
export function tailIndices(count: number): Set<number> {
  const out = new Set<number>();
  for (let index = Math.max(0, count - ALWAYS_MOUNTED_TAIL); index < count; index += 1) out.add(index);
  return out;
}

/** The first and last index whose box meets [scrollTop, scrollTop + viewport]. */
export function visibleRange(offsets: readonly number[], heights: readonly number[], scrollTop: number, viewport: number): { first: number; last: number } {
  const count = heights.length;
  if (count === 0) return { first: 0, last: -1 };
  // Offsets ascend: a binary search finds the first turn that ends below the view's top.
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid]! + heights[mid]! < scrollTop) lo = mid + 1;
    else hi = mid;
  }
  let last = lo;
  while (last < count - 1 && offsets[last + 1]! < scrollTop + viewport) last += 1;
  return { first: lo, last };
}

/**
 * Which of the wanted indices mount in this render: those already mounted, the `always` ones, and
 * up to `budget` others, those on screen first and then nearest the screen. `pending` tells
 * whether some wanted ones still wait for a later frame.
 */
export function admitMounts(request: MountRequest, mounted: ReadonlySet<string>, budget = MOUNT_PER_FRAME): { indices: number[]; pending: boolean } {
  const { ids, wanted, visible, always } = request;
  const admitted: number[] = [];
  const waiting: number[] = [];
  for (const index of wanted) {
    const id = ids[index];
    if (id === undefined) continue;
    if (mounted.has(id) || always.has(index)) admitted.push(index);
    else waiting.push(index);
  }
  const distance = (index: number) => Math.max(0, index < visible.first ? visible.first - index : index - visible.last);
  waiting.sort((a, b) => distance(a) - distance(b));
  const now = waiting.slice(0, budget);
  return { indices: [...admitted, ...now].sort((a, b) => a - b), pending: waiting.length > now.length };
}

const NONE: ReadonlySet<string> = new Set();

/**
 * `admitMounts` across renders: a render admits only what cannot wait (and keeps what is already
 * mounted); each following frame admits the next few until every wanted turn is in.
 */
export function useMountBudget(request: MountRequest, budget = MOUNT_PER_FRAME): number[] {
  const [mounted, setMounted] = useState(NONE);
  const { indices, pending } = admitMounts(request, mounted, 0);
  const ids = indices.map((index) => request.ids[index]!);
  // What is mounted now is kept while it stays wanted, even once it leaves the screen.
  if (ids.length !== mounted.size || ids.some((id) => !mounted.has(id))) setMounted(new Set(ids));
  const latest = useRef(request);
  useLayoutEffect(() => {
    latest.current = request;
  });
  useLayoutEffect(() => {
    if (!pending) return;
    const frame = requestAnimationFrame(() => {
      setMounted((current) => {
        const next = latest.current;
        return new Set(admitMounts(next, current, budget).indices.map((index) => next.ids[index]!));
      });
    });
    return () => cancelAnimationFrame(frame);
  });
  return indices;
}
