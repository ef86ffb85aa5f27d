// The `remote` transport of the host client: one protocol client per target, the host's
// readiness kept in step with the connection, and the page woken up when it becomes visible.
import { errorText } from '../errorText';
import type { CommandWithId, HostCapabilities, HostMode, HostPush, HostResponse, HostStatusData, RemoteHostTarget } from '../protocol';
import { TARGET_NOT_CONFIGURED, type RemoteConnectionFactory, type RemoteConnectionHooks, type RemoteHostConnection } from '../remoteConnection';

export { TARGET_NOT_CONFIGURED };
import { pageSecretStore, type SecretStore } from '../secrets';
import { isInShell } from '../shell';
import { remoteClientId, type CursorStorage } from './cursorStore';
import { nativeSocketFactory } from './nativeSocket';
import { RemoteHostClient, type ClientState, type HostHello } from './remoteClient';
import { loadRemoteSecrets, saveDeviceCredential } from './remoteSecrets';
import { browserSocketFactory, type HostSocketFactory } from './socket';
import { isHostRefusal } from './transport';
import type { WireFrame } from './wireCodec';

export const TRANSPORT_NOT_OPEN = 'Host transport is not open';
const STATUS_TIMEOUT_MS = 15_000;

export interface RemoteConnectionOptions {
  socketFactory?: HostSocketFactory;
  storage?: CursorStorage;
  secrets?: SecretStore;
  /** A throw-away probe: no redials, its own client id, nothing kept. */
  probe?: boolean;
  requestTimeoutMs?: number;
}

let sharedNativeFactory: HostSocketFactory | null = null;

/** The shell's socket inside the desktop shell, the page's own WebSocket elsewhere. */
export function pageSocketFactory(): HostSocketFactory {
  if (!isInShell()) return browserSocketFactory();
  sharedNativeFactory ??= nativeSocketFactory();
  return sharedNativeFactory;
}

