// The shell's native WebSocket client behind the transport's socket interface: commands
// `websocket_connect` / `websocket_send` / `websocket_disconnect`, traffic as "websocket-message".
import { shellInvoke, shellListen } from '../shell';
import type { HostSocket, HostSocketEvents, HostSocketFactory } from './socket';

export const NATIVE_CONNECT_TIMEOUT_MS = 15_000;

export interface NativeMessage {
  id: number;
  type: 'text' | 'binary' | 'close' | 'error';
  data?: unknown;
  code?: number;
  reason?: string;
  error?: string;
}

export interface NativeBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

const defaultBridge: NativeBridge = { invoke: shellInvoke, listen: shellListen };

/** Binary data arrives as base64 text (or, from an older shell, as an array of numbers). */
export function nativeBytes(data: unknown): Uint8Array {
  if (typeof data === 'string') {
    const raw = atob(data);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  return Uint8Array.from(Array.isArray(data) ? (data as number[]) : []);
}

/** At most this many messages wait for a connection whose id the page does not know yet. */
export const EARLY_MESSAGE_LIMIT = 1024;

/**
 * Traffic for a connection whose id the page does not know yet (its connect answer is still on
 * its way) waits here for the binding. The shell numbers connections upwards and the page
 * connects one at a time, so a message for an id at or below the last one settled belongs to a
 * connection already bound or released: it is dropped rather than kept for ever.
 */
export class EarlyTraffic {
  private readonly waiting = new Map<number, NativeMessage[]>();
  private settledThrough = 0;

  hold(message: NativeMessage): void {
    if (message.id <= this.settledThrough) return;
    const list = this.waiting.get(message.id) ?? [];
    if (list.length >= EARLY_MESSAGE_LIMIT) return;
    list.push(message);
    this.waiting.set(message.id, list);
  }

  /** The messages that waited for `id`, which from now on is settled. */
  take(id: number): NativeMessage[] {
    this.settledThrough = Math.max(this.settledThrough, id);
    const list = this.waiting.get(id) ?? [];
    for (const waitingId of [...this.waiting.keys()]) if (waitingId <= this.settledThrough) this.waiting.delete(waitingId);
    return list;
  }

  size(): number {
    let total = 0;
    for (const list of this.waiting.values()) total += list.length;
    return total;
  }
}

export function nativeSocketFactory(bridge: NativeBridge = defaultBridge): HostSocketFactory {
  const bound = new Map<number, HostSocketEvents>();
  const early = new EarlyTraffic();
  let listening: Promise<unknown> | null = null;
  // Connects and disconnects go to the shell one at a time.
  let serial: Promise<unknown> = Promise.resolve();
  const inTurn = <T>(work: () => Promise<T>): Promise<T> => {
    const run = serial.then(work, work);
    serial = run.catch(() => undefined);
    return run;
  };

  const deliver = (events: HostSocketEvents, message: NativeMessage) => {
    switch (message.type) {
      case 'text':
        if (typeof message.data === 'string') events.text(message.data);
        return;
      case 'binary':
        events.binary(nativeBytes(message.data));
        return;
      case 'close':
        events.close(typeof message.code === 'number' ? message.code : 1006, message.reason ?? '');
        return;
      case 'error':
        events.error(message.error ?? 'Host WebSocket error');
        return;
    }
  };

  const ensureListening = () => {
    listening ??= bridge.listen('websocket-message', (payload) => {
      const message = payload as NativeMessage;
      if (!message || typeof message.id !== 'number') return;
      const events = bound.get(message.id);
      if (events) deliver(events, message);
      else early.hold(message);
    });
    return listening;
  };

  return (url, events) => {
    let id: number | null = null;
    let closed = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const release = (connectionId: number) => {
      bound.delete(connectionId);
      early.take(connectionId);
      void inTurn(() => bridge.invoke('websocket_disconnect', { id: connectionId })).catch(() => undefined);
    };
    const connected = inTurn(async () => {
      await ensureListening();
      return (await bridge.invoke('websocket_connect', { url, timeoutMs: NATIVE_CONNECT_TIMEOUT_MS })) as { id: number };
    });
    timer = setTimeout(() => {
      timer = null;
      if (id !== null || closed) return;
      closed = true;
      events.error(`Native Host WebSocket connect timed out after ${NATIVE_CONNECT_TIMEOUT_MS}ms`);
      events.close(1006, `Native Host WebSocket connect timed out after ${NATIVE_CONNECT_TIMEOUT_MS}ms`);
    }, NATIVE_CONNECT_TIMEOUT_MS);
    connected.then(
      (result) => {
        if (timer) clearTimeout(timer);
        if (closed) {
          release(result.id);
          return;
        }
        id = result.id;
        bound.set(id, events);
        const waited = early.take(id);
        events.open();
        for (const message of waited) deliver(events, message);
      },
      (error: unknown) => {
        if (timer) clearTimeout(timer);
        if (closed) return;
        closed = true;
        const text = error instanceof Error ? error.message : String(error);
        events.error(text);
        events.close(1006, text);
      },
    );
    const socket: HostSocket = {
      send: (text) => {
        if (id === null || closed) throw new Error('Host WebSocket is not open');
        const target = id;
        bridge.invoke('websocket_send', { id: target, type: 'text', data: text }).catch((error: unknown) => {
          if (bound.get(target) === events) events.error(error instanceof Error ? error.message : String(error));
        });
      },
      close: (code, reason) => {
        if (closed) return;
        closed = true;
        if (id === null) return;
        const target = id;
        void bridge.invoke('websocket_send', { id: target, type: 'close', code, reason }).catch(() => undefined).finally(() => release(target));
      },
    };
    return socket;
  };
}
