import {
  IDEMPOTENCY_KEY_REQUIRED,
  PHONE_ACCESS_ONLY_LOCAL,
  commandTimeoutMs,
  isPhoneAccessCommand,
  requiresIdempotencyKey,
} from './commandRules';
import { CLIENT_CLOSED, errorText, failedResponse } from './errorText';
import { LiveTransport } from './liveTransport';
import { MockTransport, type MockBackendFactory, type MockClock } from './mockTransport';
import { clientPrincipalId as pageClientPrincipalId } from './principal';
import type {
  CommandWithId,
  HostCapabilities,
  HostCommand,
  HostMode,
  HostPush,
  HostResponse,
  RemoteHostTarget,
  SequenceGap,
  TransportKind,
} from './protocol';
import { TARGET_NOT_CONFIGURED, type LiveRemoteTarget, type RemoteConnectionFactory, type RemoteHostConnection } from './remoteConnection';
import { isInShell } from './shell';

export type RequestedTransport = TransportKind | 'auto' | boolean;

export interface HostClientOptions {
  /** "auto" (default) picks live inside the shell and mock in a plain browser. */
  transport?: RequestedTransport;
  /** Asked of the shell when it starts the live host. */
  hostMock?: boolean;
  remoteTarget?: RemoteHostTarget;
  remoteConnection?: RemoteConnectionFactory;
  clientPrincipalId?: () => string;
  mockBackend?: () => Promise<MockBackendFactory>;
  mockClock?: MockClock;
  mockRandom?: () => number;
  /** The page address query the mock reads its test switches from. */
  pageSearch?: string;
}

export interface RequestOptions {
  idempotencyKey?: string;
}

/** The page the user sees, sent with input and picks so a changed page refuses them. */
export interface BrowserTarget {
  generation: number;
  pageId: string;
  documentRevision: number;
}

export type PushListener = (push: HostPush) => void;
export type SequenceGapHandler = (gap: SequenceGap) => void;

export { CLIENT_CLOSED };

export function chooseTransport(requested: RequestedTransport | undefined, inShell: boolean): TransportKind {
  if (requested === 'mock' || requested === true) return 'mock';
  if (requested === 'live' || requested === false) return 'live';
  if (requested === 'remote') return 'remote';
  return inShell ? 'live' : 'mock';
}

/**
 * The page's one client of the host. Every command resolves to exactly one response (failures
 * included: nothing throws across this object) and every push fans out to the subscribers in the
 * order the transport delivered it.
 */
export class HostClient {
  private readonly transport: TransportKind;
  private readonly hostMock: boolean;
  private readonly remoteTarget: RemoteHostTarget | undefined;
  private readonly principal: () => string;
  private mode: HostMode = 'sdk';
  private ready = false;
  private requestCounter = 0;
  private disposed = false;
  private pendingConnection: Promise<void> | null = null;
  private readonly listeners = new Set<PushListener>();
  private gapHandler: SequenceGapHandler | null = null;
  private readonly live: LiveTransport | null = null;
  private readonly mock: MockTransport | null = null;
  private readonly remoteFactory: RemoteConnectionFactory | undefined;
  private remote: RemoteHostConnection | null = null;
  private remoteLoad: Promise<RemoteHostConnection> | null = null;

  constructor(options: HostClientOptions = {}) {
    this.transport = chooseTransport(options.transport ?? 'auto', isInShell());
    this.hostMock = options.hostMock ?? false;
    this.remoteTarget = options.remoteTarget;
    this.principal = options.clientPrincipalId ?? pageClientPrincipalId;
    this.remoteFactory = options.remoteConnection;
    if (this.transport === 'live') {
      this.live = new LiveTransport({
        hostMock: this.hostMock,
        getMode: () => this.mode,
        setReady: (ready) => {
          this.ready = ready;
        },
        setMode: (mode) => {
          this.mode = mode;
        },
        emit: (push) => this.emit(push),
        request: (command) => this.request(command),
        clientPrincipalId: () => this.principal(),
        sequenceGapHandler: () => this.gapHandler,
      });
    } else if (this.transport === 'mock') {
      const mockOptions: ConstructorParameters<typeof MockTransport>[0] = {
        emit: (push) => this.emitKeepingView(push),
        getMode: () => this.mode,
      };
      if (options.mockBackend) mockOptions.loadFactory = options.mockBackend;
      if (options.mockClock) mockOptions.clock = options.mockClock;
      if (options.mockRandom) mockOptions.random = options.mockRandom;
      if (options.pageSearch !== undefined) mockOptions.pageSearch = options.pageSearch;
      this.mock = new MockTransport(mockOptions);
    }
  }

