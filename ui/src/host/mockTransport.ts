import type { CommandWithId, HostMode, HostPush, HostResponse } from './protocol';

export interface MockClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface MockBackendOptions {
  emit(push: HostPush): void;
  getMode(): HostMode;
  clock: MockClock;
  random?: () => number;
}

/** An extra command handler: answers the command, or returns nothing to let the backend answer. */
export type MockExtraHandler = (
  command: CommandWithId,
) => HostResponse | undefined | void | Promise<HostResponse | undefined | void>;

export interface MockHostBackend {
  handle(command: CommandWithId): Promise<HostResponse>;
  clear(): void;
  addHandler(handler: MockExtraHandler): unknown;
  seedSessions(count: number): void;
  diagnostics(): Record<string, unknown>;
}

export type MockBackendFactory = (options: MockBackendOptions) => MockHostBackend;

/**
 * Resolves once the page's next frame is on screen (at once where nothing paints): a frame later
 * than the one being drawn, since the first frame waits on the page's fonts.
 */
function afterNextPaint(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || typeof document === 'undefined') return Promise.resolve();
  return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
}

/**
 * Loads the simulated host as its own chunk, so a page inside the shell never downloads it. The
 * fetch waits for the first paint: the page shows its frame (host connecting, as with any host)
 * without first reading and running the stand-in host.
 */
export async function loadMockBackendFactory(): Promise<MockBackendFactory> {
  await afterNextPaint();
  const module = await import('./mock/backend');
  return module.createMockHostBackend;
}

export const browserClock: MockClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The test switches the page address may carry for the simulated host. */
export interface MockPageHooks {
  seedSessions: number;
  exposeDiagnostics: boolean;
}

export function readMockPageHooks(search: string): MockPageHooks {
  const params = new URLSearchParams(search);
  const seedRaw = params.get('e2eSeedSessions');
  const seed = seedRaw !== null && /^\d+$/.test(seedRaw.trim()) ? Number(seedRaw.trim()) : 0;
  return {
    seedSessions: Number.isSafeInteger(seed) ? seed : 0,
    exposeDiagnostics: params.get('e2eHostDiagnostics') === '1',
  };
}

export const E2E_HOST_STATS_GLOBAL = '__TAVRO_E2E_HOST_STATS__';

export interface MockTransportOptions {
  emit(push: HostPush): void;
  getMode(): HostMode;
  clock?: MockClock;
  random?: () => number;
  loadFactory?: () => Promise<MockBackendFactory>;
  /** The page address query; the hooks apply once, when the backend is first made. */
  pageSearch?: string;
}

/** The in-page simulated host behind the `mock` transport, loaded on first use. */
export class MockTransport {
  private backend: MockHostBackend | null = null;
  private loading: Promise<MockHostBackend> | null = null;

  constructor(private readonly options: MockTransportOptions) {}

  /** Concurrent first uses share one load; a failed load is retried by the next use. */
  load(): Promise<MockHostBackend> {
    if (this.backend) return Promise.resolve(this.backend);
    if (!this.loading) {
      this.loading = this.makeBackend().then(
        (backend) => {
          this.backend = backend;
          this.loading = null;
          return backend;
        },
        (error: unknown) => {
          this.loading = null;
          throw error;
        },
      );
    }
    return this.loading;
  }

  async handle(command: CommandWithId): Promise<HostResponse> {
    const backend = await this.load();
    return backend.handle(command);
  }

  clear(): void {
    this.backend?.clear();
    if (typeof window !== 'undefined' && E2E_HOST_STATS_GLOBAL in window) {
      delete (window as unknown as Record<string, unknown>)[E2E_HOST_STATS_GLOBAL];
    }
  }

  private async makeBackend(): Promise<MockHostBackend> {
    const factory = await (this.options.loadFactory ?? loadMockBackendFactory)();
    const options: MockBackendOptions = {
      emit: this.options.emit,
      getMode: this.options.getMode,
      clock: this.options.clock ?? browserClock,
    };
    if (this.options.random) options.random = this.options.random;
    const backend = factory(options);
    const search = this.options.pageSearch ?? (typeof location === 'undefined' ? '' : location.search);
    const hooks = readMockPageHooks(search);
    if (hooks.seedSessions > 0) backend.seedSessions(hooks.seedSessions);
    if (hooks.exposeDiagnostics && typeof window !== 'undefined') {
      Object.defineProperty(window, E2E_HOST_STATS_GLOBAL, {
        configurable: true,
        enumerable: false,
        get: () => backend.diagnostics(),
      });
    }
    return backend;
  }
}
