import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { RemoteConnectionFactory, RemoteHostConnection } from '../../src/host/remoteConnection';
import { sessionSecretStore } from '../../src/host/secrets';
import { SurfaceLocaleContext } from '../../src/surfaces/text';
import { HostGate } from '../../src/app/HostGate';
import { BAD_ENDPOINT, canAttach, initialGate, LAUNCH_MODE_KEY, parseTarget, testHostTarget } from '../../src/app/hostGate';

const TARGET_KEY = 'tavro.desktop.remote-host-target';

function memoryStorage(values: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(values));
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

function fakeRemote(answer: { success: boolean; data?: unknown; error?: string } | Error) {
  const close = vi.fn();
  const factory: RemoteConnectionFactory = () =>
    ({
      connect: async () => {
        if (answer instanceof Error) throw answer;
      },
      request: async (command) => ({ type: 'response', command: command.type, ...(answer as { success: boolean }) }),
      close,
      isOpen: () => true,
      presentedTarget: () => null,
      capabilities: () => undefined,
      hostInstanceId: () => 'hello-instance',
      updateSubscriptions: async () => {},
      subscribeBinary: () => () => {},
    }) as RemoteHostConnection;
  return { factory, close };
}

describe('host gate', () => {
  it.each([
    ['undecided, nothing else to choose', {}, false, null],
    ['undecided, attaching possible', {}, true, 'choose'],
    ['the built-in host chosen', { [LAUNCH_MODE_KEY]: 'sidecar' }, true, null],
    ['attach chosen without a target', { [LAUNCH_MODE_KEY]: 'attach' }, false, 'connect'],
    ['a stored target', { [LAUNCH_MODE_KEY]: 'attach', [TARGET_KEY]: '{"endpoint":"ws://10.0.0.2:8787"}' }, true, null],
    ['an unreadable launch mode', { [LAUNCH_MODE_KEY]: 'maybe' }, false, null],
  ] as const)('%s', (_name, values, attachable, screen) => {
    expect(initialGate(memoryStorage(values), attachable)).toBe(screen);
  });

  it('accepts only ws and wss addresses and drops an empty token', () => {
    expect(parseTarget(' wss://host.example:9000/h ', '  ')).toEqual({ target: { endpoint: 'wss://host.example:9000/h' } });
    expect(parseTarget('ws://127.0.0.1:8787', ' t0k ')).toEqual({ target: { endpoint: 'ws://127.0.0.1:8787', authToken: 't0k' } });
    expect(parseTarget('http://127.0.0.1:8787', '')).toEqual({ error: BAD_ENDPOINT });
    expect(parseTarget('127.0.0.1:8787', '')).toEqual({ error: BAD_ENDPOINT });
  });

  it('probes a target once and always closes the probe', async () => {
    const ok = fakeRemote({ success: true, data: { hostInstanceId: 'inst-7' } });
    await expect(testHostTarget({ endpoint: 'ws://h' }, ok.factory)).resolves.toEqual({ ok: true, hostInstanceId: 'inst-7', reusedConnection: false });
    const bare = fakeRemote({ success: true, data: {} });
    await expect(testHostTarget({ endpoint: 'ws://h' }, bare.factory)).resolves.toEqual({ ok: true, hostInstanceId: 'hello-instance', reusedConnection: false });
    const down = fakeRemote(new Error('connect ECONNREFUSED'));
    await expect(testHostTarget({ endpoint: 'ws://h' }, down.factory)).resolves.toEqual({ ok: false, error: 'connect ECONNREFUSED' });
    for (const probe of [ok, bare, down]) expect(probe.close).toHaveBeenCalledTimes(1);
    // Only the desktop shell has a host of its own to choose instead.
    expect(canAttach(false)).toBe(false);
    expect(canAttach(true)).toBe(true);
  });

  it('remembers the choice: the built-in host from the chooser, a target only after it answered', { timeout: 30_000 }, async () => {
    const storage = memoryStorage();
    const onDone = vi.fn();
    const onScreen = vi.fn();
    const { rerender } = render(
      <SurfaceLocaleContext.Provider value="en">
        <HostGate screen="choose" storage={storage} onScreen={onScreen} onDone={onDone} />
      </SurfaceLocaleContext.Provider>,
    );
    expect(screen.getByRole('heading')).toHaveTextContent('Choose a Host');
    fireEvent.click(screen.getByText('Attach to existing Host'));
    expect(storage.getItem(LAUNCH_MODE_KEY)).toBe('attach');
    expect(onScreen).toHaveBeenCalledWith('connect');

    const remote = fakeRemote({ success: true, data: { hostInstanceId: 'i' } });
    rerender(
      <SurfaceLocaleContext.Provider value="en">
        <HostGate screen="connect" storage={storage} secrets={sessionSecretStore} remoteConnection={remote.factory} onScreen={onScreen} onDone={onDone} />
      </SurfaceLocaleContext.Provider>,
    );
    expect(screen.getByText('One data root can have only one live Host.')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('host-gate-endpoint'), { target: { value: 'ftp://nope' } });
    fireEvent.click(screen.getByTestId('host-gate-connect'));
    expect(await screen.findByTestId('host-gate-error')).toHaveTextContent(BAD_ENDPOINT);
    expect(storage.getItem(TARGET_KEY)).toBeNull();

    fireEvent.change(screen.getByTestId('host-gate-endpoint'), { target: { value: 'ws://10.0.0.9:8787' } });
    fireEvent.change(screen.getByTestId('host-gate-token'), { target: { value: ' s3cret ' } });
    fireEvent.click(screen.getByTestId('host-gate-connect'));
    await waitFor(() => expect(onDone).toHaveBeenCalledWith({ kind: 'remote', target: { endpoint: 'ws://10.0.0.9:8787' }, tokenStorage: 'session' }));
    // The endpoint goes to page storage; the token only to the secret store.
    expect(JSON.parse(storage.getItem(TARGET_KEY)!)).toEqual({ endpoint: 'ws://10.0.0.9:8787' });
    expect(JSON.stringify(Object.fromEntries(Array.from({ length: storage.length }, (_, i) => [storage.key(i), storage.getItem(storage.key(i)!)])))).not.toContain('s3cret');
    await expect(sessionSecretStore.get('remote-host-token:ws://10.0.0.9:8787')).resolves.toBe('s3cret');

    fireEvent.click(screen.getByTestId('host-gate-use-local'));
    expect(storage.getItem(TARGET_KEY)).toBeNull();
    await waitFor(() => expect(sessionSecretStore.get('remote-host-token:ws://10.0.0.9:8787')).resolves.toBeNull());
    expect(storage.getItem(LAUNCH_MODE_KEY)).toBe('sidecar');
    expect(onDone).toHaveBeenLastCalledWith({ kind: 'local' });
  });
});
