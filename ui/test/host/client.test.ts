import { afterEach, describe, expect, it, vi } from 'vitest';
import { HostClient, chooseTransport } from '../../src/host/client';
import { commandTimeoutMs } from '../../src/host/commandRules';
import type { HostPush, HostResponse } from '../../src/host/protocol';
import type { RemoteConnectionFactory } from '../../src/host/remoteConnection';
import { FakeShell } from '../helpers/fakeShell';
import { fakeMockBackend } from '../helpers/fakeMock';

const principal = () => 'principal-1';

function liveClient(shell = new FakeShell().install()) {
  return { shell, client: new HostClient({ transport: 'live', clientPrincipalId: principal }) };
}

function mockClient(backend = fakeMockBackend(), pageSearch = '') {
  return { backend, client: new HostClient({ transport: 'mock', mockBackend: backend.load, pageSearch }) };
}

function remoteClient(allowedCommands?: string[]) {
  const sent: { type: string; timeoutMs: number; idempotencyKey?: string }[] = [];
  const factory: RemoteConnectionFactory = () => ({
    connect: async () => undefined,
    request: async (command, options) => {
      sent.push({ type: command.type, ...options });
      return { type: 'response', command: command.type, id: command.id, success: true };
    },
    close: () => undefined,
    isOpen: () => true,
    presentedTarget: () => null,
    capabilities: () => (allowedCommands ? { allowedCommands } : {}),
    hostInstanceId: () => 'remote-1',
    updateSubscriptions: async () => undefined,
    subscribeBinary: () => () => undefined,
  });
  const client = new HostClient({
    transport: 'remote',
    remoteTarget: { endpoint: 'ws://127.0.0.1:8787' },
    remoteConnection: factory,
    clientPrincipalId: principal,
  });
  return { client, sent };
}

afterEach(() => {
  FakeShell.uninstall();
});

describe('transport choice', () => {
  it.each([
    ['mock', false, 'mock'],
    [true, true, 'mock'],
    ['live', false, 'live'],
    [false, false, 'live'],
    ['remote', true, 'remote'],
    ['auto', true, 'live'],
    ['auto', false, 'mock'],
    [undefined, false, 'mock'],
  ] as const)('%s with shell=%s → %s', (requested, inShell, expected) => {
    expect(chooseTransport(requested, inShell)).toBe(expected);
  });
});

