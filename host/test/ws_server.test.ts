// The stand-in host's remote protocol over a real socket.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';

import { isLoopbackHost, parseArgs } from '../src/args.ts';
import { DeviceRegistry } from '../src/device_registry.ts';
import { HostServer } from '../src/server.ts';
import { CLOSE_CODES, HostWebSocketServer } from '../src/ws_server.ts';

type Frame = Record<string, unknown> & { type: string };

interface Client {
  socket: WebSocket;
  frames: Frame[];
  send(frame: Record<string, unknown>): void;
  next(type: string, timeoutMs?: number): Promise<Frame>;
  closed: Promise<{ code: number; reason: string }>;
}

const cleanup: (() => unknown)[] = [];
afterEach(async () => {
  for (const fn of cleanup.splice(0).reverse()) await fn();
});

async function startHost(options: { token?: string; replayLimit?: number } = {}) {
  const server = new HostServer({ mock: true, hostInstanceId: 'host-a', writeLine: () => {}, log: () => {}, replayLimit: options.replayLimit });
  const remote = new HostWebSocketServer(server, {
    host: '127.0.0.1',
    port: 0,
    ...(options.token ? { token: options.token } : {}),
    devices: new DeviceRegistry(null),
    log: () => {},
  });
  const { url } = await remote.listening();
  cleanup.push(() => remote.close(), () => server.dispose());
  return { server, remote, url };
}

function connect(url: string): Promise<Client> {
  const socket = new WebSocket(url);
  const frames: Frame[] = [];
  const waiters: (() => void)[] = [];
  socket.on('message', (data) => {
    frames.push(JSON.parse(data.toString()) as Frame);
    for (const wake of waiters.splice(0)) wake();
  });
  const closed = new Promise<{ code: number; reason: string }>((resolve) => socket.on('close', (code, reason) => resolve({ code, reason: reason.toString() })));
  cleanup.push(() => socket.terminate());
  let seen = 0;
  const client: Client = {
    socket,
    frames,
    closed,
    send: (frame) => socket.send(JSON.stringify(frame)),
    // Frames are taken in order: each call consumes up to and including the first match.
    next: async (type, timeoutMs = 5000) => {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const index = frames.findIndex((f, i) => i >= seen && f.type === type);
        if (index >= 0) {
          seen = index + 1;
          return frames[index];
        }
        if (Date.now() > deadline) throw new Error(`no ${type}; got ${JSON.stringify(frames).slice(0, 1500)}`);
        await new Promise<void>((resolve) => {
          waiters.push(resolve);
          setTimeout(resolve, 50);
        });
      }
    },
  };
  return new Promise((resolve, reject) => {
    socket.once('open', () => resolve(client));
    socket.once('error', reject);
  });
}

const hello = (extra: Record<string, unknown> = {}) => ({ type: 'client/hello', protocolVersion: 1, clientType: 'desktop', clientVersion: '0.0.0', clientId: 'c1', lastSeq: 0, capabilities: {}, ...extra });

async function request(client: Client, requestId: string, command: Record<string, unknown>, idempotencyKey?: string) {
  client.send({ type: 'command', requestId, command, ...(idempotencyKey ? { idempotencyKey } : {}) });
  for (;;) {
    const frame = await client.next('response');
    if (frame.requestId === requestId) return frame.response as Record<string, unknown>;
  }
}

