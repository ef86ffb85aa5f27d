// A fake clock and a small driver around the mock host backend for tests.
import type { HostPush, HostResponse } from '../../src/host/protocol';
import { createMockHostBackend } from '../../src/host/mock/backend';
import type { MockHostBackend } from '../../src/host/mock/backend';

interface Timer {
  id: number;
  at: number;
  fn: () => void;
}

export class FakeClock {
  time = Date.UTC(2026, 0, 15, 9, 0, 0);
  private timers: Timer[] = [];
  private nextId = 1;

  now = (): number => this.time;

  setTimeout = (fn: () => void, ms: number): unknown => {
    const timer = { id: this.nextId++, at: this.time + Math.max(0, ms), fn };
    this.timers.push(timer);
    return timer.id;
  };

  clearTimeout = (handle: unknown): void => {
    this.timers = this.timers.filter((timer) => timer.id !== handle);
  };

  get pending(): number {
    return this.timers.length;
  }

  /** Runs every timer due within `ms`, in time order (ties in creation order). */
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      const next = this.nextDue(end);
      if (!next) break;
      this.timers = this.timers.filter((timer) => timer !== next);
      this.time = next.at;
      next.fn();
    }
    this.time = end;
  }

  /** Runs timers until none is left. */
  runAll(maxTimers = 200000): void {
    let count = 0;
    for (;;) {
      const next = this.nextDue(Infinity);
      if (!next) return;
      if (++count > maxTimers) throw new Error('timers keep rescheduling');
      this.timers = this.timers.filter((timer) => timer !== next);
      this.time = next.at;
      next.fn();
    }
  }

  private nextDue(limit: number): Timer | undefined {
    let best: Timer | undefined;
    for (const timer of this.timers) if (timer.at <= limit && (!best || timer.at < best.at || (timer.at === best.at && timer.id < best.id))) best = timer;
    return best;
  }
}

/** Deterministic random source (a linear congruential generator). */
export function seededRandom(seed = 42): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 0x100000000;
  };
}

export interface TimedPush {
  at: number;
  push: HostPush;
}

export interface Harness {
  backend: MockHostBackend;
  clock: FakeClock;
  pushes: TimedPush[];
  send(type: string, fields?: Record<string, unknown>): Promise<HostResponse>;
  /** Sends and asserts success, returning the data. */
  call<T = Record<string, unknown>>(type: string, fields?: Record<string, unknown>): Promise<T>;
  createSession(name?: string): Promise<string>;
  /** Sends a prompt and lets the whole reply stream. */
  promptAndFinish(sessionId: string, text: string): Promise<string>;
  pushesOfType(type: string): HostPush[];
  events(): Record<string, unknown>[];
}

export function makeHarness(): Harness {
  const clock = new FakeClock();
  const pushes: TimedPush[] = [];
  const backend = createMockHostBackend({
    emit: (push) => pushes.push({ at: clock.now(), push }),
    getMode: () => 'sdk',
    clock,
    random: seededRandom(),
  });
  let counter = 0;
  const send = (type: string, fields: Record<string, unknown> = {}) => backend.handle({ ...fields, type, id: `t-${++counter}` });
  const call = async <T>(type: string, fields: Record<string, unknown> = {}): Promise<T> => {
    const response = await send(type, fields);
    if (!response.success) throw new Error(`${type} failed: ${response.error}`);
    return response.data as T;
  };
  return {
    backend,
    clock,
    pushes,
    send,
    call,
    async createSession(name) {
      const data = await call<{ sessionId: string }>('session/create', { input: name ? { sessionName: name } : {} });
      return data.sessionId;
    },
    async promptAndFinish(sessionId, text) {
      const data = await call<{ runId: string }>('session/prompt', { sessionId, input: { text } });
      clock.runAll();
      return data.runId;
    },
    pushesOfType: (type) => pushes.filter((entry) => entry.push.type === type).map((entry) => entry.push),
    events: () =>
      pushes.filter((entry) => entry.push.type === 'event').map((entry) => entry.push.event as Record<string, unknown>),
  };
}