function pageStorage(): CursorStorage {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function probeClientId(): string {
  let random = '';
  for (let i = 0; i < 8; i++) random += Math.floor(Math.random() * 36).toString(36);
  return `desktop-probe-${Date.now().toString(36)}${random}`;
}

export class RemoteConnection implements RemoteHostConnection {
  private client: RemoteHostClient | null = null;
  private connecting: Promise<void> | null = null;
  private hello: HostHello | null = null;
  private caps: HostCapabilities | undefined;
  private mode: HostMode = 'sdk';
  private mock = false;
  private available = false;
  private connectedOnce = false;
  private restoring = false;
  private closed = false;
  private readonly detach: (() => void)[] = [];
  private readonly binaryListeners = new Set<(bytes: Uint8Array) => void>();
  private subscriptions: string[] = [];
  /** Set once the protocol client is made: the token it was given (from the target or the secret store). */
  private presented: RemoteHostTarget | null = null;

  constructor(
    private readonly target: RemoteHostTarget | undefined,
    private readonly hooks: RemoteConnectionHooks,
    private readonly options: RemoteConnectionOptions = {},
  ) {}

  connect(): Promise<void> {
    if (this.closed) return Promise.reject(new Error('Host client has been closed'));
    if (!this.target) {
      this.hooks.setReady(false);
      this.hooks.emit({ type: 'host/log', level: 'error', message: TARGET_NOT_CONFIGURED });
      return Promise.reject(new Error(TARGET_NOT_CONFIGURED));
    }
    this.connecting ??= this.open(this.target).finally(() => {
      this.connecting = null;
    });
    return this.connecting;
  }

  private async open(target: RemoteHostTarget): Promise<void> {
    try {
      const client = this.client ?? (await this.makeClient(target));
      if (this.closed) return;
      this.hello = await client.connect();
      this.caps = this.hello.capabilities;
      this.connectedOnce = true;
      this.markAvailable();
    } catch (error) {
      this.hooks.emit({ type: 'host/log', level: 'warn', message: errorText(error) });
      throw error;
    }
    await this.refreshStatus();
  }

  private async makeClient(target: RemoteHostTarget): Promise<RemoteHostClient> {
    const secrets = this.options.secrets ?? pageSecretStore();
    const storage = this.options.probe ? null : (this.options.storage ?? pageStorage());
    // A probe tests exactly what the person entered; only the page's own connection falls back on
    // what is kept for the endpoint (the token, or the credential the host issued for it).
    const stored = target.authToken || this.options.probe ? {} : await loadRemoteSecrets(secrets, target.endpoint);
    const authToken = target.authToken ?? stored.authToken;
    this.presented = authToken ? { endpoint: target.endpoint, authToken } : { endpoint: target.endpoint };
    const client = new RemoteHostClient({
      endpoint: target.endpoint,
      clientId: this.options.probe ? probeClientId() : remoteClientId(storage),
      socketFactory: this.options.socketFactory ?? pageSocketFactory(),
      autoReconnect: !this.options.probe,
      storage,
      // A probe is thrown away: it asks for no device credential of its own.
      ...(this.options.probe ? {} : { deviceName: 'tavro desktop' }),
      ...(this.options.requestTimeoutMs ? { requestTimeoutMs: this.options.requestTimeoutMs } : {}),
      ...(stored.deviceCredential ? { deviceCredential: stored.deviceCredential } : authToken ? { authToken } : {}),
      onDeviceCredential: (credential) => {
        if (this.options.probe) return;
        saveDeviceCredential(secrets, target.endpoint, credential).catch((error: unknown) => console.warn('[host] could not keep the device credential', errorText(error)));
      },
    });
    this.client = client;
    if (this.subscriptions.length > 0) void client.updateSubscriptions(this.subscriptions);
    this.detach.push(
      client.onPush((push) => this.pushed(push)),
      client.onSnapshot((frame) => this.snapshot(frame)),
      // The store reads hydrations as the host sent them (their sessions and messages).
      client.onHydration((frame) => this.hooks.emit({ ...frame })),
      client.onState((state) => this.stateChanged(state)),
    );
    // Binary frames are only taken while someone listens for them.
    if (this.binaryListeners.size > 0) this.attachBinary();
    if (!this.options.probe && typeof document !== 'undefined') {
      const wake = () => {
        if (document.visibilityState === 'visible') client.wake();
      };
      document.addEventListener('visibilitychange', wake);
      this.detach.push(() => document.removeEventListener('visibilitychange', wake));
    }
    return client;
  }

  private markAvailable(): void {
    this.available = true;
    this.hooks.setReady(true);
    this.hooks.setMode(this.mode);
    this.hooks.emit({ type: 'host/status', ready: true, mode: this.mode, mock: this.mock });
  }

  private markUnavailable(): void {
    if (!this.available) return;
    this.available = false;
    this.hooks.setReady(false);
    this.hooks.emit({ type: 'host/status', ready: false, mode: this.mode, mock: this.mock });
  }

  private applyStatus(data: HostStatusData | undefined): void {
    if (!data) return;
    if (data.mode === 'rpc' || data.mode === 'sdk') this.mode = data.mode;
    this.mock = data.mock === true;
    if (data.capabilities && typeof data.capabilities === 'object') {
      // What the hello said about remote access (allowed commands, admission) stays authoritative.
      this.caps = { ...data.capabilities, ...this.hello?.capabilities };
    }
  }

  private async refreshStatus(): Promise<void> {
    const client = this.client;
    if (!client || this.closed) return;
    try {
      const status = await client.request({ type: 'host/status' }, { timeoutMs: STATUS_TIMEOUT_MS });
      if (!status.success) throw new Error(status.error ?? 'Host status request failed');
      this.applyStatus(status.data as HostStatusData | undefined);
      if (!this.closed) this.markAvailable();
    } catch (error) {
      this.hooks.emit({ type: 'host/log', level: 'warn', message: errorText(error) });
    }
  }

  private pushed(push: HostPush): void {
    if (push.type === 'host/status' && (push.mode === 'rpc' || push.mode === 'sdk')) {
      this.mode = push.mode;
      this.hooks.setMode(push.mode);
    }
    this.hooks.emit(push);
  }

  /** The host started this client afresh from its status: it is there, and the store catches up. */
  private snapshot(frame: WireFrame): void {
    this.applyStatus(frame.status as HostStatusData | undefined);
    this.markAvailable();
    this.hooks.emit({ ...frame });
  }

  private stateChanged(state: ClientState): void {
    if (this.closed) return;
    if (state.kind === 'disconnected' || state.kind === 'error') {
      this.markUnavailable();
      // A refusal on a redial ends the redials: say so, or the page would wait for a host that
      // will never let it in (a refusal of the first connect is the connect call's own failure).
      if (state.kind === 'error' && this.connectedOnce && isHostRefusal(state.reason)) {
        this.hooks.emit({ type: 'host/log', level: 'error', message: state.reason });
      }
      return;
    }
    // A redial to a host that is gone also says "connecting": only a socket the host has greeted
    // makes it available again.
    if (!this.connectedOnce || !this.client?.getHostHello() || !this.client.isGreeted()) return;
    if (state.kind === 'connecting' || state.kind === 'resync-required') {
      if (!this.available) this.markAvailable();
    } else if (state.kind === 'ready') {
      this.restore();
    }
  }

  /** One restore at a time: the host is there again, so say so and ask it how it is. */
  private restore(): void {
    if (this.restoring) return;
    this.restoring = true;
    this.hello = this.client?.getHostHello() ?? this.hello;
    this.markAvailable();
    void this.refreshStatus().finally(() => {
      this.restoring = false;
    });
  }

  async request(command: CommandWithId, options: { timeoutMs: number; idempotencyKey?: string }): Promise<HostResponse> {
    let client = this.client;
    const kind = client?.getState().kind ?? 'idle';
    if ((!client || !client.getHostHello()) && (kind === 'idle' || kind === 'connecting')) {
      await (this.connecting ?? this.connect());
      client = this.client;
    }
    const state = client?.getState().kind;
    if (!client || (state !== 'ready' && state !== 'connecting' && state !== 'resync-required')) throw new Error(TRANSPORT_NOT_OPEN);
    return await client.request(command, options);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    for (const fn of this.detach.splice(0)) fn();
    try {
      this.client?.close();
    } catch (error) {
      console.warn('[host] remote host close failed', errorText(error));
    }
    this.caps = undefined;
  }

  isOpen(): boolean {
    return this.client?.getState().kind === 'ready';
  }

  capabilities(): HostCapabilities | undefined {
    return this.caps;
  }

  hostInstanceId(): string | null {
    return this.client?.getCursor().hostInstanceId ?? this.hello?.hostInstanceId ?? null;
  }

  presentedTarget(): RemoteHostTarget | null {
    return this.closed ? null : this.presented;
  }

  async updateSubscriptions(sessionIds: string[]): Promise<void> {
    if (this.closed) return;
    this.subscriptions = [...sessionIds];
    // Before the protocol client exists the set is kept for it, and its first hello carries it.
    if (!this.client) return;
    await this.client.updateSubscriptions(sessionIds);
  }

  private detachBinary: (() => void) | null = null;

  private attachBinary(): void {
    if (!this.client || this.detachBinary) return;
    this.detachBinary = this.client.onBinary((bytes) => {
      for (const listener of [...this.binaryListeners]) listener(bytes);
    });
  }

  subscribeBinary(listener: (bytes: Uint8Array) => void): () => void {
    if (this.closed) return () => {};
    this.binaryListeners.add(listener);
    this.attachBinary();
    return () => {
      this.binaryListeners.delete(listener);
      if (this.binaryListeners.size === 0) {
        this.detachBinary?.();
        this.detachBinary = null;
      }
    };
  }
}

export function remoteConnectionFactory(options: RemoteConnectionOptions = {}): RemoteConnectionFactory {
  return (target, hooks) => new RemoteConnection(target, hooks, options);
}

/** The connection the page uses for its stored target. */
export const createRemoteConnection: RemoteConnectionFactory = remoteConnectionFactory();

/** A throw-away connection for testing a target. */
export const probeRemoteConnection: RemoteConnectionFactory = remoteConnectionFactory({ probe: true });