describe('remote protocol', () => {
  it('greets with the cursor and capabilities, catches a new client up with a snapshot, and answers commands and pings', async () => {
    const { server, url } = await startHost();
    server.announceReady();
    const client = await connect(url);
    client.send(hello());
    const greeting = await client.next('host/hello');
    expect(greeting).toMatchObject({ hostInstanceId: 'host-a', currentSeq: 1, authenticated: false, capabilities: { boundedReplay: true, foregroundRunAdmission: true, clientToolRequests: false } });
    expect(greeting).not.toHaveProperty('deviceSecret');
    expect(await client.next('snapshot')).toMatchObject({ currentSeq: 1, status: { hostInstanceId: 'host-a', ready: true } });

    expect(await request(client, 'r1', { type: 'host/status', id: 'x1' })).toMatchObject({ success: true, id: 'x1', data: { hostInstanceId: 'host-a' } });
    expect(await request(client, 'r2', { type: 'host/ping', id: 'heartbeat-1' })).toMatchObject({ success: true, command: 'host/ping' });
    client.send({ type: 'client/subscriptions', requestId: 's1', revision: 3, subscriptions: { sessionIds: ['a'] } });
    expect(await client.next('subscriptions/applied')).toMatchObject({ requestId: 's1', revision: 3, fenceSeq: 1 });
  });

  it('records the sessions each client watches: from its hello, then each newer update, never an older one', async () => {
    const { remote, url } = await startHost();
    const client = await connect(url);
    client.send(hello({ subscriptions: { sessionIds: ['s-active'] } }));
    await client.next('host/hello');
    expect(remote.subscriptionsOf('c1')).toEqual({ revision: 0, sessionIds: ['s-active'] });

    const update = async (requestId: string, revision: number, sessionIds: string[]) => {
      client.send({ type: 'client/subscriptions', requestId, revision, subscriptions: { sessionIds } });
      expect(await client.next('subscriptions/applied')).toMatchObject({ requestId, revision });
    };
    await update('s2', 2, ['s-other', 's-pane']);
    // A late answer to an older revision is acknowledged but does not undo the newer set.
    await update('s1', 1, ['s-stale']);
    expect(remote.subscriptionsOf('c1')).toEqual({ revision: 2, sessionIds: ['s-other', 's-pane'] });

    client.socket.close();
    await client.closed;
    await expect.poll(() => remote.subscriptionsOf('c1')).toBeUndefined();
  });

  it('admits by token, issues a device credential that works alone later, and refuses the rest with close codes', async () => {
    const { url } = await startHost({ token: 'door' });
    const cases: [string, Record<string, unknown>, number][] = [
      ['no token', {}, CLOSE_CODES.unauthorized],
      ['wrong token', { authToken: 'window' }, CLOSE_CODES.unauthorized],
      ['unknown device', { deviceCredential: { deviceId: 'device-x', deviceSecret: 'y' } }, CLOSE_CODES.unknownDevice],
      ['protocol 2', { protocolVersion: 2, authToken: 'door' }, CLOSE_CODES.unsupportedProtocol],
    ];
    for (const [name, extra, code] of cases) {
      const client = await connect(url);
      client.send(hello(extra));
      expect((await client.next('error')).message, name).toBeTypeOf('string');
      expect((await client.closed).code, name).toBe(code);
      expect(client.frames.some((f) => f.type === 'host/hello'), name).toBe(false);
    }

    // A client that names no device (a target test) is admitted without a credential of its own.
    const probe = await connect(url);
    probe.send(hello({ clientId: 'probe', authToken: 'door' }));
    const probed = await probe.next('host/hello');
    expect(probed.authenticated).toBe(true);
    expect(probed.deviceId).toBeUndefined();
    probe.socket.close();

    const first = await connect(url);
    first.send(hello({ authToken: 'door', deviceName: 'tavro desktop' }));
    const greeting = await first.next('host/hello');
    expect(greeting.authenticated).toBe(true);
    expect(greeting.deviceId).toMatch(/^device-/);
    expect(greeting.deviceSecret).toBeTypeOf('string');
    first.socket.close();

    const again = await connect(url);
    again.send(hello({ deviceCredential: { deviceId: greeting.deviceId, deviceSecret: greeting.deviceSecret } }));
    expect(await again.next('host/hello')).toMatchObject({ authenticated: true });
    const forged = await connect(url);
    forged.send(hello({ clientId: 'c2', deviceCredential: { deviceId: greeting.deviceId, deviceSecret: 'guess' } }));
    expect((await forged.closed).code).toBe(CLOSE_CODES.unknownDevice);
  });

  it('refuses a frame that breaks the protocol, and a command before the hello', async () => {
    const { url } = await startHost();
    const early = await connect(url);
    early.send({ type: 'command', requestId: 'r', command: { type: 'host/status' } });
    expect((await early.closed).code).toBe(CLOSE_CODES.protocolError);
    const broken = await connect(url);
    broken.send(hello());
    await broken.next('host/hello');
    broken.socket.send('{"type":"push","seq":1}');
    expect(await broken.next('error')).toMatchObject({ message: 'push requires seq and eventId' });
    expect((await broken.closed).code).toBe(CLOSE_CODES.protocolError);
  });

  it('replays exactly the pushes a client missed while away, and sends a snapshot when they are gone or the host changed', async () => {
    const { server, url } = await startHost({ replayLimit: 5 });
    const first = await connect(url);
    first.send(hello());
    const greeting = await first.next('host/hello');
    await first.next('snapshot');
    server.pushes.push({ type: 'test/event', n: 1 });
    const live = await first.next('push/batch');
    expect(live).toMatchObject({ afterSeq: 0, throughSeq: 1, items: [{ seq: 1, push: { n: 1 } }] });
    first.socket.close();
    await first.closed;

    for (const n of [2, 3, 4]) server.pushes.push({ type: 'test/event', n });
    const back = await connect(url);
    back.send(hello({ lastSeq: 1, lastHostInstanceId: greeting.hostInstanceId }));
    await back.next('host/hello');
    const replay = await back.next('push/batch');
    expect(replay).toMatchObject({ afterSeq: 1, throughSeq: 4 });
    expect((replay.items as { push: { n: number } }[]).map((item) => item.push.n)).toEqual([2, 3, 4]);
    expect(await back.next('replay/done')).toMatchObject({ currentSeq: 4, complete: true });
    expect(back.frames.filter((f) => f.type === 'push/batch')).toHaveLength(1);

    // An explicit replay request from a cursor still held.
    back.send({ type: 'replay', requestId: 'rp', sinceSeq: 3 });
    expect(await back.next('push/batch')).toMatchObject({ afterSeq: 3, throughSeq: 4 });
    expect(await back.next('replay/done')).toMatchObject({ requestId: 'rp', currentSeq: 4 });
    back.socket.close();
    await back.closed;

    for (let n = 5; n <= 12; n++) server.pushes.push({ type: 'test/event', n });
    const tooOld = await connect(url);
    tooOld.send(hello({ lastSeq: 4, lastHostInstanceId: 'host-a' }));
    await tooOld.next('host/hello');
    expect(await tooOld.next('snapshot')).toMatchObject({ currentSeq: 12 });
    expect(tooOld.frames.some((f) => f.type === 'push/batch' || f.type === 'replay/done')).toBe(false);

    const otherHost = await connect(url);
    otherHost.send(hello({ clientId: 'c9', lastSeq: 12, lastHostInstanceId: 'host-before-restart' }));
    await otherHost.next('host/hello');
    expect(await otherHost.next('snapshot')).toMatchObject({ currentSeq: 12 });
  });

  it('splits a replay larger than one frame into batches that join up', async () => {
    const { server, url } = await startHost();
    for (let n = 0; n < 40; n++) server.pushes.push({ type: 'test/event', text: 'x'.repeat(60_000) });
    const client = await connect(url);
    client.send(hello({ lastSeq: 0, lastHostInstanceId: 'host-a' }));
    await client.next('replay/done');
    const batches = client.frames.filter((f) => f.type === 'push/batch');
    expect(batches.length).toBeGreaterThan(1);
    let cursor = 0;
    for (const batch of batches) {
      expect(batch.afterSeq).toBe(cursor);
      cursor = batch.throughSeq as number;
    }
    expect(cursor).toBe(40);
  });

  it('a second connection of the same client replaces the first', async () => {
    const { url } = await startHost();
    const first = await connect(url);
    first.send(hello());
    await first.next('host/hello');
    const second = await connect(url);
    second.send(hello());
    await second.next('host/hello');
    expect((await first.closed).code).toBe(CLOSE_CODES.replaced);
  });
});

