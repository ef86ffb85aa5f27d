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

describe('remote connection readiness', () => {
  it('a lost host stays not ready while the redials fail, and is ready again once a new socket is greeted', async () => {
    vi.useFakeTimers();
    const sockets = fakeSockets();
    const ready: boolean[] = [];
    const connection = new RemoteConnection(
      { endpoint: 'ws://127.0.0.1:8787', authToken: 'door' },
      { emit: () => undefined, setReady: (value) => void ready.push(value), setMode: () => undefined },
      { socketFactory: sockets.factory, storage: null, secrets: sessionSecretStore },
    );
    connections.push(connection);
    const connected = connection.connect();
    await vi.advanceTimersByTimeAsync(0);
    await greet(sockets);
    await connected;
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
});
