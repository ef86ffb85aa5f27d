// The remote protocol over WebSocket: each client says hello, is admitted by token or device
// credential, catches up from its cursor (replay of the missed pushes, or a snapshot when they
// are gone), then sends commands and reads the same push stream as the line protocol.
import { randomUUID } from 'node:crypto';
import os from 'node:os';
import type { AddressInfo } from 'node:net';
import { WebSocketServer, type WebSocket } from 'ws';

import type { HostCommand } from '../../ui/src/host/protocol.ts';
import { decodeWireFrame, encodeWireFrame, WIRE_FRAME_LIMIT_BYTES, type WireFrame } from '../../ui/src/host/remote/wireCodec.ts';
import type { DeviceRegistry } from './device_registry.ts';
import type { PushBatch, PushBatchItem } from './push_batcher.ts';
import type { HostServer } from './server.ts';
import { tokensEqual } from './device_registry.ts';

/** Close codes the page takes as a refusal (it does not redial) and the ones it redials after. */
export const CLOSE_CODES = {
  unsupportedProtocol: 4002,
  unauthorized: 4003,
  unknownDevice: 4004,
  protocolError: 4007,
  helloTimeout: 4008,
  replaced: 4009,
} as const;

export interface WsServerOptions {
  host: string;
  port: number;
  token?: string;
  devices: DeviceRegistry;
  log(message: string): void;
  helloTimeoutMs?: number;
  pingIntervalMs?: number;
}

export interface LiveSubscriptions {
  revision: number;
  sessionIds: string[];
}

/** Room left in a frame for the batch's own fields around its items. */
const BATCH_BUDGET = WIRE_FRAME_LIMIT_BYTES - 4096;

export class HostWebSocketServer {
  private readonly wss: WebSocketServer;
  private readonly clients = new Map<string, WebSocket>();
  private readonly subscriptions = new Map<string, LiveSubscriptions>();
  private readonly pingTimer: NodeJS.Timeout;
  private readonly ready: Promise<void>;

  constructor(
    private readonly server: HostServer,
    private readonly options: WsServerOptions,
  ) {
    this.wss = new WebSocketServer({ host: options.host, port: options.port, maxPayload: WIRE_FRAME_LIMIT_BYTES });
    this.ready = new Promise((resolve, reject) => {
      this.wss.once('listening', resolve);
      this.wss.once('error', reject);
    });
    this.wss.on('connection', (socket) => this.accept(socket));
    // Sockets that stop answering pings are dropped, so a vanished client does not hold its slot.
    const alive = new WeakMap<WebSocket, boolean>();
    this.pingTimer = setInterval(() => {
      for (const socket of this.wss.clients) {
        if (alive.get(socket) === false) {
          socket.terminate();
          continue;
        }
        alive.set(socket, false);
        socket.once('pong', () => alive.set(socket, true));
        socket.ping();
      }
    }, options.pingIntervalMs ?? 30_000);
    this.pingTimer.unref();
  }

  /** Resolves with the address once listening (port 0 picks a free port). */
  async listening(): Promise<{ url: string; port: number }> {
    await this.ready;
    const address = this.wss.address() as AddressInfo;
    const host = address.family === 'IPv6' ? `[${address.address}]` : address.address;
    return { url: `ws://${host}:${address.port}`, port: address.port };
  }

  async close(): Promise<void> {
    clearInterval(this.pingTimer);
    for (const socket of this.wss.clients) socket.close(1001, 'Host is shutting down');
    await new Promise<void>((resolve) => this.wss.close(() => resolve()));
  }

  private accept(socket: WebSocket): void {
    let admitted = false;
    let clientId: string | null = null;
    let detachPushes: (() => void) | null = null;
    const helloTimer = setTimeout(() => socket.close(CLOSE_CODES.helloTimeout, 'Host hello timed out'), this.options.helloTimeoutMs ?? 10_000);

    socket.on('close', () => {
      clearTimeout(helloTimer);
      detachPushes?.();
      if (clientId && this.clients.get(clientId) === socket) {
        this.clients.delete(clientId);
        this.subscriptions.delete(clientId);
      }
    });
    socket.on('error', (error) => this.options.log(`websocket error: ${error.message}`));
    socket.on('message', (data, isBinary) => {
      if (isBinary) return;
      let frame: WireFrame;
      try {
        frame = decodeWireFrame(data.toString());
      } catch (error) {
        this.refuse(socket, CLOSE_CODES.protocolError, (error as Error).message);
        return;
      }
      if (!admitted) {
        if (frame.type !== 'client/hello') {
          this.refuse(socket, CLOSE_CODES.protocolError, 'The first frame must be client/hello');
          return;
        }
        clearTimeout(helloTimer);
        admitted = true;
        void this.hello(socket, frame).then(
          (result) => {
            if (!result) return;
            clientId = result.clientId;
            detachPushes = result.detach;
          },
          (error: Error) => this.refuse(socket, CLOSE_CODES.protocolError, error.message),
        );
        return;
      }
      void this.handle(socket, frame, clientId);
    });
  }

