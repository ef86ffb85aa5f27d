// One WebSocket to a remote host: the connect attempt and its timer, redials with back-off,
// the heartbeat, and the frame codec on every text message.
import { reconnectDelay } from './backoff';
import { REFUSAL_PREFIX } from './refusal';
import type { HostSocket, HostSocketFactory } from './socket';
import { decodeWireFrame, encodeWireFrame, type WireFrame } from './wireCodec';

export type SocketState =
  | { kind: 'idle' }
  | { kind: 'connecting' }
  | { kind: 'open' }
  | { kind: 'error'; reason: string }
  | { kind: 'closed'; reason?: string };

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

export interface TransportOptions {
  endpoint: string;
  socketFactory: HostSocketFactory;
  connectTimeoutMs?: number;
  reconnectMinMs?: number;
  reconnectMaxMs?: number;
  heartbeatMs?: number;
  /** How long a heartbeat may go unanswered. */
  heartbeatTimeoutMs?: number;
  autoReconnect?: boolean;
  reconnectBeforeHandshake?: boolean;
  clock?: Clock;
  random?: () => number;
}

/** Close codes by which a host refuses this client: redialing would only be refused again. */
export const REJECTION_CODES: ReadonlySet<number> = new Set([4002, 4003, 4004, 4009]);
export const PROTOCOL_ERROR_CLOSE = 4007;

export { isHostRefusal } from './refusal';
const HEARTBEAT_LIMIT_MS = 10_000;
const WAKE_HEARTBEAT_LIMIT_MS = 4_000;

export const TRANSPORT_CLOSED = 'Host client closed';
export const SOCKET_NOT_OPEN = 'Host WebSocket is not open';

type Hello = WireFrame & { type: 'host/hello' };

function randomBase36(random: () => number): string {
  return Math.floor(random() * 36 ** 8).toString(36);
}

export class HostWebSocketTransport {
  readonly endpoint: string;
  private readonly factory: HostSocketFactory;
  private readonly connectTimeoutMs: number;
  private readonly reconnectMinMs: number;
  private readonly reconnectMaxMs: number;
  private readonly heartbeatMs: number;
  private readonly heartbeatTimeoutMs: number;
  private readonly autoReconnect: boolean;
  private readonly reconnectBeforeHandshake: boolean;
  private readonly clock: Clock;
  private readonly random: () => number;

  private socket: HostSocket | null = null;
  private state: SocketState = { kind: 'idle' };
  private hello: Hello | null = null;
  private handshakeError: string | null = null;
  private attempt: { promise: Promise<Hello>; resolve(hello: Hello): void; reject(error: Error): void; timer: unknown } | null = null;
  private reconnects = 0;
  private reconnectTimer: unknown = null;
  private heartbeatTimer: unknown = null;
  private lastTick = 0;
  private outstanding: { id: string; timer: unknown } | null = null;
  private disposed = false;
  private lastSeq = 0;
  private helloFactory: (lastSeq: number) => Record<string, unknown> & { type: 'client/hello' } = (lastSeq) => ({ type: 'client/hello', protocolVersion: 1, lastSeq } as never);
  private readonly messageListeners = new Set<(frame: WireFrame) => void>();
  private readonly binaryListeners = new Set<(bytes: Uint8Array) => void>();
  private readonly stateListeners = new Set<(state: SocketState) => void>();

  constructor(options: TransportOptions) {
    const endpoint = options.endpoint.trim();
    if (!endpoint) throw new Error('Host endpoint cannot be empty');
    const connectTimeoutMs = options.connectTimeoutMs ?? 10_000;
    const reconnectMinMs = options.reconnectMinMs ?? 500;
    const reconnectMaxMs = options.reconnectMaxMs ?? 10_000;
    const heartbeatMs = options.heartbeatMs ?? 30_000;
    if (!(connectTimeoutMs > 0)) throw new Error('Host connect timeout must be greater than zero');
    if (!(reconnectMinMs > 0)) throw new Error('Host reconnect minimum delay must be greater than zero');
    if (!(reconnectMaxMs > 0)) throw new Error('Host reconnect maximum delay must be greater than zero');
    if (reconnectMaxMs < reconnectMinMs) throw new Error('Host reconnect maximum delay must not be less than its minimum delay');
    if (!(heartbeatMs > 0)) throw new Error('Host heartbeat interval must be greater than zero');
    this.endpoint = endpoint;
    this.factory = options.socketFactory;
    this.connectTimeoutMs = connectTimeoutMs;
    this.reconnectMinMs = reconnectMinMs;
    this.reconnectMaxMs = reconnectMaxMs;
    this.heartbeatMs = heartbeatMs;
    this.heartbeatTimeoutMs = options.heartbeatTimeoutMs ?? HEARTBEAT_LIMIT_MS;
    this.autoReconnect = options.autoReconnect ?? true;
    this.reconnectBeforeHandshake = options.reconnectBeforeHandshake ?? true;
    this.clock = options.clock ?? systemClock;
    this.random = options.random ?? Math.random;
  }

