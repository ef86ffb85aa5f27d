import { MantineProvider } from '@mantine/core';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import type { HostClient } from '../../src/host/client';
import type { RemoteConnectionFactory, RemoteHostConnection } from '../../src/host/remoteConnection';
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

const client = (transport: string) => ({ getTransport: () => transport, liveRemoteTarget: () => null }) as unknown as HostClient;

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
          <RemoteHostCard client={client('remote')} hostReady={false} storage={storage} secrets={secrets} probe={factory} />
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
    expect(await screen.findByText('Saved token: ••••••••1234')).toBeInTheDocument();
    expect(document.body.innerHTML).not.toContain('secret-token-1234');

    fireEvent.click(screen.getByTestId('remote-host-use-local'));
    expect(storage.getItem(TARGET_KEY)).toBeNull();
    expect(storage.getItem('tavro.desktop.host-launch-mode')).toBe('sidecar');
    await waitFor(() => expect(secrets.map.size).toBe(0));
  });
});