describe('HostClient.request', () => {
  it('numbers made-up ids from ui-1 and leaves a caller id and the counter alone', async () => {
    const { client, backend } = mockClient();
    await client.request({ type: 'host/ping' });
    await client.request({ type: 'host/ping', id: 'mine' });
    await client.request({ type: 'host/ping' });
    expect(backend.handled.map((c) => c.id)).toEqual(['ui-1', 'mine', 'ui-2']);
  });

  it('refuses a key-requiring command with a blank key on live without reaching the shell', async () => {
    const { client, shell } = liveClient();
    const response = await client.request({ type: 'session/prompt', sessionId: 's' }, { idempotencyKey: '   ' });
    expect(response).toEqual({
      type: 'response',
      command: 'session/prompt',
      success: false,
      error: 'idempotency-key-required',
      problem: { code: 'idempotency-key-required' },
      id: 'ui-1',
    });
    expect(shell.invocations).toEqual([]);
  });

  it('hands the same keyless command to the mock host', async () => {
    const { client, backend } = mockClient();
    const response = await client.request({ type: 'session/prompt', sessionId: 's' }, { idempotencyKey: '  ' });
    expect(response.success).toBe(true);
    expect(backend.handled).toHaveLength(1);
  });

  it('refuses a keyless key-requiring command on remote too', async () => {
    const { client, sent } = remoteClient();
    const response = await client.request({ type: 'settings/apply', input: {} });
    expect(response.error).toBe('idempotency-key-required');
    expect(sent).toEqual([]);
  });

  it('wraps a live command in an envelope with the trimmed key, the principal and the live limit', async () => {
    const { client, shell } = liveClient();
    await client.request({ type: 'session/prompt', sessionId: 's' }, { idempotencyKey: '  key-1 ' });
    await client.request({ type: 'session/list' });
    const [prompt, list] = shell.requests();
    expect(prompt).toEqual({
      command: {
        v: 1,
        command: { type: 'session/prompt', sessionId: 's', id: 'ui-1' },
        idempotencyKey: 'key-1',
        clientPrincipalId: 'principal-1',
      },
      timeoutMs: 5000,
    });
    expect(list!.command).not.toHaveProperty('idempotencyKey');
    expect(list!.timeoutMs).toBe(15000);
  });

  it('turns a rejected host_request into a failed response with the error text and the id', async () => {
    const { client, shell } = liveClient();
    shell.on('host_request', () => {
      throw new Error('  host process is not running  ');
    });
    const response = await client.request({ type: 'session/list' });
    expect(response).toEqual({
      type: 'response',
      command: 'session/list',
      success: false,
      error: 'host process is not running',
      id: 'ui-1',
    });
  });

  it('returns the shell failure reply of a dead host unchanged', async () => {
    const { client, shell } = liveClient();
    const died: HostResponse = { type: 'response', command: 'session/list', success: false, error: 'host process died: exit 1' };
    shell.on('host_request', () => died);
    expect(await client.request({ type: 'session/list' })).toEqual(died);
  });

  it('answers phone-access commands only on live, even when a remote host allows them', async () => {
    const remote = remoteClient(['mobile-access/status']);
    const mock = mockClient();
    for (const client of [remote.client, mock.client]) {
      const response = await client.request({ type: 'mobile-access/status' });
      expect(response.error).toBe('Phone access is only available on this computer’s built-in host');
    }
    expect(remote.sent).toEqual([]);
    expect(mock.backend.handled).toEqual([]);

    const { client, shell } = liveClient();
    await client.request({ type: 'mobile-access/status' });
    expect(shell.requests()[0]!.timeoutMs).toBe(15000);
  });

  it('refuses on remote what the host does not expose, and sends the rest with remote limits', async () => {
    const { client, sent } = remoteClient(['host/status', 'session/compact']);
    await client.connect();
    const refused = await client.request({ type: 'git/status' });
    expect(refused.error).toBe('This Host does not expose git/status to remote clients');
    await client.request({ type: 'host/status' });
    await client.request({ type: 'session/compact' });
    expect(sent).toEqual([
      { type: 'host/status', timeoutMs: 15000 },
      { type: 'session/compact', timeoutMs: 3_600_000 },
    ]);
  });
});

describe('per-command time limits', () => {
  it.each([
    ['mobile-access/revoke-device', 15000, 15000],
    ['session/compact', 0, 3_600_000],
    ['session/compact-export', 0, 3_600_000],
    ['session/steer', 5000, 30000],
    ['project/authorize-terminal', 5000, 30000],
    ['host/ping', 3000, 15000],
    ['plugins/registry/list', 120000, 120000],
    ['pet/install-registry', 120000, 120000],
    ['models/image-test', 360000, 360000],
    ['pet/store-query', 30000, 30000],
    ['session/list', 15000, 15000],
  ])('%s: live %i ms, remote %i ms', (type, live, remote) => {
    expect(commandTimeoutMs(type, 'live')).toBe(live);
    expect(commandTimeoutMs(type, 'remote')).toBe(remote);
  });
});