  // ---- lifecycle -------------------------------------------------------------------------

  connect(): Promise<void> {
    if (this.disposed) return Promise.reject(new Error(CLIENT_CLOSED));
    if (this.ready && this.transportUp()) {
      this.emit({ type: 'host/status', mode: this.mode, ready: true, mock: this.hostMock });
      return Promise.resolve();
    }
    if (this.pendingConnection) return this.pendingConnection;
    const attempt = this.startConnection().finally(() => {
      if (this.pendingConnection === attempt) this.pendingConnection = null;
    });
    this.pendingConnection = attempt;
    return attempt;
  }

  async dispose(): Promise<void> {
    if (this.disposed) return;
    this.disposed = true;
    this.live?.close();
    if (this.remote) {
      try {
        this.remote.close();
      } catch (error) {
        console.warn('[host] closing the remote connection failed', error);
      }
      this.remote = null;
    }
    if (this.transport === 'live') await this.live?.stopHostProcess();
    this.listeners.clear();
    this.gapHandler = null;
    this.mock?.clear();
    this.ready = false;
  }

  private transportUp(): boolean {
    if (this.transport === 'live') return this.live?.isListening() ?? false;
    if (this.transport === 'remote') return this.remote !== null;
    return false;
  }

  private async startConnection(): Promise<void> {
    switch (this.transport) {
      case 'mock':
        await this.mock?.load();
        this.ready = true;
        this.emit({ type: 'host/status', mode: this.mode, ready: true, mock: true });
        return;
      case 'remote':
        await (await this.ensureRemote()).connect();
        return;
      case 'live':
        await this.live?.start();
        return;
    }
  }

  /**
   * The remote connection, made on first use. The protocol client behind it is its own chunk,
   * fetched only by a page that has a remote target: the local and mock pages never load it.
   */
  private ensureRemote(): Promise<RemoteHostConnection> {
    if (this.remote) return Promise.resolve(this.remote);
    const target = this.remoteTarget;
    if (!target) return Promise.reject(new Error(TARGET_NOT_CONFIGURED));
    this.remoteLoad ??= (this.remoteFactory ? Promise.resolve(this.remoteFactory) : import('./remote/connection').then((m) => m.createRemoteConnection)).then(
      (factory) => {
        if (this.disposed) throw new Error(CLIENT_CLOSED);
        this.remote ??= factory(target, {
          emit: (push) => this.emit(push),
          setReady: (ready) => {
            this.ready = ready;
          },
          setMode: (mode) => {
            this.mode = mode;
          },
        });
        return this.remote;
      },
      (error: unknown) => {
        // A chunk that failed to arrive is fetched again by the next use.
        this.remoteLoad = null;
        throw error;
      },
    );
    return this.remoteLoad;
  }

  // ---- commands --------------------------------------------------------------------------