  private refuse(socket: WebSocket, code: number, message: string): void {
    this.send(socket, { type: 'error', message, code: String(code) });
    socket.close(code, message.slice(0, 120));
  }

  private send(socket: WebSocket, frame: { type: string; [field: string]: unknown }): boolean {
    if (socket.readyState !== socket.OPEN) return false;
    socket.send(encodeWireFrame(frame));
    return true;
  }

  private async hello(socket: WebSocket, frame: WireFrame): Promise<{ clientId: string; detach: () => void } | null> {
    if (frame.protocolVersion !== 1) {
      this.refuse(socket, CLOSE_CODES.unsupportedProtocol, `Unsupported Host protocol version: ${String(frame.protocolVersion)}`);
      return null;
    }
    const clientId = typeof frame.clientId === 'string' && frame.clientId ? frame.clientId : `anonymous-${randomUUID()}`;
    const admission = this.admit(frame);
    if ('refused' in admission) {
      this.options.log(`refused client ${clientId}: ${admission.refused}`);
      this.refuse(socket, admission.code, admission.refused);
      return null;
    }
    const status = await this.server.statusData();
    if (socket.readyState !== socket.OPEN) return null;

    const previous = this.clients.get(clientId);
    if (previous && previous !== socket) previous.close(CLOSE_CODES.replaced, 'Replaced by a newer connection of this client');
    this.clients.set(clientId, socket);
    // A new connection starts from what its hello says; revisions count again from there.
    this.subscriptions.delete(clientId);
    this.recordSubscriptions(clientId, 0, frame.subscriptions);

    const pushes = this.server.pushes;
    // Everything below runs in one turn: the catch-up is computed and the live stream attached
    // with no push able to fall between them.
    this.send(socket, {
      type: 'host/hello',
      hostInstanceId: pushes.hostInstanceId,
      currentSeq: pushes.currentSeq,
      capabilities: {
        ...(status.capabilities as Record<string, unknown> | undefined),
        foregroundRunAdmission: true,
        boundedReplay: true,
        clientToolRequests: false,
        homeDirectory: os.homedir(),
        pathStyle: 'posix',
        platform: process.platform,
      },
      authenticated: admission.authenticated,
      ...(admission.issued ?? {}),
    });
    const since = frame.lastHostInstanceId === pushes.hostInstanceId && typeof frame.lastSeq === 'number' ? frame.lastSeq : null;
    this.catchUp(socket, since, 'hello', status);
    const detach = pushes.addSink((batch: PushBatch) => this.sendItems(socket, batch.afterSeq, batch.items));
    this.options.log(`client ${clientId} connected by ${admission.via} (cursor ${since ?? 'none'}, host at ${pushes.currentSeq})`);
    return { clientId, detach };
  }

  private admit(frame: WireFrame):
    | { authenticated: boolean; via: 'token' | 'device credential' | 'no token'; issued?: { deviceId: string; deviceSecret: string } }
    | { refused: string; code: number } {
    const token = this.options.token;
    if (!token) return { authenticated: false, via: 'no token' };
    const credential = frame.deviceCredential as { deviceId?: unknown; deviceSecret?: unknown } | undefined;
    if (credential && typeof credential === 'object') {
      if (typeof credential.deviceId !== 'string' || typeof credential.deviceSecret !== 'string') {
        return { refused: 'Host device credential is malformed', code: CLOSE_CODES.unauthorized };
      }
      return this.options.devices.verify(credential.deviceId, credential.deviceSecret)
        ? { authenticated: true, via: 'device credential' }
        : { refused: 'Host does not know this device', code: CLOSE_CODES.unknownDevice };
    }
    if (typeof frame.authToken !== 'string' || !tokensEqual(frame.authToken, token)) {
      return { refused: 'Host token is missing or wrong', code: CLOSE_CODES.unauthorized };
    }
    // Only a client that names its device wants to be remembered; a throw-away probe (a target
    // test) names none, so testing a target does not fill the device list.
    const name = typeof frame.deviceName === 'string' ? frame.deviceName.trim() : '';
    if (!name) return { authenticated: true, via: 'token' };
    return { authenticated: true, via: 'token', issued: this.options.devices.issue(name) };
  }

