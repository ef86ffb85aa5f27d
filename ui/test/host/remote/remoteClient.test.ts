import { afterEach, describe, expect, it, vi } from 'vitest';
import { reconnectDelay } from '../../../src/host/remote/backoff';
import { cursorKey, lastSeqKey, readCursor } from '../../../src/host/remote/cursorStore';
import { RemoteHostClient, type ClientState, type RemoteClientOptions } from '../../../src/host/remote/remoteClient';
import type { HostSocketEvents, HostSocketFactory } from '../../../src/host/remote/socket';
import { HostWebSocketTransport } from '../../../src/host/remote/transport';

const ENDPOINT = 'ws://127.0.0.1:8787/a b';

function memoryStorage(values: Record<string, string> = {}) {
  const map = new Map(Object.entries(values));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

/** A socket the test drives by hand: it opens when told and records what the client sent. */
function fakeSockets() {
  const sockets: { events: HostSocketEvents; sent: Record<string, unknown>[]; closed: [number, string] | null }[] = [];
  const factory: HostSocketFactory = (_url, events) => {
    const entry = { events, sent: [] as Record<string, unknown>[], closed: null as [number, string] | null };
    sockets.push(entry);
    return {
      send: (text) => void entry.sent.push(JSON.parse(text) as Record<string, unknown>),
      close: (code, reason) => void (entry.closed = [code, reason]),
    };
  };
  const last = () => sockets[sockets.length - 1]!;
  return {
    factory,
    sockets,
    last,
    deliver: (frame: Record<string, unknown>) => last().events.text(JSON.stringify(frame)),
    sentOf: (type: string) => last().sent.filter((f) => f.type === type),
  };
}

const push = (seq: number, extra: Record<string, unknown> = {}) => ({ type: 'push', seq, eventId: `e${seq}`, push: { type: 'run/updated', n: seq, ...extra } });
const batch = (afterSeq: number, throughSeq: number, hostInstanceId = 'h1') => ({
  type: 'push/batch',
  hostInstanceId,
  afterSeq,
  throughSeq,
  items: Array.from({ length: throughSeq - afterSeq }, (_, i) => ({ seq: afterSeq + i + 1, eventId: `e${afterSeq + i + 1}`, push: { type: 'run/updated', n: afterSeq + i + 1 } })),
});

const clients: RemoteHostClient[] = [];
afterEach(() => {
  for (const c of clients.splice(0)) c.close();
  vi.useRealTimers();
});

/** A connected client at cursor `seq` of host h1; returns what it applied and its states. */
async function connected(options: Partial<RemoteClientOptions> = {}, stored: Record<string, string> = {}) {
  const sockets = fakeSockets();
  const storage = memoryStorage(stored);
  const client = new RemoteHostClient({ endpoint: ENDPOINT, clientId: 'c1', socketFactory: sockets.factory, storage, ...options });
  clients.push(client);
  const applied: number[] = [];
  const states: ClientState[] = [];
  client.onPush((p) => void applied.push(p.n as number));
  client.onState((s) => void states.push(s));
  const hello = client.connect();
  sockets.last().events.open();
  return { client, sockets, storage, applied, states, hello };
}

function helloFrom(sockets: ReturnType<typeof fakeSockets>, fields: Record<string, unknown> = {}) {
  sockets.deliver({ type: 'host/hello', hostInstanceId: 'h1', currentSeq: 0, capabilities: { boundedReplay: true }, authenticated: false, ...fields });
}

describe('protocol client settings', () => {
  it.each<[string, Partial<RemoteClientOptions>, string]>([
    ['empty client id', { clientId: ' ' }, 'Host client ID cannot be empty'],
    ['zero request time-out', { requestTimeoutMs: 0 }, 'Host request timeout must be greater than zero'],
    ['token and device', { authToken: 't', deviceCredential: { deviceId: 'd', deviceSecret: 's' } }, 'Host client must present exactly one admission key'],
    ['half a device', { deviceCredential: { deviceId: 'd', deviceSecret: '' } }, 'Host client device credential is invalid'],
    ['empty endpoint', { endpoint: ' ' }, 'Host endpoint cannot be empty'],
    ['zero connect time-out', { connectTimeoutMs: 0 }, 'Host connect timeout must be greater than zero'],
    ['zero minimum delay', { reconnectMinMs: 0 }, 'Host reconnect minimum delay must be greater than zero'],
    ['negative maximum', { reconnectMaxMs: -1 }, 'Host reconnect maximum delay must be greater than zero'],
    ['maximum below minimum', { reconnectMinMs: 600, reconnectMaxMs: 500 }, 'Host reconnect maximum delay must not be less than its minimum delay'],
    ['zero heartbeat', { heartbeatMs: 0 }, 'Host heartbeat interval must be greater than zero'],
  ])('refuses %s', (_name, options, text) => {
    expect(() => new RemoteHostClient({ endpoint: ENDPOINT, clientId: 'c', socketFactory: fakeSockets().factory, ...options })).toThrow(text);
  });

  it.each<[number, number, number, number]>([
    [0, 0, 500, 500],
    [0, 0.999, 500, 500],
    [1, 0, 500, 500],
    [1, 0.999, 999, 1000],
    [2, 0, 1000, 1000],
    [3, 0.5, 3000, 3000],
    [5, 0, 5000, 5000],
    [6, 0.999, 9995, 10000],
    [40, 0, 5000, 5000],
  ])('redial %i with draw %f waits %i ms (at most %i)', (attempt, draw, expected, ceiling) => {
    const delay = reconnectDelay(attempt, 500, 10_000, () => draw);
    expect(delay).toBe(expected);
    expect(delay).toBeLessThanOrEqual(ceiling);
  });
});

describe('hello', () => {
  it('announces the cursor, capabilities and one admission key, and adopts an issued device credential', async () => {
    const onDeviceCredential = vi.fn();
    const stored = { [cursorKey(ENDPOINT)]: JSON.stringify({ throughSeq: 7, hostInstanceId: 'h1' }) };
    const { client, sockets, hello } = await connected({ authToken: 'tok', onDeviceCredential }, stored);
    expect(sockets.sentOf('client/hello')[0]).toEqual({
      type: 'client/hello',
      protocolVersion: 1,
      clientType: 'desktop',
      clientVersion: '0.0.0',
      clientId: 'c1',
      lastSeq: 7,
      lastHostInstanceId: 'h1',
      capabilities: { pushBatching: true, cursorBatches: true, boundedReplay: true, hydration: false, liveSubscriptions: true, browserFrameBinary: true },
      authToken: 'tok',
    });
    helloFrom(sockets, { currentSeq: 9, deviceId: 'dev-1', deviceSecret: 'sec-1' });
    await expect(hello).resolves.toMatchObject({ hostInstanceId: 'h1' });
    expect(onDeviceCredential).toHaveBeenCalledWith({ deviceId: 'dev-1', deviceSecret: 'sec-1' });
    // The next hello (after a drop) presents the credential instead of the token.
    sockets.last().events.close(1006, '');
    await vi.waitFor(() => expect(sockets.sockets).toHaveLength(2), { timeout: 2000 });
    sockets.last().events.open();
    const second = sockets.sentOf('client/hello')[0]!;
    expect(second.deviceCredential).toEqual({ deviceId: 'dev-1', deviceSecret: 'sec-1' });
    expect(second).not.toHaveProperty('authToken');
    expect(client.getClientId()).toBe('c1');
  });

  it('a hello from a new host instance resets the cursor; one behind the cursor lowers it', async () => {
    const stored = { [lastSeqKey(ENDPOINT)]: '12', [cursorKey(ENDPOINT)]: JSON.stringify({ throughSeq: 12, hostInstanceId: 'old' }) };
    const fresh = await connected({}, stored);
    helloFrom(fresh.sockets, { hostInstanceId: 'new', currentSeq: 30 });
    await fresh.hello;
    expect(fresh.client.getCursor()).toEqual({ throughSeq: 0, hostInstanceId: 'new' });
    expect(readCursor(fresh.storage, ENDPOINT)).toEqual({ throughSeq: 0, hostInstanceId: 'new' });

    const behind = await connected({}, { [cursorKey(ENDPOINT)]: JSON.stringify({ throughSeq: 12, hostInstanceId: 'h1' }) });
    helloFrom(behind.sockets, { currentSeq: 5 });
    await behind.hello;
    expect(behind.client.getLastSeq()).toBe(5);
  });

  it('reads the cursor per endpoint: the cursor key first, then a valid last-seq, else 0', () => {
    expect(readCursor(memoryStorage({ [lastSeqKey(ENDPOINT)]: '4' }), ENDPOINT)).toEqual({ throughSeq: 4 });
    for (const bad of ['-1', '0x10', '1e3', ' 7', '']) expect(readCursor(memoryStorage({ [lastSeqKey(ENDPOINT)]: bad }), ENDPOINT), bad).toEqual({ throughSeq: 0 });
    expect(readCursor(memoryStorage({ [lastSeqKey(ENDPOINT)]: '4', [cursorKey(ENDPOINT)]: '{"throughSeq":1.5}' }), ENDPOINT)).toEqual({ throughSeq: 4 });
    expect(readCursor(memoryStorage({ [lastSeqKey('ws://other')]: '4' }), ENDPOINT)).toEqual({ throughSeq: 0 });
    expect(lastSeqKey(ENDPOINT)).toBe('tavro.desktop.remote-last-seq.ws%3A%2F%2F127.0.0.1%3A8787%2Fa%20b');
  });
});

describe('push cursor', () => {
  async function atCursor(seq: number) {
    const setup = await connected({}, { [cursorKey(ENDPOINT)]: JSON.stringify({ throughSeq: seq, hostInstanceId: 'h1' }) });
    helloFrom(setup.sockets, { currentSeq: seq });
    setup.sockets.deliver({ type: 'replay/done', requestId: 'hello', currentSeq: seq, complete: true });
    await setup.hello;
    return setup;
  }

  it('applies 5, buffers 7 and asks for a replay, then 6 applies 6 and 7', async () => {
    const { client, sockets, applied } = await atCursor(4);
    sockets.deliver(push(5));
    sockets.deliver(push(7));
    expect(client.getState()).toEqual({ kind: 'resync-required', expectedSeq: 6, receivedSeq: 7 });
    expect(sockets.sentOf('replay')).toEqual([expect.objectContaining({ sinceSeq: 5, requestId: expect.stringMatching(/^replay-[0-9a-f-]{36}$/) })]);
    sockets.deliver(push(7));
    expect(sockets.sentOf('replay')).toHaveLength(1);
    sockets.deliver(push(6));
    sockets.deliver(push(5));
    expect(applied).toEqual([5, 6, 7]);
    expect(client.getLastSeq()).toBe(7);
  });

  it.each<[string, Record<string, unknown>, number[], string, number]>([
    ['a batch that joins the cursor', batch(10, 12), [11, 12], 'ready', 12],
    ['a batch from before the cursor', batch(8, 10), [], 'ready', 10],
    ['a batch after a gap', batch(11, 12), [], 'resync-required', 10],
    ['a batch overlapping the cursor', batch(9, 11), [], 'resync-required', 10],
    ['a batch from another host instance', batch(10, 11, 'h2'), [], 'resync-required', 10],
  ])('%s', async (_name, frame, expected, state, cursor) => {
    const { client, sockets, applied } = await atCursor(10);
    sockets.deliver(frame);
    expect(applied).toEqual(expected);
    expect(client.getState().kind).toBe(state);
    expect(client.getLastSeq()).toBe(cursor);
  });

  it('replay/done moves the cursor to the host and is ready once nothing is buffered', async () => {
    const { client, sockets } = await atCursor(2);
    sockets.deliver(push(5));
    sockets.deliver(push(9));
    const replay = sockets.sentOf('replay')[0]!;
    sockets.deliver({ type: 'replay/done', requestId: replay.requestId, currentSeq: 6, complete: false });
    // 5 is behind the new cursor and dropped; 9 still waits, so another replay is asked for.
    expect(client.getState()).toEqual({ kind: 'resync-required', expectedSeq: 7, receivedSeq: 9 });
    expect(sockets.sentOf('replay')).toHaveLength(2);
    sockets.deliver({ type: 'replay/done', requestId: sockets.sentOf('replay')[1]!.requestId, currentSeq: 9, complete: true });
    expect(client.getState()).toEqual({ kind: 'ready' });
    expect(client.getLastSeq()).toBe(9);
  });

  it('a snapshot or a hydration restarts the cursor from its sequence', async () => {
    const { client, sockets, storage } = await atCursor(3);
    const snapshots = vi.fn();
    client.onSnapshot(snapshots);
    sockets.deliver(push(8));
    sockets.deliver({ type: 'snapshot', currentSeq: 20, status: { hostInstanceId: 'h9', mode: 'sdk', mock: false, ready: true, capabilities: {} } });
    expect(snapshots).toHaveBeenCalledTimes(1);
    expect(client.getState()).toEqual({ kind: 'ready' });
    expect(client.getCursor()).toEqual({ throughSeq: 20, hostInstanceId: 'h9' });
    expect(readCursor(storage, ENDPOINT)).toEqual({ throughSeq: 20, hostInstanceId: 'h9' });
    sockets.deliver({
      type: 'hydration',
      reason: 'replay-too-old',
      snapshot: { snapshotId: 's', hostInstanceId: 'h10', snapshotSeq: 31, status: {}, sessions: [], messagesBySession: {}, truncatedSessionIds: [] },
    });
    expect(client.getCursor()).toEqual({ throughSeq: 31, hostInstanceId: 'h10' });
  });

  it('a redial the host greets but leaves waiting asks for a replay after the request time-out', async () => {
    vi.useFakeTimers();
    const { client, sockets, hello } = await connected({ requestTimeoutMs: 5_000, heartbeatMs: 600_000 });
    helloFrom(sockets);
    sockets.deliver({ type: 'replay/done', requestId: 'hello', currentSeq: 0, complete: true });
    await hello;
    // Long after the first connect's own wait is over.
    await vi.advanceTimersByTimeAsync(60_000);
    sockets.last().events.close(1006, '');
    await vi.advanceTimersByTimeAsync(500);
    sockets.last().events.open();
    helloFrom(sockets);
    expect(sockets.sentOf('replay')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sockets.sentOf('replay')).toEqual([{ type: 'replay', requestId: expect.stringMatching(/^replay-/), sinceSeq: 0 }]);
    expect(client.getState().kind).toBe('connecting');
  });

  it('a subscriber that throws puts the client in error without moving the cursor', async () => {
    const { client, sockets } = await atCursor(1);
    client.onPush(() => {
      throw new Error('store broke');
    });
    sockets.deliver(push(2));
    expect(client.getState()).toEqual({ kind: 'error', reason: 'store broke' });
    expect(client.getLastSeq()).toBe(1);
    client.onSnapshot(() => {
      throw new Error('x');
    });
    sockets.deliver({ type: 'snapshot', currentSeq: 5, status: {} });
    expect(client.getState()).toEqual({ kind: 'error', reason: 'Host snapshot failed' });
    expect(client.getLastSeq()).toBe(1);
  });
});

describe('requests', () => {
  it('matches responses by request id, refuses what the host does not expose, and fails on error frames, time-outs and drops', async () => {
    vi.useFakeTimers();
    const { client, sockets, hello } = await connected({ requestTimeoutMs: 1000 });
    helloFrom(sockets, { capabilities: { allowedCommands: ['host/status', 'session/list', 'session/prompt'] } });
    await hello;
    await expect(client.request({ type: 'git/status' })).resolves.toMatchObject({ success: false, error: 'This Host does not expose git/status to remote clients' });
    await expect(client.request({ type: 'session/prompt' })).resolves.toMatchObject({ success: false, error: 'idempotency-key-required' });

    const status = client.request({ type: 'host/status' });
    const frame = sockets.sentOf('command')[0]!;
    expect(frame).toMatchObject({ requestId: expect.stringMatching(/^request-/), command: { type: 'host/status', id: frame.requestId } });
    sockets.deliver({ type: 'response', requestId: 'someone-else', response: { type: 'response', success: false } });
    sockets.deliver({ type: 'response', requestId: frame.requestId, response: { type: 'response', command: 'host/status', success: true } });
    await expect(status).resolves.toMatchObject({ success: true });

    const refused = client.request({ type: 'session/prompt', sessionId: 's' }, { idempotencyKey: ' k ' });
    const sent = sockets.sentOf('command')[1]!;
    expect(sent.idempotencyKey).toBe('k');
    sockets.deliver({ type: 'error', requestId: sent.requestId, code: 'busy', message: 'Run already active' });
    await expect(refused).rejects.toMatchObject({ name: 'HostRequestError', code: 'busy', message: 'Run already active' });

    const slow = client.request({ type: 'session/list' });
    const slowCheck = expect(slow).rejects.toThrow('Host request timed out: session/list');
    await vi.advanceTimersByTimeAsync(1001);
    await slowCheck;

    const dropped = client.request({ type: 'session/list' }, { timeoutMs: 60_000 });
    sockets.last().events.close(1006, 'network gone');
    await expect(dropped).rejects.toThrow('network gone');
    await expect(client.request({ type: 'session/list' })).rejects.toThrow('Unable to send Host request: session/list');
    client.close();
    await expect(client.request({ type: 'session/list' })).rejects.toThrow('Host client has been closed');
  });

  it('sends subscriptions de-duplicated and bounded, and waits for them to be applied', async () => {
    const { client, sockets, hello } = await connected();
    helloFrom(sockets);
    await hello;
    const ids = ['a', 'a', '', 'x'.repeat(257), ...Array.from({ length: 10 }, (_, i) => `s${i}`)];
    const update = client.updateSubscriptions(ids);
    const frame = sockets.sentOf('client/subscriptions')[0]!;
    expect(frame).toMatchObject({ revision: 1, subscriptions: { sessionIds: ['a', 's0', 's1', 's2', 's3', 's4', 's5', 's6'] } });
    sockets.deliver({ type: 'subscriptions/applied', requestId: frame.requestId, revision: 1, fenceSeq: 0 });
    await expect(update).resolves.toBeUndefined();
  });

  it('a change made while the hello is on its way waits for the host, then is sent; one the hello carried is not', async () => {
    const { client, sockets, hello } = await connected();
    expect(sockets.sentOf('client/hello')[0]).not.toHaveProperty('subscriptions');
    void client.updateSubscriptions(['a']);
    expect(sockets.sentOf('client/subscriptions')).toEqual([]);
    helloFrom(sockets);
    await hello;
    expect(sockets.sentOf('client/subscriptions').map((f) => f.subscriptions)).toEqual([{ sessionIds: ['a'] }]);

    // After a drop the next hello carries the set, so nothing more is sent for it.
    sockets.last().events.close(1006, '');
    await vi.waitFor(() => expect(sockets.sockets).toHaveLength(2), { timeout: 2000 });
    sockets.last().events.open();
    expect(sockets.sentOf('client/hello')[0]!.subscriptions).toEqual({ sessionIds: ['a'] });
    helloFrom(sockets);
    await Promise.resolve();
    expect(sockets.sentOf('client/subscriptions')).toEqual([]);
  });
});

describe('transport', () => {
  it('a socket that never opens fails the attempt with the connect time-out', async () => {
    vi.useFakeTimers();
    const sockets = fakeSockets();
    const transport = new HostWebSocketTransport({ endpoint: 'ws://h:1', socketFactory: sockets.factory, autoReconnect: false });
    const attempt = transport.connect();
    const check = expect(attempt).rejects.toThrow('Timed out connecting to Host at ws://h:1');
    await vi.advanceTimersByTimeAsync(10_000);
    await check;
    transport.close();
  });

  it('refuses a second connect while the first socket is still there, and shares a pending attempt', () => {
    const sockets = fakeSockets();
    const transport = new HostWebSocketTransport({ endpoint: 'ws://h:1', socketFactory: sockets.factory });
    const first = transport.connect();
    expect(transport.connect()).toBe(first);
    transport.close();
    return expect(first).rejects.toThrow('Host client closed');
  });

  it('a frame that breaks the protocol closes the socket with 4007 and its reason', async () => {
    const sockets = fakeSockets();
    const transport = new HostWebSocketTransport({ endpoint: 'ws://h:1', socketFactory: sockets.factory, autoReconnect: false });
    const attempt = transport.connect();
    sockets.last().events.open();
    sockets.last().events.text('{"type":"nope"}');
    expect(sockets.last().closed).toEqual([4007, 'Unknown Host wire message type: nope']);
    await expect(attempt).rejects.toThrow('Host WebSocket closed before handshake (4007): Unknown Host wire message type: nope');
  });

  it('wake() redials at once instead of waiting out the back-off', async () => {
    vi.useFakeTimers();
    const sockets = fakeSockets();
    const transport = new HostWebSocketTransport({ endpoint: 'ws://h:1', socketFactory: sockets.factory, reconnectMinMs: 5000, reconnectMaxMs: 5000 });
    void transport.connect().catch(() => undefined);
    sockets.last().events.close(1006, '');
    expect(sockets.sockets).toHaveLength(1);
    transport.wake();
    expect(sockets.sockets).toHaveLength(2);
    transport.close();
  });
});