  // ---- public face ------------------------------------------------------------------------

  connect(): Promise<Hello> {
    if (this.disposed) return Promise.reject(new Error(TRANSPORT_CLOSED));
    if (this.state.kind === 'open' && this.hello) return Promise.resolve(this.hello);
    if (this.attempt) return this.attempt.promise;
    if (this.socket) return Promise.reject(new Error('Host WebSocket is already connecting'));
    this.reconnects = 0;
    this.cancelReconnect();
    let resolve!: (hello: Hello) => void;
    let reject!: (error: Error) => void;
    const promise = new Promise<Hello>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const timer = this.clock.setTimeout(() => this.attemptTimedOut(), this.connectTimeoutMs);
    this.attempt = { promise, resolve, reject, timer };
    this.dial();
    return promise;
  }

  send(frame: { type: string; [field: string]: unknown }): void {
    if (!this.socket || this.state.kind !== 'open') throw new Error(SOCKET_NOT_OPEN);
    this.socket.send(encodeWireFrame(frame));
  }

  close(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.cancelReconnect();
    this.stopHeartbeat();
    const socket = this.socket;
    this.socket = null;
    this.hello = null;
    try {
      socket?.close(1000, TRANSPORT_CLOSED);
    } catch {
      // Closing is best effort; the socket is forgotten either way.
    }
    this.settleAttempt(new Error(TRANSPORT_CLOSED));
    this.publish({ kind: 'closed', reason: TRANSPORT_CLOSED });
    this.messageListeners.clear();
    this.binaryListeners.clear();
  }

  /** The page became active again: redial now instead of waiting, or check the socket is alive. */
  wake(): void {
    if (this.disposed) return;
    if (!this.socket && this.reconnectTimer !== null) {
      this.cancelReconnect();
      this.dial();
      return;
    }
    if (this.socket && this.hello) this.sendHeartbeat(WAKE_HEARTBEAT_LIMIT_MS);
  }

  setLastSeq(seq: number): void {
    this.lastSeq = seq;
  }

  setHelloFactory(factory: (lastSeq: number) => Record<string, unknown> & { type: 'client/hello' }): void {
    this.helloFactory = factory;
  }

  getState(): SocketState {
    return this.state;
  }

  getHello(): Hello | null {
    return this.hello;
  }

  onMessage(listener: (frame: WireFrame) => void): () => void {
    this.messageListeners.add(listener);
    return () => this.messageListeners.delete(listener);
  }

  onBinary(listener: (bytes: Uint8Array) => void): () => void {
    this.binaryListeners.add(listener);
    return () => this.binaryListeners.delete(listener);
  }

  onState(listener: (state: SocketState) => void): () => void {
    this.stateListeners.add(listener);
    return () => this.stateListeners.delete(listener);
  }

  // ---- socket life ------------------------------------------------------------------------

  private publish(state: SocketState): void {
    this.state = state;
    for (const listener of [...this.stateListeners]) listener(state);
  }

  private dial(): void {
    this.publish({ kind: 'connecting' });
    this.handshakeError = null;
    let socket: HostSocket | null = null;
    const mine = () => socket !== null && this.socket === socket;
    try {
      socket = this.factory(this.endpoint, {
        open: () => mine() && this.opened(),
        text: (data) => mine() && this.received(data),
        binary: (bytes) => mine() && this.receivedBinary(bytes),
        close: (code, reason) => {
          if (!mine()) return;
          this.socket = null;
          this.closed(code, reason);
        },
        error: (message) => mine() && this.fail(message),
      });
    } catch (error) {
      this.publish({ kind: 'error', reason: (error as Error).message });
      this.closed(1006, (error as Error).message);
      return;
    }
    this.socket = socket;
  }

  private opened(): void {
    this.publish({ kind: 'open' });
    try {
      this.send(this.helloFactory(this.lastSeq));
    } catch {
      this.fail('Unable to send Host hello');
    }
  }