describe('listen address', () => {
  it.each<[string[], Record<string, string>, string | { host: string; port: number; token?: string }]>([
    [['--listen', 'ws://127.0.0.1:8787'], {}, { host: '127.0.0.1', port: 8787 }],
    [['--listen=ws://[::1]:9000', '--token', 't'], {}, { host: '::1', port: 9000, token: 't' }],
    [['--listen', 'ws://0.0.0.0:8787'], {}, 'refusing to listen on 0.0.0.0 without a token: only loopback addresses may be served without --token'],
    [['--listen', 'ws://0.0.0.0:8787'], { TAVRO_HOST_TOKEN: 'env' }, { host: '0.0.0.0', port: 8787, token: 'env' }],
    [['--listen', 'http://127.0.0.1:1'], {}, '--listen needs a ws:// address, e.g. ws://127.0.0.1:8787 (got http://127.0.0.1:1)'],
    [['--mode', 'sdk', '--token', 't'], {}, '--token needs --listen'],
  ])('%j', (argv, env, expected) => {
    const parsed = parseArgs(['host', 'serve', ...argv], env);
    if (typeof expected === 'string') expect(parsed).toBe(expected);
    else expect(parsed).toMatchObject({ listen: { host: expected.host, port: expected.port }, ...(expected.token ? { token: expected.token } : {}) });
  });

  it('knows loopback names', () => {
    expect(['localhost', '127.0.0.1', '127.9.8.7', '::1', '[::1]'].every(isLoopbackHost)).toBe(true);
    expect(['0.0.0.0', '192.168.1.2', 'example.com', '::'].some(isLoopbackHost)).toBe(false);
  });
});