  async request<T = unknown>(command: HostCommand, options: RequestOptions = {}): Promise<HostResponse<T>> {
    const id = typeof command.id === 'string' && command.id ? command.id : `ui-${++this.requestCounter}`;
    const sent: CommandWithId = { ...command, id };
    const key = typeof options.idempotencyKey === 'string' ? options.idempotencyKey.trim() : '';
    const type = command.type;
    const phoneAccess = isPhoneAccessCommand(type);

    if (this.transport !== 'mock' && !phoneAccess && requiresIdempotencyKey(type) && !key) {
      return failedResponse(type, IDEMPOTENCY_KEY_REQUIRED, id, IDEMPOTENCY_KEY_REQUIRED) as HostResponse<T>;
    }
    if (phoneAccess && this.transport !== 'live') {
      return failedResponse(type, PHONE_ACCESS_ONLY_LOCAL, id) as HostResponse<T>;
    }
    if (this.disposed) return failedResponse(type, CLIENT_CLOSED, id) as HostResponse<T>;

    try {
      switch (this.transport) {
        case 'mock':
          return (await this.mock!.handle(sent)) as HostResponse<T>;
        case 'remote': {
          if (!this.supportsCommand(type)) {
            return failedResponse(type, `This Host does not expose ${type} to remote clients`, id) as HostResponse<T>;
          }
          const remoteOptions: { timeoutMs: number; idempotencyKey?: string } = {
            timeoutMs: commandTimeoutMs(type, 'remote'),
          };
          if (key) remoteOptions.idempotencyKey = key;
          return (await (await this.ensureRemote()).request(sent, remoteOptions)) as HostResponse<T>;
        }
        case 'live':
          return (await this.live!.request(sent, key || undefined)) as HostResponse<T>;
      }
    } catch (error) {
      return failedResponse(type, errorText(error), id) as HostResponse<T>;
    }
  }

  // ---- pushes ----------------------------------------------------------------------------

