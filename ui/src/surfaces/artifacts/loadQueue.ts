// Only one artifact frame loads its document at a time. The others wait, most important first
// and then in the order they asked; the next one starts when the loading frame has settled (its
// first height report, an error, or its height timer), was recycled or went away. A frame whose
// load never finishes at all loses its turn after a guard delay so the queue cannot stall.
import { useEffect, useSyncExternalStore } from 'react';

export interface LoadQueueState {
  loading: string | null;
  waiting: readonly { id: string; priority: number; order: number }[];
  nextOrder: number;
}

export const emptyLoadQueue: LoadQueueState = { loading: null, waiting: [], nextOrder: 0 };

function startNext(state: LoadQueueState): LoadQueueState {
  if (state.loading !== null || state.waiting.length === 0) return state;
  const next = [...state.waiting].sort((a, b) => b.priority - a.priority || a.order - b.order)[0]!;
  return { ...state, loading: next.id, waiting: state.waiting.filter((w) => w.id !== next.id) };
}

/** A frame wants to load a document: it starts at once when nothing loads, else waits its turn. */
export function requestLoad(state: LoadQueueState, id: string, priority: number): LoadQueueState {
  if (state.loading === id) return state;
  const known = state.waiting.find((w) => w.id === id);
  const waiting = known
    ? state.waiting.map((w) => (w.id === id ? { ...w, priority } : w))
    : [...state.waiting, { id, priority, order: state.nextOrder }];
  return startNext({ ...state, waiting, nextOrder: known ? state.nextOrder : state.nextOrder + 1 });
}

/** The loading frame settled; a late report from a frame that is not loading changes nothing. */
export function finishLoad(state: LoadQueueState, id: string): LoadQueueState {
  if (state.loading !== id) return state;
  return startNext({ ...state, loading: null });
}

/** A frame was recycled or unmounted: it leaves the queue, and its turn passes on if it had one. */
export function removeFromQueue(state: LoadQueueState, id: string): LoadQueueState {
  const waiting = state.waiting.filter((w) => w.id !== id);
  return startNext({ ...state, waiting, loading: state.loading === id ? null : state.loading });
}

/** Longest a frame may hold the turn without settling (its own height timer starts only on load). */
export const LOAD_TURN_LIMIT_MS = 8000;

export class LoadQueue {
  private current: LoadQueueState = emptyLoadQueue;
  private listeners = new Set<() => void>();
  private guard: ReturnType<typeof setTimeout> | null = null;
  constructor(private readonly turnLimitMs = LOAD_TURN_LIMIT_MS) {}

  get loading(): string | null {
    return this.current.loading;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  request(id: string, priority: number): void {
    this.apply(requestLoad(this.current, id, priority));
  }

  finish(id: string): void {
    this.apply(finishLoad(this.current, id));
  }

  remove(id: string): void {
    this.apply(removeFromQueue(this.current, id));
  }

  private apply(next: LoadQueueState): void {
    if (next === this.current) return;
    const turnChanged = next.loading !== this.current.loading;
    this.current = next;
    if (turnChanged) {
      if (this.guard) clearTimeout(this.guard);
      this.guard = null;
      const holder = next.loading;
      if (holder !== null) this.guard = setTimeout(() => this.finish(holder), this.turnLimitMs);
      for (const l of [...this.listeners]) l();
    }
  }
}

export const loadQueue = new LoadQueue();

/**
 * Whether a frame holds the load turn and may give its frame element the new document now. While
 * `wants` is true the frame asks for a turn; the frame hands it on with `loadQueue.finish` once the
 * document settled.
 */
export function useLoadTurn(id: string, priority: number, wants: boolean): boolean {
  useEffect(() => {
    if (wants) loadQueue.request(id, priority);
  }, [id, priority, wants]);
  useEffect(() => () => loadQueue.remove(id), [id]);
  return useSyncExternalStore(
    (l) => loadQueue.subscribe(l),
    () => loadQueue.loading === id,
  );
}
