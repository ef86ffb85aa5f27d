// The remote host protocol client: hello and admission, requests matched by request id, and the
// ordered push stream with its cursor (buffering, replay, snapshot, hydration).
import { IDEMPOTENCY_KEY_REQUIRED, requiresIdempotencyKey } from '../commandRules';
import { failedResponse } from '../errorText';
import type { HostCapabilities, HostCommand, HostPush, HostResponse } from '../protocol';
import { parsePushBatch } from '../pushBatch';
import { readCursor, writeCursor, type CursorStorage } from './cursorStore';
import { HostWebSocketTransport, type SocketState, type TransportOptions } from './transport';
import type { WireFrame } from './wireCodec';

export type ClientState =
  | { kind: 'idle' }
  | { kind: 'connecting' }
  | { kind: 'ready' }
  | { kind: 'resync-required'; expectedSeq: number; receivedSeq: number }
  | { kind: 'error'; reason: string }
  | { kind: 'disconnected'; reason?: string };

export interface DeviceCredential {
  deviceId: string;
  deviceSecret: string;
}

export interface HostHello extends WireFrame {
  type: 'host/hello';
  hostInstanceId: string;
  currentSeq: number;
  capabilities?: HostCapabilities & { boundedReplay?: boolean };
  authenticated?: boolean;
  deviceId?: string;
  deviceSecret?: string;
}

export interface RemoteClientOptions extends Omit<TransportOptions, 'endpoint'> {
  endpoint: string;
  clientId: string;
  authToken?: string;
  pairingToken?: string;
  deviceCredential?: DeviceCredential;
  deviceName?: string;
  requestTimeoutMs?: number;
  storage?: CursorStorage;
  /** Called when the host issues this client a device credential. */
  onDeviceCredential?(credential: DeviceCredential): void;
}

/** A request the host answered with an "error" frame. */
export class HostRequestError extends Error {
  constructor(
    message: string,
    readonly code?: string,
  ) {
    super(message);
    this.name = 'HostRequestError';
  }
}

export const CLIENT_HAS_BEEN_CLOSED = 'Host client has been closed';
export const CONNECTION_CLOSED = 'Host connection closed';
const BUFFER_LIMIT = 256;
const MAX_SUBSCRIPTIONS = 8;

export const CLIENT_CAPABILITIES = {
  pushBatching: true,
  cursorBatches: true,
  boundedReplay: true,
  hydration: false,
  liveSubscriptions: true,
  browserFrameBinary: true,
} as const;

type PushFrame = { seq: number; eventId: string; push: HostPush };
type Pending = { resolve(value: unknown): void; reject(error: Error): void; timer: unknown };

/** Non-empty ids of at most 256 characters, each once, at most eight. */
function normaliseSubscriptions(sessionIds: readonly string[]): string[] {
  return [...new Set(sessionIds.filter((id) => typeof id === 'string' && id.length > 0 && id.length <= 256))].slice(0, MAX_SUBSCRIPTIONS);
}

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}

function uuid(): string {
  return crypto.randomUUID();
}

export class RemoteHostClient {
  readonly endpoint: string;
  private readonly transport: HostWebSocketTransport;
  private readonly clientId: string;
  private readonly requestTimeoutMs: number;
  private readonly storage: CursorStorage;
  private readonly clock;
  private authToken: string | undefined;
  private pairingToken: string | undefined;
  private deviceCredential: DeviceCredential | undefined;
  private readonly deviceName: string | undefined;
  private readonly onDeviceCredential: ((credential: DeviceCredential) => void) | undefined;

  private state: ClientState = { kind: 'idle' };
  private closed = false;
  private hello: HostHello | null = null;
  private lastSeq: number;
  private hostInstanceId: string | null;
  private readonly buffer = new Map<number, PushFrame>();
  private replayId: string | null = null;
  private readyTimer: unknown = null;
  private readonly pending = new Map<string, Pending>();
  private subscriptions: string[] = [];
  /** The set the last hello carried; a change made while the hello was on its way is sent after. */
  private subscriptionsInHello: string[] = [];
  private revision = 0;

