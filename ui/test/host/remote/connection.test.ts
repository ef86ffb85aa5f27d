// The remote transport's readiness as the rest of the page sees it, over sockets the test drives.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HostClient } from '../../../src/host/client';
import { RemoteConnection, remoteConnectionFactory } from '../../../src/host/remote/connection';
import { startHost } from '../../../src/host/startup';
import type { HostSocketEvents, HostSocketFactory } from '../../../src/host/remote/socket';
import { sessionSecretStore } from '../../../src/host/secrets';

type Frame = Record<string, unknown> & { type: string };

function fakeSockets() {
  const sockets: { events: HostSocketEvents; sent: Frame[] }[] = [];
  const factory: HostSocketFactory = (_url, events) => {
    const entry = { events, sent: [] as Frame[] };
    sockets.push(entry);
    return { send: (text) => void entry.sent.push(JSON.parse(text) as Frame), close: () => undefined };
  };
  return { factory, sockets, last: () => sockets[sockets.length - 1]! };
}

/** Opens the newest socket and answers it as a host would: hello, caught up, status on request. */
async function greet(sockets: ReturnType<typeof fakeSockets>) {
  const socket = sockets.last();
  socket.events.open();
  socket.events.text(JSON.stringify({ type: 'host/hello', hostInstanceId: 'h1', currentSeq: 0, capabilities: { boundedReplay: true }, authenticated: true }));
  socket.events.text(JSON.stringify({ type: 'replay/done', requestId: 'hello', currentSeq: 0, complete: true }));
  await vi.advanceTimersByTimeAsync(0);
  for (const frame of socket.sent.filter((f) => f.type === 'command' && (f.command as Frame).type === 'host/status')) {
    socket.events.text(JSON.stringify({ type: 'response', requestId: frame.requestId, response: { type: 'response', command: 'host/status', success: true, data: { ready: true, mode: 'sdk' } } }));
  }
  await vi.advanceTimersByTimeAsync(0);
}

const connections: RemoteConnection[] = [];
afterEach(() => {
  for (const c of connections.splice(0)) c.close();
  vi.useRealTimers();
});

/** A connection to a host the test plays, greeted and caught up; pushes and readiness recorded. */
async function greetedConnection() {
  vi.useFakeTimers();
  const sockets = fakeSockets();
  const ready: boolean[] = [];
  const pushes: Frame[] = [];
  const connection = new RemoteConnection(
    { endpoint: 'ws://127.0.0.1:8787', authToken: 'door' },
    { emit: (push) => void pushes.push(push as Frame), setReady: (value) => void ready.push(value), setMode: () => undefined },
    { socketFactory: sockets.factory, storage: null, secrets: sessionSecretStore },
  );
  connections.push(connection);
  const connected = connection.connect();
  await vi.advanceTimersByTimeAsync(0);
  await greet(sockets);
  await connected;
  return { connection, sockets, ready, pushes };
}

