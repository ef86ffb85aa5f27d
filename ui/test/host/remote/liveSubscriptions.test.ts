// @vitest-environment node
// What the page tells a remote host about the sessions it shows, and how a target test treats the
// target the page is already connected to — both against a scripted host on a real socket.
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import WebSocket, { WebSocketServer } from 'ws';
import { HostClient } from '../../../src/host/client';
import { remoteConnectionFactory } from '../../../src/host/remote/connection';
import { browserSocketFactory } from '../../../src/host/remote/socket';
import { testHostTarget } from '../../../src/host/remote/targetChoice';
import { sessionSecretStore } from '../../../src/host/secrets';
import { liveSubscriptionSet, startLiveSubscriptions, type PaneSessionSource } from '../../../src/state/liveSubscriptions';
import { createAppStore } from '../../../src/state/store';

type Frame = Record<string, unknown> & { type: string };

const cleanups: (() => unknown)[] = [];
afterEach(async () => {
  for (const fn of cleanups.splice(0).reverse()) await fn();
});

/** A host that admits the token "door", catches every client up at once and answers status. */
async function scriptedHost() {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => server.once('listening', resolve));
  const connections: { hello: Frame; frames: Frame[] }[] = [];
  server.on('connection', (socket) => {
    const send = (frame: Record<string, unknown>) => socket.send(JSON.stringify(frame));
    socket.on('message', (data) => {
      const frame = JSON.parse(data.toString()) as Frame;
      if (frame.type === 'client/hello') {
        if (frame.authToken !== 'door' && !frame.deviceCredential) return socket.close(4003, 'unauthorized');
        connections.push({ hello: frame, frames: [] });
        send({ type: 'host/hello', hostInstanceId: 'h1', currentSeq: 0, capabilities: { boundedReplay: true }, authenticated: true });
        send({ type: 'replay/done', requestId: 'hello', currentSeq: 0, complete: true });
        return;
      }
      connections.at(-1)!.frames.push(frame);
      if (frame.type === 'command') {
        const command = frame.command as Frame;
        send({ type: 'response', requestId: frame.requestId, response: { type: 'response', command: command.type, id: command.id, success: true, data: { ready: true, mode: 'sdk', hostInstanceId: 'h1' } } });
      }
      if (frame.type === 'client/subscriptions') send({ type: 'subscriptions/applied', requestId: frame.requestId, revision: frame.revision, fenceSeq: 0 });
    });
  });
  const url = `ws://127.0.0.1:${(server.address() as AddressInfo).port}`;
  cleanups.push(
    () =>
      new Promise<void>((resolve) => {
        for (const client of server.clients) client.terminate();
        server.close(() => resolve());
      }),
  );
  const updates = () => connections.flatMap((c) => c.frames.filter((f) => f.type === 'client/subscriptions').map((f) => (f.subscriptions as { sessionIds: string[] }).sessionIds));
  return { url, connections, updates };
}

const socketFactory = browserSocketFactory(WebSocket as unknown as typeof globalThis.WebSocket);

async function connectedClient(url: string) {
  const client = new HostClient({
    transport: 'remote',
    remoteTarget: { endpoint: url, authToken: 'door' },
    remoteConnection: remoteConnectionFactory({ socketFactory, storage: null, secrets: sessionSecretStore }),
  });
  cleanups.push(() => client.dispose());
  return client;
}

function panes(initial: string[] = []): PaneSessionSource & { set(ids: string[]): void } {
  let ids = initial;
  const listeners = new Set<(ids: readonly string[]) => void>();
  return {
    current: () => ids,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next) {
      ids = next;
      for (const listener of listeners) listener(next);
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 100));

describe('live subscription set', () => {
  const long = 'x'.repeat(257);
  it.each([
    ['nothing shown', null, [], []],
    ['active only', 'a', [], ['a']],
    ['active first, then panes', 'a', ['p1', 'p2'], ['a', 'p1', 'p2']],
    ['active also in a pane counts once', 'a', ['p1', 'a', 'p1'], ['a', 'p1']],
    ['no active session', null, ['p1', null, 'p2'], ['p1', 'p2']],
    ['empty and over-long ids are left out', '', ['', long, 'ok'], ['ok']],
    ['at most eight', 'a', ['1', '2', '3', '4', '5', '6', '7', '8'], ['a', '1', '2', '3', '4', '5', '6', '7']],
  ] as const)('%s', (_name, active, paneIds, expected) => {
    expect(liveSubscriptionSet(active, paneIds)).toEqual(expected);
  });
});

describe('live subscriptions over a remote connection', () => {
  it('the hello carries the sessions shown, and each change of them is sent once', async () => {
    const host = await scriptedHost();
    const client = await connectedClient(host.url);
    const store = createAppStore();
    const shown = panes(['p1']);
    store.dispatch({ type: 'session/set', sessionId: 's1' });
    cleanups.push(startLiveSubscriptions(client, store, shown));
    await settle();
    await client.connect();
    expect(host.connections[0]!.hello.subscriptions).toEqual({ sessionIds: ['s1', 'p1'] });
    expect(host.updates()).toEqual([]);

    // A session opened and a pane bound in the same turn make one update.
    store.dispatch({ type: 'session/set', sessionId: 's2' });
    shown.set(['p1', 'p2']);
    await settle();
    expect(host.updates()).toEqual([['s2', 'p1', 'p2']]);

    // Re-opening the same session, or the same sessions in another order, sends nothing.
    store.dispatch({ type: 'session/set', sessionId: 's2' });
    shown.set(['p2', 'p1']);
    await settle();
    expect(host.updates()).toHaveLength(1);

    store.dispatch({ type: 'session/set', sessionId: 'p1' });
    await settle();
    expect(host.updates()).toEqual([
      ['s2', 'p1', 'p2'],
      ['p1', 'p2'],
    ]);
    const revisions = host.connections[0]!.frames.filter((f) => f.type === 'client/subscriptions').map((f) => f.revision);
    expect(revisions).toEqual([1, 2]);
  });
});

describe('testing a target', () => {
  it('the connected target answers over the live connection; another token opens a probe', async () => {
    const host = await scriptedHost();
    const client = await connectedClient(host.url);
    await client.connect();
    await settle();
    expect(host.connections).toHaveLength(1);
    const probe = remoteConnectionFactory({ probe: true, socketFactory, secrets: sessionSecretStore });

    expect(await testHostTarget({ endpoint: host.url, authToken: 'door' }, probe, client.liveRemoteTarget())).toEqual({ ok: true, hostInstanceId: 'h1', reusedConnection: true });
    expect(host.connections).toHaveLength(1);
    expect(host.connections[0]!.frames.filter((f) => f.type === 'command' && (f.command as Frame).type === 'host/status').length).toBeGreaterThanOrEqual(2);

    expect(await testHostTarget({ endpoint: host.url, authToken: 'wrong' }, probe, client.liveRemoteTarget())).toMatchObject({ ok: false, error: expect.stringContaining('4003') });
    expect(await testHostTarget({ endpoint: host.url, authToken: 'door' }, probe, null)).toEqual({ ok: true, hostInstanceId: 'h1', reusedConnection: false });
    expect(host.connections).toHaveLength(2);
    expect(host.connections[1]!.hello.clientId).toMatch(/^desktop-probe-/);
  });
});