  private readonly stateListeners = new Set<(state: ClientState) => void>();
  private readonly pushListeners = new Set<(push: HostPush, frame: PushFrame) => void>();
  private readonly batchListeners = new Set<(batch: WireFrame) => void>();
  private readonly snapshotListeners = new Set<(snapshot: WireFrame) => void>();
  private readonly hydrationListeners = new Set<(hydration: WireFrame) => void>();
  private readonly toolRequestListeners = new Set<(request: WireFrame) => void>();
  private readonly toolCancelListeners = new Set<(cancel: WireFrame) => void>();

  constructor(options: RemoteClientOptions) {
    if (!options.clientId?.trim()) throw new Error('Host client ID cannot be empty');
    const timeout = options.requestTimeoutMs ?? 30_000;
    if (!(timeout > 0)) throw new Error('Host request timeout must be greater than zero');
    const keys = [options.authToken, options.pairingToken, options.deviceCredential].filter((key) => key !== undefined);
    if (keys.length > 1) throw new Error('Host client must present exactly one admission key');
    const credential = options.deviceCredential;
    if (credential && (!credential.deviceId?.trim() || !credential.deviceSecret?.trim())) throw new Error('Host client device credential is invalid');
    this.transport = new HostWebSocketTransport(options);
    this.endpoint = this.transport.endpoint;
    this.clientId = options.clientId;
    this.requestTimeoutMs = timeout;
    this.storage = options.storage;
    this.clock = options.clock ?? { setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms) as unknown, clearTimeout: (h: unknown) => clearTimeout(h as number) };
    this.authToken = options.authToken;
    this.pairingToken = options.pairingToken;
    this.deviceCredential = credential;
    this.deviceName = options.deviceName;
    this.onDeviceCredential = options.onDeviceCredential;
    const cursor = readCursor(this.storage, this.endpoint);
    this.lastSeq = cursor.throughSeq;
    this.hostInstanceId = cursor.hostInstanceId ?? null;
    this.transport.setLastSeq(this.lastSeq);
    this.transport.setHelloFactory(() => this.makeHello());
    this.transport.onMessage((frame) => this.received(frame));
    this.transport.onState((state) => this.socketState(state));
  }

  // ---- lifecycle --------------------------------------------------------------------------

  async connect(): Promise<HostHello> {
    this.ensureOpen();
    if (this.state.kind === 'idle' || this.state.kind === 'disconnected' || this.state.kind === 'error') this.setState({ kind: 'connecting' });
    return (await this.transport.connect()) as HostHello;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    if (this.readyTimer !== null) this.clock.clearTimeout(this.readyTimer);
    this.rejectAll('Host client closed');
    this.transport.close();
    this.setState({ kind: 'disconnected', reason: 'Host client closed' });
    this.pushListeners.clear();
    this.batchListeners.clear();
    this.snapshotListeners.clear();
    this.hydrationListeners.clear();
    this.toolRequestListeners.clear();
    this.toolCancelListeners.clear();
  }

  wake(): void {
    if (!this.closed) this.transport.wake();
  }

  // ---- requests ---------------------------------------------------------------------------

  supportsCommand(type: string): boolean {
    const allowed = this.hello?.capabilities?.allowedCommands;
    return !Array.isArray(allowed) || allowed.includes(type);
  }

  async request(command: HostCommand, options: { timeoutMs?: number; idempotencyKey?: string } = {}): Promise<HostResponse> {
    this.ensureOpen();
    const type = command.type;
    if (!this.supportsCommand(type)) return failedResponse(type, `This Host does not expose ${type} to remote clients`, command.id);
    const requestId = `request-${uuid()}`;
    const sent: HostCommand = { ...command, id: typeof command.id === 'string' && command.id ? command.id : requestId };
    const key = options.idempotencyKey?.trim();
    if (requiresIdempotencyKey(type) && !key) return failedResponse(type, IDEMPOTENCY_KEY_REQUIRED, sent.id, IDEMPOTENCY_KEY_REQUIRED);
    const timeoutMs = options.timeoutMs && options.timeoutMs > 0 ? options.timeoutMs : this.requestTimeoutMs;
    return (await this.exchange(
      requestId,
      { type: 'command', requestId, command: sent, ...(key ? { idempotencyKey: key } : {}) },
      timeoutMs,
      `Host request timed out: ${type}`,
      `Unable to send Host request: ${type}`,
    )) as HostResponse;
  }

  /**
   * Sets the sessions whose pushes this client watches. On a socket the host has greeted the
   * update is sent now; otherwise it waits for the next hello, which carries the current set.
   */
  async updateSubscriptions(sessionIds: string[]): Promise<void> {
    this.ensureOpen();
    this.subscriptions = normaliseSubscriptions(sessionIds);
    if (!this.transport.getHello()) return;
    await this.sendSubscriptions();
  }

  private async sendSubscriptions(): Promise<void> {
    const ids = this.subscriptions;
    this.revision += 1;
    const requestId = `sub-${uuid()}`;
    await this.exchange(
      requestId,
      { type: 'client/subscriptions', requestId, revision: this.revision, subscriptions: { sessionIds: ids } },
      this.requestTimeoutMs,
      'Host subscription update timed out',
      'Unable to send Host subscription update',
    );
  }

  private exchange(requestId: string, frame: { type: string; [field: string]: unknown }, timeoutMs: number, timeoutText: string, sendText: string): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const timer = this.clock.setTimeout(() => {
        this.pending.delete(requestId);
        reject(new Error(timeoutText));
      }, timeoutMs);
      this.pending.set(requestId, { resolve, reject, timer });
      try {
        this.transport.send(frame);
      } catch {
        this.clock.clearTimeout(timer);
        this.pending.delete(requestId);
        reject(new Error(sendText));
      }
    });
  }

  private settle(requestId: string, outcome: { value: unknown } | { error: Error }): void {
    const entry = this.pending.get(requestId);
    if (!entry) return;
    this.pending.delete(requestId);
    this.clock.clearTimeout(entry.timer);
    if ('error' in outcome) entry.reject(outcome.error);
    else entry.resolve(outcome.value);
  }

  private rejectAll(reason: string): void {
    for (const id of [...this.pending.keys()]) this.settle(id, { error: new Error(reason) });
  }

  // ---- queries ----------------------------------------------------------------------------

  getState(): ClientState {
    return this.state;
  }

  getHostHello(): HostHello | null {
    return this.hello;
  }

  /** Whether the socket there is now has been greeted by the host (not while a redial is under way). */
  isGreeted(): boolean {
    return this.transport.getHello() !== null;
  }

  getClientId(): string {
    return this.clientId;
  }

  getLastSeq(): number {
    return this.lastSeq;
  }

  getCursor(): { throughSeq: number; hostInstanceId: string | null } {
    return { throughSeq: this.lastSeq, hostInstanceId: this.hostInstanceId };
  }

  // ---- subscriptions ----------------------------------------------------------------------

  onState(listener: (state: ClientState) => void): () => void {
    this.stateListeners.add(listener);
    listener(this.state);
    return () => this.stateListeners.delete(listener);
  }

  onPush(listener: (push: HostPush, frame: PushFrame) => void): () => void {
    this.pushListeners.add(listener);
    return () => this.pushListeners.delete(listener);
  }

  onBatch(listener: (batch: WireFrame) => void): () => void {
    this.batchListeners.add(listener);
    return () => this.batchListeners.delete(listener);
  }

  onSnapshot(listener: (snapshot: WireFrame) => void): () => void {
    this.snapshotListeners.add(listener);
    return () => this.snapshotListeners.delete(listener);
  }

  onHydration(listener: (hydration: WireFrame) => void): () => void {
    this.hydrationListeners.add(listener);
    return () => this.hydrationListeners.delete(listener);
  }

  onBinary(listener: (bytes: Uint8Array) => void): () => void {
    return this.transport.onBinary(listener);
  }

  /** Tool calls the host offers this client (checked frames); this page announces no tools. */
  onClientToolRequest(listener: (request: WireFrame) => void): () => void {
    this.toolRequestListeners.add(listener);
    return () => this.toolRequestListeners.delete(listener);
  }

  onClientToolCancel(listener: (cancel: WireFrame) => void): () => void {
    this.toolCancelListeners.add(listener);
    return () => this.toolCancelListeners.delete(listener);
  }

  // ---- inbound ----------------------------------------------------------------------------

  private ensureOpen(): void {
    if (this.closed) throw new Error(CLIENT_HAS_BEEN_CLOSED);
  }

  private setState(state: ClientState): void {
    this.state = state;
    for (const listener of [...this.stateListeners]) listener(state);
  }

  private makeHello(): { type: 'client/hello'; [field: string]: unknown } {
    const hello: { type: 'client/hello'; [field: string]: unknown } = {
      type: 'client/hello',
      protocolVersion: 1,
      clientType: 'desktop',
      clientVersion: '0.0.0',
      clientId: this.clientId,
      lastSeq: this.lastSeq,
      capabilities: CLIENT_CAPABILITIES,
    };
    if (this.hostInstanceId) hello.lastHostInstanceId = this.hostInstanceId;
    this.subscriptionsInHello = this.subscriptions;
    if (this.subscriptions.length > 0) hello.subscriptions = { sessionIds: this.subscriptions };
    if (this.deviceName) hello.deviceName = this.deviceName;
    if (this.pairingToken) hello.pairingToken = this.pairingToken;
    if (this.deviceCredential) hello.deviceCredential = this.deviceCredential;
    if (this.authToken && !this.pairingToken && !this.deviceCredential) hello.authToken = this.authToken;
    return hello;
  }

  private socketState(state: SocketState): void {
    if (this.closed) return;
    if (state.kind === 'connecting' && this.state.kind !== 'connecting') this.setState({ kind: 'connecting' });
    else if (state.kind === 'closed' || state.kind === 'error') {
      const reason = state.reason ?? CONNECTION_CLOSED;
      this.rejectAll(reason || CONNECTION_CLOSED);
      this.replayId = null;
      this.setState(state.kind === 'error' ? { kind: 'error', reason } : { kind: 'disconnected', reason });
    }
  }

  /** After each hello the host should bring the client to ready itself; if not, ask. */
  private armReadiness(): void {
    if (this.readyTimer !== null) this.clock.clearTimeout(this.readyTimer);
    this.readyTimer = this.clock.setTimeout(() => {
      this.readyTimer = null;
      if (this.state.kind !== 'ready' && this.state.kind !== 'error' && !this.closed) this.requestReplay();
    }, this.requestTimeoutMs);
  }

  private received(frame: WireFrame): void {
    if (this.closed) return;
    switch (frame.type) {
      case 'host/hello':
        return this.helloReceived(frame as HostHello);
      case 'response':
        return this.settle(frame.requestId as string, { value: frame.response });
      case 'subscriptions/applied':
        return this.settle(frame.requestId as string, { value: frame });
      case 'error':
        return this.errorReceived(frame);
      case 'push':
        return this.pushReceived(frame as unknown as PushFrame);
      case 'push/batch':
        return this.batchReceived(frame);
      case 'replay/done':
        return this.replayDone(frame);
      case 'snapshot':
        return this.snapshotReceived(frame);
      case 'hydration':
        return this.hydrationReceived(frame);
      case 'client-tool/request':
        for (const listener of [...this.toolRequestListeners]) listener(frame);
        return;
      case 'client-tool/cancel':
        for (const listener of [...this.toolCancelListeners]) listener(frame);
        return;
      default:
      // Other client-tool frames travel from client to host.
    }
  }

  private helloReceived(hello: HostHello): void {
    if (typeof hello.deviceId === 'string' && hello.deviceId && typeof hello.deviceSecret === 'string' && hello.deviceSecret) {
      this.deviceCredential = { deviceId: hello.deviceId, deviceSecret: hello.deviceSecret };
      this.authToken = undefined;
      this.pairingToken = undefined;
      this.onDeviceCredential?.(this.deviceCredential);
    }
    const instance = typeof hello.hostInstanceId === 'string' ? hello.hostInstanceId : null;
    const changed = instance !== null && this.hostInstanceId !== null && instance !== this.hostInstanceId;
    if (changed) {
      this.lastSeq = 0;
      this.buffer.clear();
    }
    if (typeof hello.currentSeq === 'number' && hello.currentSeq < this.lastSeq) this.lastSeq = hello.currentSeq;
    if (instance) this.hostInstanceId = instance;
    this.hello = hello;
    this.persist();
    if (this.state.kind !== 'ready') this.setState({ kind: 'connecting' });
    if (changed && hello.capabilities?.boundedReplay !== true) this.requestReplay();
    // A redial's hello counts as much as the first: a host that says nothing more still gets asked.
    this.armReadiness();
    if (!sameIds(this.subscriptions, this.subscriptionsInHello)) {
      this.sendSubscriptions().catch((error: unknown) => console.warn('[host] Failed to update live Chat pane subscriptions.', error instanceof Error ? error.message : String(error)));
    }
  }

  private errorReceived(frame: WireFrame): void {
    const message = typeof frame.message === 'string' ? frame.message : 'Host error';
    const requestId = typeof frame.requestId === 'string' ? frame.requestId : null;
    if (requestId) {
      if (requestId === this.replayId) this.replayId = null;
      this.settle(requestId, { error: new HostRequestError(message, typeof frame.code === 'string' ? frame.code : undefined) });
      return;
    }
    if (!this.hello) this.setState({ kind: 'error', reason: message });
  }

  /** Applies one push in order; a subscriber that throws stops the stream without moving the cursor. */
  private apply(frame: PushFrame): boolean {
    const push = normalisePush(frame.push);
    try {
      for (const listener of [...this.pushListeners]) listener(push, frame);
    } catch (error) {
      this.setState({ kind: 'error', reason: error instanceof Error ? error.message : String(error) });
      return false;
    }
    this.lastSeq = frame.seq;
    return true;
  }

  private pushReceived(frame: PushFrame): void {
    if (frame.seq <= this.lastSeq) return;
    if (frame.seq > this.lastSeq + 1) {
      if (this.buffer.size >= BUFFER_LIMIT) this.buffer.clear();
      else this.buffer.set(frame.seq, frame);
      this.setState({ kind: 'resync-required', expectedSeq: this.lastSeq + 1, receivedSeq: frame.seq });
      this.requestReplay();
      return;
    }
    if (!this.apply(frame)) return;
    this.drainBuffer();
    this.persist();
    if (this.state.kind === 'resync-required' && this.buffer.size === 0) this.setState({ kind: 'ready' });
  }

  private drainBuffer(): void {
    for (;;) {
      const next = this.buffer.get(this.lastSeq + 1);
      if (!next) break;
      this.buffer.delete(next.seq);
      if (!this.apply(next)) return;
    }
    for (const seq of [...this.buffer.keys()]) if (seq <= this.lastSeq) this.buffer.delete(seq);
  }

  private batchReceived(frame: WireFrame): void {
    if (this.hello && frame.hostInstanceId !== this.hello.hostInstanceId) {
      this.setState({ kind: 'resync-required', expectedSeq: 0, receivedSeq: frame.afterSeq as number });
      return;
    }
    const batch = parsePushBatch(frame);
    if (!batch) {
      this.setState({ kind: 'error', reason: 'Invalid Host push batch' });
      return;
    }
    if (batch.throughSeq <= this.lastSeq) return;
    if (batch.afterSeq !== this.lastSeq) {
      this.setState({ kind: 'resync-required', expectedSeq: this.lastSeq, receivedSeq: batch.afterSeq });
      this.requestReplay();
      return;
    }
    try {
      for (const listener of [...this.batchListeners]) listener(frame);
      for (const item of batch.items) {
        const push = normalisePush(item.push);
        for (const listener of [...this.pushListeners]) listener(push, item);
      }
    } catch (error) {
      this.setState({ kind: 'error', reason: error instanceof Error ? error.message : String(error) });
      return;
    }
    this.lastSeq = batch.throughSeq;
    this.hostInstanceId = batch.hostInstanceId;
    for (const seq of [...this.buffer.keys()]) if (seq <= this.lastSeq) this.buffer.delete(seq);
    this.drainBuffer();
    this.persist();
  }

  requestReplay(): void {
    if (this.closed || this.replayId) return;
    const requestId = `replay-${uuid()}`;
    try {
      this.transport.send({ type: 'replay', requestId, sinceSeq: this.lastSeq });
      this.replayId = requestId;
    } catch {
      this.setState({ kind: 'error', reason: 'Unable to request Host replay' });
    }
  }

  private replayDone(frame: WireFrame): void {
    if (frame.requestId === this.replayId) this.replayId = null;
    const current = frame.currentSeq;
    if (typeof current === 'number' && Number.isSafeInteger(current) && current > this.lastSeq) {
      this.lastSeq = current;
      for (const seq of [...this.buffer.keys()]) if (seq <= current) this.buffer.delete(seq);
    }
    this.drainBuffer();
    this.persist();
    if (this.buffer.size === 0) {
      this.setState({ kind: 'ready' });
      return;
    }
    const lowest = Math.min(...this.buffer.keys());
    this.setState({ kind: 'resync-required', expectedSeq: this.lastSeq + 1, receivedSeq: lowest });
    if (frame.complete !== true) this.requestReplay();
  }

  private snapshotReceived(frame: WireFrame): void {
    try {
      for (const listener of [...this.snapshotListeners]) listener(frame);
    } catch {
      this.setState({ kind: 'error', reason: 'Host snapshot failed' });
      return;
    }
    const status = frame.status as { hostInstanceId?: unknown } | undefined;
    if (typeof status?.hostInstanceId === 'string') this.hostInstanceId = status.hostInstanceId;
    if (typeof frame.currentSeq === 'number') this.lastSeq = frame.currentSeq;
    this.buffer.clear();
    this.replayId = null;
    this.persist();
    this.setState({ kind: 'ready' });
  }

  private hydrationReceived(frame: WireFrame): void {
    const snapshot = frame.snapshot as { hostInstanceId: string; snapshotSeq: number };
    try {
      for (const listener of [...this.hydrationListeners]) listener(frame);
    } catch {
      this.setState({ kind: 'error', reason: 'Host hydration failed' });
      return;
    }
    this.hostInstanceId = snapshot.hostInstanceId;
    this.lastSeq = snapshot.snapshotSeq;
    this.buffer.clear();
    this.persist();
    this.setState({ kind: 'ready' });
  }

  private persist(): void {
    this.transport.setLastSeq(this.lastSeq);
    writeCursor(this.storage, this.endpoint, this.hostInstanceId ? { throughSeq: this.lastSeq, hostInstanceId: this.hostInstanceId } : { throughSeq: this.lastSeq });
  }
}

/** Error run events always carry a failure record, so the store can show one. */
function normalisePush(push: HostPush): HostPush {
  if (push.type !== 'run/error' && push.type !== 'error') return push;
  if (push.failure && typeof push.failure === 'object') return push;
  const message = typeof push.error === 'string' ? push.error : typeof push.message === 'string' ? push.message : 'Run failed';
  return { ...push, failure: { message } };
}