  subscribe(listener: PushListener): () => void {
    // A wrapper per subscription, so subscribing the same function twice gives two deliveries
    // and each unsubscribe removes only its own.
    const entry: PushListener = (push) => listener(push);
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  /** Calls every subscriber synchronously, in subscription order; one failing subscriber does not stop the rest. */
  emit(push: HostPush): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(push);
      } catch (error) {
        console.error('[host] push subscriber failed', push.type, error);
      }
    }
  }

  /** For transports whose pushes bypass the live filters: a status push updates the client first. */
  private emitKeepingView(push: HostPush): void {
    if (push.type === 'host/status') {
      this.ready = push.ready === true;
      this.mode = push.mode === 'rpc' ? 'rpc' : 'sdk';
    }
    this.emit(push);
  }

  registerSequenceGapHandler(handler: SequenceGapHandler | null): void {
    this.gapHandler = handler;
  }

  // ---- queries ---------------------------------------------------------------------------

  isReady(): boolean {
    return this.ready;
  }

  getMode(): HostMode {
    return this.mode;
  }

  isHostMock(): boolean {
    return this.hostMock;
  }

  getTransport(): TransportKind {
    return this.transport;
  }

  getRemoteTarget(): RemoteHostTarget | undefined {
    return this.remoteTarget;
  }

  getHostInstanceId(): string | null {
    if (this.transport === 'live') return this.live?.getHostInstanceId() ?? null;
    if (this.transport === 'remote') return this.remote?.hostInstanceId() ?? null;
    return null;
  }

  getRemoteCapabilities(): HostCapabilities | undefined {
    return this.transport === 'remote' ? this.remote?.capabilities() : undefined;
  }

  supportsCommand(type: string): boolean {
    if (this.transport !== 'remote') return true;
    const allowed = this.getRemoteCapabilities()?.allowedCommands;
    return !Array.isArray(allowed) || allowed.includes(type);
  }

  supportsForegroundAdmission(): boolean {
    if (this.transport !== 'remote') return true;
    return this.getRemoteCapabilities()?.foregroundRunAdmission === true;
  }

  /** The sessions to receive live pushes for; only a remote host is told (the connection keeps them until it says hello). */
  async updateSubscriptions(sessionIds: string[]): Promise<void> {
    if (this.transport !== 'remote' || this.disposed) return;
    await (await this.ensureRemote()).updateSubscriptions(sessionIds);
  }

  /** The remote connection for a target test to reuse; null on other transports or before it is made. */
  liveRemoteTarget(): LiveRemoteTarget | null {
    const remote = this.transport === 'remote' && !this.disposed ? this.remote : null;
    const target = remote?.presentedTarget();
    if (!remote || !target) return null;
    return {
      target,
      ready: remote.isOpen(),
      requestStatus: () => this.request({ type: 'host/status' }),
      hostInstanceId: () => remote.hostInstanceId(),
    };
  }

  /** Binary frames exist on remote connections only; elsewhere (or with no connection) nothing arrives. */
  subscribeBinary(listener: (bytes: Uint8Array) => void): () => void {
    if (this.transport !== 'remote' || this.disposed) return () => {};
    if (this.remote) return this.remote.subscribeBinary(listener);
    let stop: (() => void) | null = null;
    let cancelled = false;
    this.ensureRemote().then(
      (remote) => {
        if (!cancelled) stop = remote.subscribeBinary(listener);
      },
      (error: unknown) => console.warn('[host] binary frames unavailable', errorText(error)),
    );
    return () => {
      cancelled = true;
      stop?.();
    };
  }

  /** The live transport's push cursor, for the pieces that reconcile after a gap. */
  liveCursor(): { hostInstanceId: string | null; lastHostSeq: number } | null {
    return this.live ? { hostInstanceId: this.live.getHostInstanceId(), lastHostSeq: this.live.getLastHostSeq() } : null;
  }

  // ---- convenience commands --------------------------------------------------------------

  browserStart(leaseId?: string) {
    return this.request(compact({ type: 'browser/start', leaseId }));
  }

  browserNavigate(url: string) {
    return this.request({ type: 'browser/navigate', url });
  }

  browserPickAt(x: number, y: number, target?: BrowserTarget) {
    return this.request(compact({ type: 'browser/pick-at', x, y, target }));
  }

  browserCapture(sessionId?: string, quality?: number, fullPage?: boolean) {
    return this.request(compact({ type: 'browser/capture', sessionId, quality, fullPage: fullPage === true || undefined }));
  }

  browserScreenshot(path?: string) {
    return this.request(compact({ type: 'browser/screenshot', path }));
  }

  browserStop(leaseId?: string) {
    return this.request(compact({ type: 'browser/stop', leaseId }));
  }

  browserRestart() {
    return this.request({ type: 'browser/restart' });
  }

  browserReload() {
    return this.request({ type: 'browser/reload' });
  }

  browserInput(events: unknown[], target?: BrowserTarget) {
    return this.request(compact({ type: 'browser/input', events, target }));
  }

  browserResize(
    width: number,
    height: number,
    options: { leaseId?: string; mode?: string; origin?: unknown; claim?: boolean } = {},
  ) {
    return this.request(
      compact({
        type: 'browser/resize',
        width,
        height,
        leaseId: options.leaseId,
        mode: options.mode,
        origin: options.origin,
        claim: options.claim === true || undefined,
      }),
    );
  }

  sideChatOpen(sourceSessionId: string, options: { name?: string; sourceMessageId?: string; refs?: unknown[] } = {}) {
    return this.request(
      compact({
        type: 'side-chat/open',
        sourceSessionId,
        name: options.name || undefined,
        sourceMessageId: options.sourceMessageId || undefined,
        refs: options.refs && options.refs.length > 0 ? options.refs : undefined,
      }),
    );
  }

  sideChatList(sourceSessionId: string, includeArchived?: boolean) {
    return this.request(compact({ type: 'side-chat/list', sourceSessionId, includeArchived: includeArchived === true || undefined }));
  }

  sideChatSync(sideChatSessionId: string) {
    return this.request({ type: 'side-chat/sync', sideChatSessionId });
  }
}

/** Drops members whose value is undefined, so absent options never travel as explicit nulls. */
function compact(command: HostCommand): HostCommand {
  const out: HostCommand = { type: command.type };
  for (const [name, value] of Object.entries(command)) {
    if (value !== undefined) out[name] = value;
  }
  return out;
}