describe('HostClient pushes and lifecycle', () => {
  it('calls subscribers in subscription order and stops after unsubscribe', () => {
    const { client } = mockClient();
    const seen: string[] = [];
    const stopA = client.subscribe((push) => seen.push(`a:${push.type}`));
    client.subscribe(() => {
      throw new Error('broken subscriber');
    });
    client.subscribe((push) => seen.push(`c:${push.type}`));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    client.emit({ type: 'run/updated' });
    stopA();
    client.emit({ type: 'run/terminal' });
    expect(seen).toEqual(['a:run/updated', 'c:run/updated', 'c:run/terminal']);
  });

  it('connect on a ready live client re-announces readiness without restarting the host', async () => {
    const { client, shell } = liveClient();
    shell.on('host_request', (args) => {
      const envelope = args?.command as { command: { type: string; id: string } };
      return { type: 'response', command: 'host/status', id: envelope.command.id, success: true, data: { mode: 'rpc', ready: true } };
    });
    await client.connect();
    expect(client.isReady()).toBe(true);
    const pushes: HostPush[] = [];
    client.subscribe((push) => pushes.push(push));
    await client.connect();
    expect(shell.invocations.filter((c) => c.command === 'host_start')).toHaveLength(1);
    expect(pushes).toEqual([{ type: 'host/status', mode: 'rpc', ready: true, mock: false }]);
  });

  it('shares one connection attempt between overlapping connects', async () => {
    const { client, shell } = liveClient();
    await Promise.all([client.connect(), client.connect()]);
    expect(shell.invocations.filter((c) => c.command === 'host_start')).toHaveLength(1);
  });

  it('fails connect when host_start throws', async () => {
    const { client, shell } = liveClient();
    shell.on('host_start', () => {
      throw new Error('spawn host failed: not found');
    });
    await expect(client.connect()).rejects.toThrow('spawn host failed: not found');
    expect(client.isReady()).toBe(false);
  });

  it('mock connect loads the backend once for concurrent first uses and announces a ready mock', async () => {
    const { client, backend } = mockClient();
    const pushes: HostPush[] = [];
    client.subscribe((push) => pushes.push(push));
    await Promise.all([client.connect(), client.request({ type: 'host/ping' })]);
    expect(backend.loads()).toBe(1);
    expect(client.isReady()).toBe(true);
    expect(pushes).toEqual([{ type: 'host/status', mode: 'sdk', ready: true, mock: true }]);
  });

  it('mock applies the page-address switches once when the backend is made', async () => {
    const { client, backend } = mockClient(fakeMockBackend(), '?e2eSeedSessions=3&e2eHostDiagnostics=1');
    await client.connect();
    await client.request({ type: 'host/ping' });
    expect(backend.seeded).toEqual([3]);
    expect((window as unknown as Record<string, unknown>).__TAVRO_E2E_HOST_STATS__).toEqual({ handled: 1 });
    await client.dispose();
    expect('__TAVRO_E2E_HOST_STATS__' in window).toBe(false);
  });

  it('a failed mock load is retried by the next use', async () => {
    let attempts = 0;
    const backend = fakeMockBackend();
    const client = new HostClient({
      transport: 'mock',
      pageSearch: '',
      mockBackend: async () => {
        attempts += 1;
        if (attempts === 1) throw new Error('chunk failed to load');
        return backend.load();
      },
    });
    expect((await client.request({ type: 'host/ping' })).error).toBe('chunk failed to load');
    expect((await client.request({ type: 'host/ping' })).success).toBe(true);
  });

  it('dispose stops the listeners and the live host, drops subscribers and readiness', async () => {
    const { client, shell } = liveClient();
    shell.on('host_request', (args) => {
      const envelope = args?.command as { command: { type: string; id: string } };
      return { type: 'response', command: 'host/status', id: envelope.command.id, success: true, data: { ready: true } };
    });
    await client.connect();
    const seen: HostPush[] = [];
    client.subscribe((push) => seen.push(push));
    await client.dispose();
    expect(shell.invocations.at(-1)!.command).toBe('host_stop');
    expect(shell.listenerCount('host-message')).toBe(0);
    expect(client.isReady()).toBe(false);
    client.emit({ type: 'run/updated' });
    expect(seen).toEqual([]);
    expect((await client.request({ type: 'session/list' })).error).toBe('Host client has been closed');
  });

  // A client disposed while it was still connecting (every development-mode mount does this) kept
  // the four shell listeners it was adding and then started the host again after stopping it.
  it.each([0, 1, 2, 3, 4, 5, 6, 8, 12])('disposed %i turns into connecting, it leaks no listener and never starts after stopping', async (turns) => {
    const { client, shell } = liveClient();
    let finishStart: () => void = () => undefined;
    shell.on('host_start', () => new Promise<null>((resolve) => (finishStart = () => resolve(null))));
    const connecting = client.connect().catch((error: Error) => error.message);
    for (let i = 0; i < turns; i++) await Promise.resolve();
    const disposed = client.dispose();
    finishStart();
    await disposed;
    finishStart();
    expect(await connecting).toBe('Host client has been closed');
    for (const event of ['host-status', 'host-message', 'host-message-batch', 'host-log']) expect(shell.listenerCount(event)).toBe(0);
    const calls = shell.log.filter((entry) => entry === 'invoke:host_start' || entry === 'invoke:host_stop');
    // Either the client never started the host, or it stopped the host it started, in that order.
    expect([[], ['invoke:host_start', 'invoke:host_stop']]).toContainEqual(calls);
    expect(shell.requests()).toEqual([]);
    expect(client.isReady()).toBe(false);
  });

  it('a client replacing a disposed one starts the host after the old one has stopped it', async () => {
    const shell = new FakeShell().install();
    const first = new HostClient({ transport: 'live', clientPrincipalId: principal });
    await first.connect();
    const stopping = first.dispose();
    const second = new HostClient({ transport: 'live', clientPrincipalId: principal });
    await Promise.all([stopping, second.connect()]);
    expect(shell.log.filter((entry) => entry.startsWith('invoke:host_st'))).toEqual(['invoke:host_start', 'invoke:host_stop', 'invoke:host_start']);
    expect(shell.listenerCount('host-message')).toBe(1);
    await second.dispose();
  });

  it('remote support queries follow the host capabilities; other transports support everything', async () => {
    const { client } = remoteClient(['session/list']);
    await client.connect();
    expect(client.supportsCommand('session/list')).toBe(true);
    expect(client.supportsCommand('git/status')).toBe(false);
    expect(client.supportsForegroundAdmission()).toBe(false);
    expect(mockClient().client.supportsCommand('git/status')).toBe(true);
    expect(mockClient().client.supportsForegroundAdmission()).toBe(true);
  });
});

