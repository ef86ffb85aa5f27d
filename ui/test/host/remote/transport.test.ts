// @vitest-environment node
// The protocol client over real sockets: a small scriptable host built on `ws` in this process.
import { afterEach, describe, expect, it } from 'vitest';
import WebSocket, { WebSocketServer } from 'ws';
import type { AddressInfo } from 'node:net';
import { RemoteHostClient, type ClientState } from '../../../src/host/remote/remoteClient';
import { browserSocketFactory } from '../../../src/host/remote/socket';

type Frame = Record<string, unknown> & { type: string };

interface Conn {
  socket: WebSocket;
  hello: Frame;
  send(frame: Record<string, unknown>): void;
}

/** A host that hands each admitted connection to the test, after reading its hello. */
async function scriptedHost(onConnection: (conn: Conn) => void) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => server.once('listening', resolve));
  const connections: Conn[] = [];
  server.on('connection', (socket) => {
    socket.once('message', (data) => {
      const conn: Conn = { socket, hello: JSON.parse(data.toString()) as Frame, send: (frame) => socket.send(JSON.stringify(frame)) };
      connections.push(conn);
      onConnection(conn);
    });
  });
  const url = `ws://127.0.0.1:${(server.address() as AddressInfo).port}`;
  cleanups.push(() => new Promise<void>((resolve) => {
    for (const client of server.clients) client.terminate();
    server.close(() => resolve());
  }));
  return { url, connections };
}

const cleanups: (() => unknown)[] = [];
afterEach(async () => {
  for (const fn of cleanups.splice(0).reverse()) await fn();
});

function client(url: string, extra: Partial<ConstructorParameters<typeof RemoteHostClient>[0]> = {}) {
  const c = new RemoteHostClient({ endpoint: url, clientId: 'c1', socketFactory: browserSocketFactory(WebSocket as unknown as typeof globalThis.WebSocket), storage: null, ...extra });
  cleanups.push(() => c.close());
  const pushes: number[] = [];
  const states: ClientState[] = [];
  c.onPush((p) => void pushes.push(p.n as number));
  c.onState((s) => void states.push(s));
  return { c, pushes, states };
}

const hello = (currentSeq: number) => ({ type: 'host/hello', hostInstanceId: 'h1', currentSeq, capabilities: { boundedReplay: true }, authenticated: true });
const items = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => ({ seq: from + i, eventId: `e${from + i}`, push: { type: 'run/updated', n: from + i } }));

describe('remote host over a real socket', () => {
  it('connects, answers a request, and on a refusal code does not redial', async () => {
    const host = await scriptedHost((conn) => {
      if (conn.hello.authToken !== 'door') {
        conn.socket.close(4003, 'unauthorized');
        return;
      }
      conn.send(hello(0));
      conn.send({ type: 'replay/done', requestId: 'hello', currentSeq: 0, complete: true });
      conn.socket.on('message', (data) => {
        const frame = JSON.parse(data.toString()) as Frame;
        if (frame.type === 'command') conn.send({ type: 'response', requestId: frame.requestId, response: { type: 'response', command: 'host/status', success: true, data: { ok: 1 } } });
      });
    });
    const good = client(host.url, { authToken: 'door' });
    await expect(good.c.connect()).resolves.toMatchObject({ hostInstanceId: 'h1' });
    await expect(good.c.request({ type: 'host/status' })).resolves.toMatchObject({ success: true, data: { ok: 1 } });
    expect(good.c.getState()).toEqual({ kind: 'ready' });

    const bad = client(host.url, { authToken: 'window', clientId: 'c2' });
    await expect(bad.c.connect()).rejects.toThrow('Host rejected the connection (4003): unauthorized');
    expect(bad.c.getState()).toEqual({ kind: 'error', reason: 'Host rejected the connection (4003): unauthorized' });
    await new Promise((resolve) => setTimeout(resolve, 800));
    expect(host.connections.filter((conn) => conn.hello.clientId === 'c2')).toHaveLength(1);
  });

  it('after a drop, redials with its cursor and catches up on exactly the missed pushes', async () => {
    let published = 3;
    const host = await scriptedHost((conn) => {
      const since = typeof conn.hello.lastSeq === 'number' ? conn.hello.lastSeq : 0;
      conn.send(hello(published));
      if (since < published) conn.send({ type: 'push/batch', hostInstanceId: 'h1', afterSeq: since, throughSeq: published, items: items(since + 1, published) });
      conn.send({ type: 'replay/done', requestId: 'hello', currentSeq: published, complete: true });
    });
    const { c, pushes } = client(host.url);
    await c.connect();
    await expect.poll(() => pushes).toEqual([1, 2, 3]);
    // The host keeps publishing while the connection is gone.
    published = 6;
    host.connections[0]!.socket.terminate();
    await expect.poll(() => host.connections.length, { timeout: 3000 }).toBe(2);
    expect(host.connections[1]!.hello).toMatchObject({ lastSeq: 3, lastHostInstanceId: 'h1' });
    await expect.poll(() => c.getState().kind).toBe('ready');
    expect(pushes).toEqual([1, 2, 3, 4, 5, 6]);
    expect(c.getCursor()).toEqual({ throughSeq: 6, hostInstanceId: 'h1' });
  });

  it('a heartbeat left unanswered drops the socket with "Host heartbeat timed out" and redials', async () => {
    const host = await scriptedHost((conn) => {
      conn.send(hello(0));
      conn.send({ type: 'replay/done', requestId: 'hello', currentSeq: 0, complete: true });
      // Pings go unanswered on the first connection only.
      if (host.connections.length > 1) {
        conn.socket.on('message', (data) => {
          const frame = JSON.parse(data.toString()) as Frame;
          if (frame.type === 'command') conn.send({ type: 'response', requestId: frame.requestId, response: { type: 'response', command: 'host/ping', success: true } });
        });
      }
    });
    const pings: Frame[] = [];
    const { c, states } = client(host.url, { heartbeatMs: 100, heartbeatTimeoutMs: 150 });
    await c.connect();
    host.connections[0]!.socket.on('message', (data) => pings.push(JSON.parse(data.toString()) as Frame));
    await expect.poll(() => states.some((s) => s.kind === 'error' && s.reason === 'Host heartbeat timed out'), { timeout: 3000 }).toBe(true);
    expect(pings[0]!).toMatchObject({ type: 'command', requestId: expect.stringMatching(/^heartbeat-[0-9a-z]+-[0-9a-z]+$/), command: { type: 'host/ping' } });
    expect((pings[0]!.command as Frame).id).toBe(pings[0]!.requestId);
    await expect.poll(() => host.connections.length, { timeout: 3000 }).toBe(2);
    await expect.poll(() => c.getState().kind).toBe('ready');
    // Answered heartbeats keep the second connection up.
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(host.connections).toHaveLength(2);
    expect(c.getState().kind).toBe('ready');
  });
});
