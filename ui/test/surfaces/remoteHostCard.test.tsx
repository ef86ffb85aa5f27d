import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { HostClient } from '../../src/host/client';
import type { LiveRemoteTarget, RemoteConnectionFactory, RemoteHostConnection } from '../../src/host/remoteConnection';
import { onRemoteTargetChange } from '../../src/host/remoteTarget';
import type { SecretStore } from '../../src/host/secrets';
import { RemoteHostCard, statusOf } from '../../src/surfaces/remoteHost/RemoteHostCard';
import { SurfaceLocaleContext } from '../../src/surfaces/text';

const TARGET_KEY = 'tavro.desktop.remote-host-target';

function memoryStorage(): Storage {
  const map = new Map<string, string>();
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    key: (i: number) => [...map.keys()][i] ?? null,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

function memorySecrets(): SecretStore & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return {
    map,
    get: async (n) => map.get(n) ?? null,
    set: async (n, v) => {
      map.set(n, v);
      return 'secret-service';
    },
    delete: async (n) => void map.delete(n),
  };
}

const probe = (instance: string | Error): RemoteConnectionFactory => () =>
  ({
    connect: async () => {
      if (instance instanceof Error) throw instance;
    },
    request: async (command) => ({ type: 'response', command: command.type, success: true, data: { hostInstanceId: instance } }),
    close: () => {},
    isOpen: () => true,
    capabilities: () => undefined,
    hostInstanceId: () => null,
    updateSubscriptions: async () => {},
    presentedTarget: () => null,
    subscribeBinary: () => () => {},
  }) as RemoteHostConnection;

const client = (transport: string, ready = false) =>
  ({ getTransport: () => transport, isReady: () => ready, subscribe: () => () => {}, liveRemoteTarget: () => null }) as unknown as HostClient;

afterEach(cleanup);

// Mantine asks for the colour scheme; jsdom has no media queries.
beforeAll(() => {
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => {},
    removeEventListener: () => {},
    addListener: () => {},
    removeListener: () => {},
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
});

describe('remote host card', () => {
  it.each([
    ['live', false, 'local'],
    ['remote', true, 'remote'],
    ['remote', false, 'disconnected'],
    ['mock', true, 'disconnected'],
  ] as const)('%s transport, ready %s → %s', (transport, ready, status) => {
    expect(statusOf(client(transport), ready)).toBe(status);
  });

  it('tests a target before keeping it, keeps the token out of page storage and shows it masked', { timeout: 30_000 }, async () => {
    const storage = memoryStorage();
    const secrets = memorySecrets();
    const view = (factory: RemoteConnectionFactory) => (
      <MantineProvider>
        <SurfaceLocaleContext.Provider value="en">
          <RemoteHostCard client={client('remote')} storage={storage} secrets={secrets} probe={factory} />
        </SurfaceLocaleContext.Provider>
      </MantineProvider>
    );
    const { rerender } = render(view(probe(new Error('Host rejected the connection (4003): unauthorized'))));
    expect(screen.getByTestId('remote-host-status')).toHaveTextContent('Disconnected');
    fireEvent.change(screen.getByTestId('remote-host-endpoint'), { target: { value: 'ws://10.0.0.5:8787' } });
    fireEvent.change(screen.getByTestId('remote-host-token'), { target: { value: 'secret-token-1234' } });
    fireEvent.click(screen.getByTestId('remote-host-connect'));
    expect(await screen.findByTestId('remote-host-error')).toHaveTextContent('Host rejected the connection (4003): unauthorized');
    expect(storage.getItem(TARGET_KEY)).toBeNull();

    rerender(view(probe('inst-42')));
    fireEvent.click(screen.getByTestId('remote-host-connect'));
    expect(await screen.findByTestId('remote-host-result')).toHaveTextContent('hostInstanceId: inst-42');
    expect(JSON.parse(storage.getItem(TARGET_KEY)!)).toEqual({ endpoint: 'ws://10.0.0.5:8787' });
    expect(secrets.map.get('remote-host-token:ws://10.0.0.5:8787')).toBe('secret-token-1234');
    expect(await screen.findByText('Saved token: ••••••••1234 (leave empty to keep it)')).toBeInTheDocument();
    expect(document.body.innerHTML).not.toContain('secret-token-1234');

    fireEvent.click(screen.getByTestId('remote-host-use-local'));
    expect(storage.getItem(TARGET_KEY)).toBeNull();
    expect(storage.getItem('tavro.desktop.host-launch-mode')).toBe('sidecar');
    await waitFor(() => expect(secrets.map.size).toBe(0));
  });
});