describe('remote transport without a target', () => {
  it('refuses to connect with a clear error, fails commands without throwing, and gives no binary frames', async () => {
    const client = new HostClient({ transport: 'remote' });
    await expect(client.connect()).rejects.toThrow('Remote Host target is not configured');
    const response = await client.request({ type: 'host/status' });
    expect(response).toMatchObject({ success: false, error: 'Remote Host target is not configured', id: 'ui-1' });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(client.subscribeBinary(() => undefined)).toBeTypeOf('function');
  });
});

describe('remote connection on first use', () => {
  it('makes one connection for concurrent first uses, none once disposed, and binary listeners wait for it', async () => {
    const made: string[] = [];
    const binary: ((bytes: Uint8Array) => void)[] = [];
    const factory: RemoteConnectionFactory = (target) => {
      made.push(target.endpoint);
      return {
        connect: async () => undefined,
        request: async (command) => ({ type: 'response', command: command.type, id: command.id, success: true }),
        close: () => undefined,
        isOpen: () => true,
        presentedTarget: () => null,
        capabilities: () => ({}),
        hostInstanceId: () => 'remote-1',
        updateSubscriptions: async () => undefined,
        subscribeBinary: (listener) => {
          binary.push(listener);
          return () => binary.splice(binary.indexOf(listener), 1);
        },
      };
    };
    const target = { endpoint: 'ws://127.0.0.1:8787' };
    const client = new HostClient({ transport: 'remote', remoteTarget: target, remoteConnection: factory });
    const got: number[] = [];
    const stop = client.subscribeBinary((bytes) => got.push(bytes.length));
    await Promise.all([client.connect(), client.request({ type: 'host/status' }), client.updateSubscriptions(['s1'])]);
    expect(made).toEqual([target.endpoint]);
    binary.forEach((listener) => listener(new Uint8Array(3)));
    stop();
    expect(got).toEqual([3]);
    expect(binary).toHaveLength(0);

    const closed = new HostClient({ transport: 'remote', remoteTarget: target, remoteConnection: factory });
    const pending = closed.connect();
    await closed.dispose();
    await expect(pending).rejects.toThrow();
    expect(made).toHaveLength(1);
  });
});
