// The store, its controllers and the real page client over the simulated host, on a fake clock.
import { HostClient } from '../../src/host/client';
import { createMockHostBackend } from '../../src/host/mock/backend';
import type { MockBackendFactory } from '../../src/host/mockTransport';
import type { CommandWithId, HostCommand, HostResponse } from '../../src/host/protocol';
import type { SequenceGap } from '../../src/host/protocol';
import type { HostClientPort } from '../../src/state/hostPort';
import { createPushRouter } from '../../src/state/pushRouter';
import { createRunLifecycle, type RunLifecycle, type RunLifecycleOptions } from '../../src/state/runLifecycle';
import { createSessionNavigator, type SessionNavigator } from '../../src/state/sessionNavigator';
import { createAppStore, type AppStore } from '../../src/state/store';
import { FakeClock, seededRandom } from '../mock/harness';

/** Lets pending promise chains run (they go through a few awaits per command). */
export async function flush(rounds = 8): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setImmediate(resolve));
}

export interface LifecycleHarness {
  clock: FakeClock;
  store: AppStore;
  client: HostClient;
  port: HostClientPort;
  navigator: SessionNavigator;
  lifecycle: RunLifecycle;
  notices: string[];
  /** Every command that reached the simulated host, in order. */
  handled: CommandWithId[];
  /** Every request the controllers made, with its options. */
  requests: { command: HostCommand; idempotencyKey?: string }[];
  triggerGap(): void;
  /** Runs the fake clock in steps, letting promises settle between them. */
  advance(ms: number, step?: number): Promise<void>;
  runToIdle(): Promise<void>;
  openNewSession(name?: string): Promise<string>;
}

export async function makeLifecycleHarness(extra: Partial<RunLifecycleOptions> = {}): Promise<LifecycleHarness> {
  const clock = new FakeClock();
  const handled: CommandWithId[] = [];
  const factory: MockBackendFactory = (options) => {
    const backend = createMockHostBackend({ ...options, random: seededRandom() });
    backend.addHandler((command) => {
      handled.push(command);
      return undefined;
    });
    return backend;
  };
  const client = new HostClient({ transport: 'mock', mockBackend: async () => factory, mockClock: clock, mockRandom: seededRandom() });
  const store = createAppStore();
  client.subscribe(createPushRouter(store, { now: clock.now }));
  let gapHandler: ((gap: SequenceGap) => void) | null = null;
  const requests: LifecycleHarness['requests'] = [];
  const port: HostClientPort = {
    request: (command, options) => {
      requests.push({ command, ...(options?.idempotencyKey ? { idempotencyKey: options.idempotencyKey } : {}) });
      return client.request(command, options);
    },
    subscribe: (listener) => client.subscribe(listener),
    isReady: () => client.isReady(),
    getTransport: () => client.getTransport(),
    supportsCommand: (type) => client.supportsCommand(type),
    supportsForegroundAdmission: () => client.supportsForegroundAdmission(),
    registerSequenceGapHandler: (handler) => {
      gapHandler = handler;
      client.registerSequenceGapHandler(handler);
    },
    getHostInstanceId: () => client.getHostInstanceId(),
  };
  const notices: string[] = [];
  const navigator = createSessionNavigator({ client: port, store, notify: (text) => notices.push(text) });
  const lifecycle = createRunLifecycle({ client: port, store, navigator, timers: clock, notify: (text) => notices.push(text), ...extra });
  await client.connect();
  store.dispatch({ type: 'host/status', ready: true, mock: true });
  await flush();

  const harness: LifecycleHarness = {
    clock,
    store,
    client,
    port,
    navigator,
    lifecycle,
    notices,
    handled,
    requests,
    triggerGap: () => gapHandler?.({ hostInstanceId: 'h', missedFromSeq: 3, receivedFromSeq: 5 }),
    async advance(ms, step = 10) {
      for (let passed = 0; passed < ms; passed += step) {
        clock.advance(Math.min(step, ms - passed));
        await flush(3);
      }
    },
    async runToIdle() {
      for (let i = 0; i < 400 && clock.pending > 0; i++) {
        clock.advance(50);
        await flush(3);
      }
      await flush();
    },
    async openNewSession(name = 'Lifecycle test') {
      const id = await navigator.createSession({ sessionName: name });
      if (!id) throw new Error(`session/create failed: ${notices.join('; ')}`);
      await flush();
      return id;
    },
  };
  return harness;
}

export function commandsOfType(h: LifecycleHarness, type: string): HostCommand[] {
  return h.requests.filter((r) => r.command.type === type).map((r) => r.command);
}

export type { HostResponse };