  private received(data: string): void {
    this.clearOutstanding();
    let frame: WireFrame;
    try {
      frame = decodeWireFrame(data);
    } catch (error) {
      this.fail((error as Error).message);
      return;
    }
    if (frame.type === 'host/hello') {
      this.hello = frame as Hello;
      this.reconnects = 0;
      this.startHeartbeat();
      if (this.attempt) {
        const { resolve, timer } = this.attempt;
        this.clock.clearTimeout(timer);
        this.attempt = null;
        resolve(this.hello);
      }
    } else if (frame.type === 'error' && !this.hello && frame.requestId === undefined) {
      this.handshakeError = typeof frame.message === 'string' ? frame.message : null;
    }
    if (frame.type === 'response' && typeof frame.requestId === 'string' && frame.requestId.startsWith('heartbeat-')) return;
    for (const listener of [...this.messageListeners]) listener(frame);
  }

  private receivedBinary(bytes: Uint8Array): void {
    this.clearOutstanding();
    for (const listener of [...this.binaryListeners]) listener(bytes);
  }

  /** A socket error or a frame that breaks the protocol: report it and drop the socket. */
  private fail(message: string): void {
    const socket = this.socket;
    if (!socket) return;
    const wasOpen = this.state.kind === 'open';
    this.publish({ kind: 'error', reason: message });
    this.socket = null;
    // A socket that never opened was not closed by this side: it simply failed.
    let code = wasOpen ? PROTOCOL_ERROR_CLOSE : 1006;
    try {
      socket.close(PROTOCOL_ERROR_CLOSE, message.slice(0, 120));
    } catch {
      code = 1006;
    }
    this.closed(code, message);
  }

  private closed(code: number, reason: string): void {
    const hadHello = this.hello !== null;
    this.hello = null;
    this.stopHeartbeat();
    if (this.disposed) return;
    if (REJECTION_CODES.has(code)) {
      const text = `${REFUSAL_PREFIX}${code}): ${reason}`;
      this.publish({ kind: 'error', reason: text });
      this.settleAttempt(new Error(text));
      return;
    }
    const text = reason || this.handshakeError || `WebSocket closed (${code})`;
    this.publish({ kind: 'closed', reason: text });
    if (this.autoReconnect && (hadHello || this.reconnectBeforeHandshake)) {
      this.scheduleReconnect();
      return;
    }
    this.settleAttempt(new Error(`Host WebSocket closed before handshake (${code}): ${reason || text}`));
  }

  private attemptTimedOut(): void {
    if (!this.attempt) return;
    const text = `Timed out connecting to Host at ${this.endpoint}`;
    this.attempt.timer = null;
    this.settleAttempt(new Error(text));
    // A socket still waiting for its hello is given up; redials carry on if they are allowed.
    if (this.socket && !this.hello) this.fail(text);
  }

  private settleAttempt(error: Error): void {
    if (!this.attempt) return;
    const { reject, timer } = this.attempt;
    if (timer !== null) this.clock.clearTimeout(timer);
    this.attempt = null;
    reject(error);
  }

  private scheduleReconnect(): void {
    this.cancelReconnect();
    const delay = reconnectDelay(this.reconnects, this.reconnectMinMs, this.reconnectMaxMs, this.random);
    this.reconnects += 1;
    this.reconnectTimer = this.clock.setTimeout(() => {
      this.reconnectTimer = null;
      if (!this.disposed) this.dial();
    }, delay);
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer !== null) this.clock.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  // ---- heartbeat --------------------------------------------------------------------------

  private startHeartbeat(): void {
    this.stopHeartbeat();
    this.lastTick = this.clock.now();
    this.heartbeatTimer = this.clock.setInterval(() => this.tick(), this.heartbeatMs);
  }

  private stopHeartbeat(): void {
    if (this.heartbeatTimer !== null) this.clock.clearInterval(this.heartbeatTimer);
    this.heartbeatTimer = null;
    this.clearOutstanding();
  }

  private tick(): void {
    const now = this.clock.now();
    // A tick long overdue means the page was suspended: the old heartbeat proves nothing.
    if (now - this.lastTick > 2 * this.heartbeatMs + HEARTBEAT_LIMIT_MS) this.clearOutstanding();
    this.lastTick = now;
    if (!this.outstanding) this.sendHeartbeat(this.heartbeatTimeoutMs);
  }

  private sendHeartbeat(limitMs: number): void {
    this.clearOutstanding();
    const id = `heartbeat-${this.clock.now().toString(36)}-${randomBase36(this.random)}`;
    try {
      this.send({ type: 'command', requestId: id, command: { type: 'host/ping', id } });
    } catch {
      this.fail('Host heartbeat timed out');
      return;
    }
    this.outstanding = { id, timer: this.clock.setTimeout(() => this.fail('Host heartbeat timed out'), limitMs) };
  }

  private clearOutstanding(): void {
    if (this.outstanding) this.clock.clearTimeout(this.outstanding.timer);
    this.outstanding = null;
  }
}
