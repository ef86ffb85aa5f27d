// At most three artifact frames are live at once. Canvas and streaming frames are protected; the
// others give way least important first, then least recently used, and come back when the user
// asks (or a slot frees up).
import { useEffect, useState, useSyncExternalStore } from 'react';

export const LIVE_FRAMES = 3;
export const PROTECTED_PRIORITY = 1000;
export const INLINE_PRIORITY = 100;
export const REQUESTED_PRIORITY = 500;

export type SlotState = 'live' | 'waiting' | 'recycled';

interface Entry {
  priority: number;
  lastUsed: number;
  state: SlotState;
}

export class FramePool {
  private entries = new Map<string, Entry>();
  private clock = 0;
  private listeners = new Set<() => void>();
  constructor(private readonly capacity = LIVE_FRAMES) {}

  state(id: string): SlotState | null {
    return this.entries.get(id)?.state ?? null;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }

  private live(): [string, Entry][] {
    return [...this.entries].filter(([, e]) => e.state === 'live');
  }

  /** Asks for a slot: live at once when one is free or can be freed, else waiting. */
  request(id: string, priority: number): SlotState {
    const entry = this.entries.get(id) ?? { priority, lastUsed: 0, state: 'waiting' as SlotState };
    entry.priority = priority;
    entry.lastUsed = ++this.clock;
    this.entries.set(id, entry);
    if (entry.state === 'live') return this.notify('live');
    if (this.live().length < this.capacity || this.evictFor(priority)) entry.state = 'live';
    else entry.state = 'waiting';
    return this.notify(entry.state);
  }

  private notify(state: SlotState): SlotState {
    this.changed();
    return state;
  }

  /** Frees a slot by recycling the least important unprotected live frame below `priority`. */
  private evictFor(priority: number): boolean {
    const candidates = this.live()
      .filter(([, e]) => e.priority < PROTECTED_PRIORITY && e.priority <= priority)
      .sort(([, a], [, b]) => a.priority - b.priority || a.lastUsed - b.lastUsed);
    const victim = candidates[0];
    if (!victim) return false;
    victim[1].state = 'recycled';
    return true;
  }

  touch(id: string): void {
    const entry = this.entries.get(id);
    if (entry) entry.lastUsed = ++this.clock;
  }

  /** A frame went away: its slot goes to the most important waiting frame (then the most recent). */
  release(id: string): void {
    if (!this.entries.delete(id)) return;
    this.admitWaiting();
    this.changed();
  }

  private admitWaiting(): void {
    while (this.live().length < this.capacity) {
      const next = [...this.entries]
        .filter(([, e]) => e.state === 'waiting')
        .sort(([, a], [, b]) => b.priority - a.priority || b.lastUsed - a.lastUsed)[0];
      if (!next) return;
      next[1].state = 'live';
    }
  }

  /** Memory pressure: every unprotected live frame is recycled at once. */
  evictAll(): void {
    for (const [, e] of this.live()) if (e.priority < PROTECTED_PRIORITY) e.state = 'recycled';
    this.changed();
  }
}

export const framePool = new FramePool();

/** The slot of one frame in the shared pool, and the user's "Load preview". */
export function useFrameSlot(id: string, protectedFrame: boolean): { state: SlotState; priority: number; load(): void } {
  const [priority, setPriority] = useState(protectedFrame ? PROTECTED_PRIORITY : INLINE_PRIORITY);
  const wanted = protectedFrame ? PROTECTED_PRIORITY : priority;
  useEffect(() => {
    framePool.request(id, wanted);
  }, [id, wanted]);
  useEffect(() => () => framePool.release(id), [id]);
  const state = useSyncExternalStore(
    (l) => framePool.subscribe(l),
    () => framePool.state(id) ?? 'waiting',
  );
  return {
    state,
    priority: wanted,
    load: () => {
      const next = Math.max(priority, REQUESTED_PRIORITY);
      setPriority(next);
      framePool.request(id, next);
    },
  };
}
