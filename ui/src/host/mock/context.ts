// The mock host's in-memory state and the services every handler group uses.
import type { HostMode, HostPush } from '../protocol';
import type {
  ContextSnapshot,
  MockRunRecord,
  MockSession,
  PauseCheckpoint,
  RunIntervention,
  SessionQueue,
} from './records';
import { cloneJson, uuidFrom } from './util';

export interface MockClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** What a running reply stream offers to run control. */
export interface RunStreamControl {
  stop(outcome: 'cancelled' | 'paused'): void;
}

export interface MockState {
  sessions: Map<string, MockSession>;
  activeRunBySession: Map<string, string>;
  runs: Map<string, MockRunRecord>;
  terminalRunIds: string[];
  streams: Map<string, RunStreamControl>;
  pauseCheckpoints: Map<string, PauseCheckpoint>;
  /** Checkpoint ids promised by "session/pause", by run id, until the run ends. */
  pendingPauses: Map<string, string>;
  interventions: Map<string, Map<string, RunIntervention>>;
  queues: Map<string, SessionQueue>;
  contextSnapshots: Map<string, ContextSnapshot>;
  /** Transcript bytes folded into a summary by the last compaction, by session. */
  compactedBytes: Map<string, number>;
  listCounters: { list: number; listPage: number };
  /** Event sequence per run (or "_global"), for the envelopes of run events. */
  eventSequences: Map<string, number>;
  commandCounts: Map<string, number>;
  /** How the newest started turn asked for its inline artifacts (width and theme), for page tests. */
  lastArtifactHost: { sessionId: string; inlineArtifactWidthPx: unknown; artifactHostTheme: unknown } | null;
  /** Per-group state of the secondary handler groups, made on first use. */
  groups: Map<string, unknown>;
}

export function createMockState(): MockState {
  return {
    sessions: new Map(),
    activeRunBySession: new Map(),
    runs: new Map(),
    terminalRunIds: [],
    streams: new Map(),
    pauseCheckpoints: new Map(),
    pendingPauses: new Map(),
    interventions: new Map(),
    queues: new Map(),
    contextSnapshots: new Map(),
    compactedBytes: new Map(),
    listCounters: { list: 0, listPage: 0 },
    eventSequences: new Map(),
    commandCounts: new Map(),
    lastArtifactHost: null,
    groups: new Map(),
  };
}

export interface MockContext {
  readonly state: MockState;
  emit(push: HostPush): void;
  mode(): HostMode;
  now(): number;
  nowIso(): string;
  newId(): string;
  random(): number;
  /** Timers go through the injected clock and are all cancelled by clear(). */
  schedule(fn: () => void, ms: number): unknown;
  cancel(handle: unknown): void;
  /** Called once a session's foreground run has ended and its terminal push is out. */
  afterRunEnded(sessionId: string): void;
  /** The state slice of a secondary handler group. */
  group<T>(key: string, init: () => T): T;
}

export interface ContextOptions {
  emit(push: HostPush): void;
  getMode(): HostMode;
  clock: MockClock;
  random?: () => number;
}

export interface MockRuntime {
  ctx: MockContext;
  /** Cancels every pending timer and forgets all state. */
  reset(): void;
  setAfterRunEnded(fn: (sessionId: string) => void): void;
}

export function createMockRuntime(options: ContextOptions): MockRuntime {
  const random = options.random ?? Math.random;
  const timers = new Set<unknown>();
  let afterRunEnded: (sessionId: string) => void = () => {};
  const state = createMockState();

  const ctx: MockContext = {
    get state() {
      return state;
    },
    // Pushes leave as plain copies: the page must never hold the backend's own records.
    emit: (push) => options.emit(cloneJson(push)),
    mode: () => options.getMode(),
    now: () => options.clock.now(),
    nowIso: () => new Date(options.clock.now()).toISOString(),
    newId: () => uuidFrom(random),
    random,
    schedule(fn, ms) {
      const handle: unknown = options.clock.setTimeout(() => {
        timers.delete(handle);
        fn();
      }, ms);
      timers.add(handle);
      return handle;
    },
    cancel(handle) {
      if (timers.delete(handle)) options.clock.clearTimeout(handle);
    },
    afterRunEnded: (sessionId) => afterRunEnded(sessionId),
    group<T>(key: string, init: () => T): T {
      if (!state.groups.has(key)) state.groups.set(key, init());
      return state.groups.get(key) as T;
    },
  };

  return {
    ctx,
    reset() {
      for (const handle of timers) options.clock.clearTimeout(handle);
      timers.clear();
      const fresh = createMockState();
      for (const key of Object.keys(fresh) as (keyof MockState)[]) {
        (state as unknown as Record<string, unknown>)[key] = fresh[key];
      }
    },
    setAfterRunEnded(fn) {
      afterRunEnded = fn;
    },
  };
}