describe('one process, two protocols', () => {
  it('serves the line protocol and the WebSocket on the same state and sequence, and keeps serving after stdin ends', async () => {
    const hostDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
    const tsx = path.resolve(hostDir, '..', 'node_modules', '.bin', 'tsx');
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavro-host-'));
    cleanup.push(() => fs.rmSync(dataDir, { recursive: true, force: true }));
    const child = spawn(tsx, ['src/index.ts', 'host', 'serve', '--listen', 'ws://127.0.0.1:0', '--token', 'door'], {
      cwd: hostDir,
      env: { ...process.env, TAVRO_HOST_DATA_DIR: dataDir },
    });
    cleanup.push(() => child.kill('SIGKILL'));
    let stderr = '';
    const url = await new Promise<string>((resolve, reject) => {
      child.stderr.on('data', (chunk: Buffer) => {
        stderr += chunk.toString();
        const match = /listening on (ws:\/\/\S+)/.exec(stderr);
        if (match) resolve(match[1]);
      });
      child.once('exit', () => reject(new Error(stderr)));
    });
    const client = await connect(url);
    client.send(hello({ authToken: 'door' }));
    await client.next('host/hello');
    await client.next('snapshot');
    const lines: string[] = [];
    child.stdout.on('data', (chunk: Buffer) => lines.push(...chunk.toString().split('\n').filter(Boolean)));
    const create = { v: 1, command: { type: 'session/create', id: 'line-1', input: { scope: { kind: 'general' }, sessionName: 'from the line' } }, idempotencyKey: 'k1', clientPrincipalId: 'p' };
    child.stdin.end(JSON.stringify(create) + '\n');
    // The line command's push reaches the WebSocket client with the sequence the line reader saw,
    // and the session it made is there for a command sent over the socket.
    const batch = await client.next('push/batch');
    expect(batch).toMatchObject({ afterSeq: 1, throughSeq: 2, items: [{ seq: 2, push: { type: 'session/index-updated' } }] });
    const sessionId = (batch.items as { push: { sessionId: string } }[])[0].push.sessionId;
    expect(lines.map((line) => JSON.parse(line)).find((r) => r.type === 'push/batch' && r.throughSeq === 2)?.items[0].push.sessionId).toBe(sessionId);
    const list = await request(client, 'r1', { type: 'session/list' });
    expect(JSON.stringify(list.data)).toContain(sessionId);
  });
});