describe('remote host card on an attached page', () => {
  const ENDPOINT = 'ws://10.0.0.5:8787';

  /** A page attached to ENDPOINT with the token `presented`, its connection ready or not. */
  function attached(presented: string, ready: boolean) {
    const storage = memoryStorage();
    storage.setItem(TARGET_KEY, JSON.stringify({ endpoint: ENDPOINT }));
    const secrets = memorySecrets();
    secrets.map.set(`remote-host-token:${ENDPOINT}`, presented);
    secrets.map.set(`remote-host-device:${ENDPOINT}`, '{"deviceId":"d1","deviceSecret":"s1"}');
    const live: LiveRemoteTarget = {
      target: { endpoint: ENDPOINT, authToken: presented },
      ready,
      requestStatus: async () => ({ type: 'response', command: 'host/status', success: true, data: { hostInstanceId: 'live-inst' } }),
      hostInstanceId: () => 'live-inst',
    };
    const page = { getTransport: () => 'remote', isReady: () => ready, subscribe: () => () => {}, liveRemoteTarget: () => live } as unknown as HostClient;
    return { storage, secrets, page };
  }

  function connectWith(setup: ReturnType<typeof attached>, token: string, factory: RemoteConnectionFactory) {
    render(
      <MantineProvider>
        <SurfaceLocaleContext.Provider value="en">
          <RemoteHostCard client={setup.page} storage={setup.storage} secrets={setup.secrets} probe={factory} />
        </SurfaceLocaleContext.Provider>
      </MantineProvider>,
    );
    fireEvent.change(screen.getByTestId('remote-host-token'), { target: { value: token } });
    fireEvent.click(screen.getByTestId('remote-host-connect'));
  }

  it.each([
    ['a new token for the same endpoint', 'new-token-5678', true],
    ['the same token while its connection is refused', 'old-token-1234', false],
  ])('%s makes a new client at once with what was tested', { timeout: 30_000 }, async (_name, token, liveReady) => {
    const setup = attached('old-token-1234', liveReady);
    const changed = vi.fn();
    const stop = onRemoteTargetChange(changed);
    try {
      connectWith(setup, token, probe('inst-2'));
      expect(await screen.findByTestId('remote-host-result')).toHaveTextContent('hostInstanceId: inst-2');
      expect(changed).toHaveBeenCalledTimes(1);
      expect(changed).toHaveBeenCalledWith({ endpoint: ENDPOINT });
      // The next client presents the tested token, not a credential issued under the old one.
      expect(setup.secrets.map.get(`remote-host-token:${ENDPOINT}`)).toBe(token);
      expect(setup.secrets.map.has(`remote-host-device:${ENDPOINT}`)).toBe(false);
    } finally {
      stop();
    }
  });

  it('the target the page is connected to answers over its own connection and keeps the client', { timeout: 30_000 }, async () => {
    const setup = attached('old-token-1234', true);
    const changed = vi.fn();
    const stop = onRemoteTargetChange(changed);
    const unused = vi.fn(probe('never'));
    try {
      connectWith(setup, 'old-token-1234', unused);
      expect(await screen.findByTestId('remote-host-result')).toHaveTextContent('hostInstanceId: live-inst');
      expect(unused).not.toHaveBeenCalled();
      expect(changed).not.toHaveBeenCalled();
      expect(setup.secrets.map.has(`remote-host-device:${ENDPOINT}`)).toBe(true);
    } finally {
      stop();
    }
  });

  it('an empty token field keeps the saved token: the test presents it and the client is made with it', { timeout: 30_000 }, async () => {
    const setup = attached('old-token-1234', false);
    const presented: (string | undefined)[] = [];
    const watching: RemoteConnectionFactory = (target, hooks) => {
      presented.push(target.authToken);
      return probe('inst-3')(target, hooks);
    };
    connectWith(setup, '', watching);
    expect(await screen.findByText('Saved token: ••••••••1234 (leave empty to keep it)')).toBeInTheDocument();
    expect(await screen.findByTestId('remote-host-result')).toHaveTextContent('hostInstanceId: inst-3');
    expect(presented).toEqual(['old-token-1234']);
    expect(setup.secrets.map.get(`remote-host-token:${ENDPOINT}`)).toBe('old-token-1234');
  });
});

describe('remote host card form', () => {
  function renderCard(locale: 'en' | 'zh-CN', secrets: SecretStore) {
    render(
      <MantineProvider>
        <SurfaceLocaleContext.Provider value={locale}>
          <RemoteHostCard client={client('live')} storage={memoryStorage()} secrets={secrets} probe={probe('inst-9')} />
        </SurfaceLocaleContext.Provider>
      </MantineProvider>,
    );
  }

  it.each([
    ['zh-CN', 'http://10.0.0.5:8787', 'secret-service', '请输入 ws:// 或 wss:// 地址'],
    ['en', 'ws://10.0.0.5:8787', 'session-fallback', 'Failed to store secret. The token is kept only until the app closes.'],
    ['zh-CN', 'ws://10.0.0.5:8787', 'session-fallback', '保存密钥失败。令牌只保留到应用关闭。'],
  ] as const)('%s, %s, token kept in %s: "%s"', { timeout: 30_000 }, async (locale, endpoint, kind, shown) => {
    const secrets = { ...memorySecrets(), set: async () => kind };
    renderCard(locale, secrets);
    fireEvent.change(screen.getByTestId('remote-host-endpoint'), { target: { value: endpoint } });
    fireEvent.change(screen.getByTestId('remote-host-token'), { target: { value: 'tok-1' } });
    fireEvent.click(screen.getByTestId('remote-host-connect'));
    expect(await screen.findByTestId('remote-host-error')).toHaveTextContent(shown);
  });
});