describe('remote connection readiness', () => {
  it('a lost host stays not ready while the redials fail, and is ready again once a new socket is greeted', async () => {
    const { connection, sockets, ready } = await greetedConnection();
    expect(ready.at(-1)).toBe(true);

    // The host dies: the socket closes abnormally, and every redial is refused.
    sockets.last().events.close(1006, '');
    expect(ready.at(-1)).toBe(false);
    for (let attempt = 0; attempt < 3; attempt++) {
      await vi.advanceTimersByTimeAsync(2_000);
      expect(ready.at(-1)).toBe(false);
      sockets.last().events.close(1006, 'connection refused');
    }
    expect(ready.slice(ready.lastIndexOf(true) + 1)).toEqual([false]);
    expect(connection.isOpen()).toBe(false);

    // Back again: the next socket's hello brings readiness back.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(ready.at(-1)).toBe(false);
    await greet(sockets);
    expect(ready.at(-1)).toBe(true);
    expect(connection.isOpen()).toBe(true);
  });

  it('a host that refuses the redial of an attached page is shown to the person; a mere drop is not', async () => {
    vi.useFakeTimers();
    const sockets = fakeSockets();
    const client = new HostClient({
      transport: 'remote',
      remoteTarget: { endpoint: 'ws://127.0.0.1:8787', authToken: 'door' },
      remoteConnection: remoteConnectionFactory({ socketFactory: sockets.factory, storage: null, secrets: sessionSecretStore }),
      clientPrincipalId: () => 'p',
    });
    const errors: string[] = [];
    const startup = startHost(
      client,
      { dispatch: () => undefined, keepStatus: () => undefined, keepConfig: () => undefined, showGlobalError: (text) => void errors.push(text) },
      () => undefined,
    );
    await vi.advanceTimersByTimeAsync(0);
    await greet(sockets);
    expect(client.isReady()).toBe(true);

    sockets.last().events.close(1006, '');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(errors).toEqual([]);
    // The redial reaches a host that no longer knows this device.
    sockets.last().events.open();
    sockets.last().events.close(4004, 'Host does not know this device');
    expect(errors).toEqual(['Host rejected the connection (4004): Host does not know this device']);
    expect(client.isReady()).toBe(false);
    // No further redial follows a refusal.
    const dialed = sockets.sockets.length;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sockets.sockets.length).toBe(dialed);
    startup.dispose();
    await client.dispose();
  });

  it('a snapshot and a hydration reach the page as the host sent them, so the store can catch up', async () => {
    const { sockets, pushes } = await greetedConnection();
    const socket = sockets.last();
    socket.events.text(JSON.stringify({ type: 'snapshot', currentSeq: 40, status: { hostInstanceId: 'h1', mode: 'rpc', ready: true, mock: false } }));
    const hydration = {
      type: 'hydration',
      reason: 'replay-too-old',
      snapshot: { snapshotId: 'snap-1', hostInstanceId: 'h1', snapshotSeq: 41, status: {}, sessions: [{ id: 's1' }], messagesBySession: {}, truncatedSessionIds: [] },
    };
    socket.events.text(JSON.stringify(hydration));
    expect(pushes.find((p) => p.type === 'snapshot')).toMatchObject({ currentSeq: 40, status: { mode: 'rpc' } });
    expect(pushes.find((p) => p.type === 'hydration')).toEqual(hydration);
  });

  it.each([
    ['the page\'s connection presents the credential kept for the endpoint', false, { deviceCredential: { deviceId: 'd1', deviceSecret: 's1' }, deviceName: 'tavro desktop' }],
    ['a probe presents only what the form holds, and asks for no credential', true, {}],
  ])('%s', async (_name, probe, expected) => {
    vi.useFakeTimers();
    const endpoint = 'ws://127.0.0.1:8787';
    await sessionSecretStore.set(`remote-host-token:${endpoint}`, 'kept-token');
    await sessionSecretStore.set(`remote-host-device:${endpoint}`, JSON.stringify({ deviceId: 'd1', deviceSecret: 's1' }));
    const sockets = fakeSockets();
    const connection = new RemoteConnection({ endpoint }, { emit: () => undefined, setReady: () => undefined, setMode: () => undefined }, {
      socketFactory: sockets.factory,
      storage: null,
      secrets: sessionSecretStore,
      probe,
    });
    connections.push(connection);
    void connection.connect().catch(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    sockets.last().events.open();
    const hello = sockets.last().sent.find((f) => f.type === 'client/hello')!;
    expect({ authToken: hello.authToken, deviceCredential: hello.deviceCredential, deviceName: hello.deviceName }).toEqual({
      authToken: undefined,
      deviceCredential: undefined,
      deviceName: undefined,
      ...expected,
    });
    await sessionSecretStore.delete(`remote-host-token:${endpoint}`);
    await sessionSecretStore.delete(`remote-host-device:${endpoint}`);
  });
});