  /**
   * Brings a client from `sinceSeq` to now: the missed pushes and a "replay/done" when they are
   * all still held, else a snapshot of the host's status at the current sequence.
   */
  private catchUp(socket: WebSocket, sinceSeq: number | null, requestId: string, status: Record<string, unknown>): void {
    const pushes = this.server.pushes;
    const items = sinceSeq === null ? null : pushes.itemsSince(sinceSeq);
    if (items === null || sinceSeq === null) {
      this.send(socket, { type: 'snapshot', currentSeq: pushes.currentSeq, status });
      return;
    }
    this.sendItems(socket, sinceSeq, items);
    this.send(socket, { type: 'replay/done', requestId, currentSeq: pushes.currentSeq, complete: true });
  }

  /** Sends items as one or more batches, each within the frame limit. */
  private sendItems(socket: WebSocket, afterSeq: number, items: PushBatchItem[]): void {
    const hostInstanceId = this.server.pushes.hostInstanceId;
    let chunk: PushBatchItem[] = [];
    let chunkBytes = 0;
    let chunkAfter = afterSeq;
    const flush = () => {
      if (chunk.length === 0) return;
      const throughSeq = chunk[chunk.length - 1].seq;
      this.send(socket, { type: 'push/batch', hostInstanceId, afterSeq: chunkAfter, throughSeq, items: chunk });
      chunkAfter = throughSeq;
      chunk = [];
      chunkBytes = 0;
    };
    for (const item of items) {
      const size = Buffer.byteLength(JSON.stringify(item));
      if (size > BATCH_BUDGET) {
        // One push larger than a frame cannot travel; its place in the sequence is kept by an
        // empty stand-in so the client's cursor stays whole.
        this.options.log(`push ${item.seq} (${item.push.type}) exceeds the frame limit; sent as a notice`);
        flush();
        const notice = { seq: item.seq, eventId: item.eventId, push: { type: 'host/log', level: 'warn', message: `A ${item.push.type} event was too large to send` } };
        chunk.push(notice);
        flush();
        continue;
      }
      if (chunkBytes + size > BATCH_BUDGET) flush();
      chunk.push(item);
      chunkBytes += size + 1;
    }
    flush();
  }

  /** The sessions a connected client watches live, as its hello and its latest update said. */
  subscriptionsOf(clientId: string): LiveSubscriptions | undefined {
    return this.subscriptions.get(clientId);
  }

  /** Keeps a client's set unless an update with a later revision was already applied. */
  private recordSubscriptions(clientId: string, revision: number, value: unknown): void {
    const held = this.subscriptions.get(clientId);
    if (held && revision > 0 && revision <= held.revision) return;
    const listed = (value as { sessionIds?: unknown } | undefined)?.sessionIds;
    const sessionIds = Array.isArray(listed) ? listed.filter((id): id is string => typeof id === 'string' && id.length > 0) : [];
    this.subscriptions.set(clientId, { revision, sessionIds });
    this.options.log(`client ${clientId} watches [${sessionIds.join(', ')}] (revision ${revision})`);
  }

  private async handle(socket: WebSocket, frame: WireFrame, clientId: string | null): Promise<void> {
    const requestId = frame.requestId as string;
    switch (frame.type) {
      case 'command': {
        const command = frame.command as HostCommand;
        if (command.type === 'host/ping') {
          this.send(socket, { type: 'response', requestId, response: { type: 'response', command: 'host/ping', id: command.id, success: true, data: { pong: true } } });
          return;
        }
        const key = typeof frame.idempotencyKey === 'string' && frame.idempotencyKey.trim() ? frame.idempotencyKey.trim() : undefined;
        const response = await this.server.handleCommand(command, key);
        try {
          this.send(socket, { type: 'response', requestId, response });
        } catch (error) {
          this.send(socket, { type: 'error', requestId, code: 'response-too-large', message: (error as Error).message });
        }
        return;
      }
      case 'replay': {
        const status = await this.server.statusData();
        this.catchUp(socket, frame.sinceSeq as number, requestId, status);
        return;
      }
      case 'client/subscriptions':
        if (clientId) this.recordSubscriptions(clientId, frame.revision as number, frame.subscriptions);
        this.send(socket, { type: 'subscriptions/applied', requestId, revision: frame.revision, fenceSeq: this.server.pushes.currentSeq });
        return;
      case 'client/hello':
        this.refuse(socket, CLOSE_CODES.protocolError, 'client/hello was already received');
        return;
      default:
        // Client-tool frames and anything else a client may send are not served by this host.
        if (typeof frame.requestId === 'string') this.send(socket, { type: 'error', requestId, message: `Host does not serve ${frame.type}` });
    }
  }
}
