import { afterEach, describe, expect, it } from 'vitest';
import { createHostClient } from '../../src/host/factory';
import { REMOTE_TARGET_STORAGE_KEY, readRemoteHostTarget } from '../../src/host/remoteTarget';
import { FakeShell } from '../helpers/fakeShell';

const stored = (value: string | null) => ({ getItem: () => value });

afterEach(() => {
  localStorage.clear();
  FakeShell.uninstall();
});

describe('remote host target', () => {
  it.each([
    ['{"endpoint":" ws://10.0.0.2:8787 ","authToken":"  t  "}', { endpoint: 'ws://10.0.0.2:8787', authToken: 't' }],
    ['{"endpoint":"wss://host.example/ws","authToken":"   "}', { endpoint: 'wss://host.example/ws' }],
    ['{"endpoint":"http://10.0.0.2:8787"}', undefined],
    ['{"endpoint":"ws://h","authToken":5}', undefined],
    ['["ws://h"]', undefined],
    ['not json', undefined],
    [null, undefined],
  ])('%s', (raw, expected) => {
    expect(readRemoteHostTarget(stored(raw))).toEqual(expected);
  });
});

describe('client factory', () => {
  it('makes a remote client when a target is stored, else live in the shell and mock outside', () => {
    expect(createHostClient().getTransport()).toBe('mock');
    new FakeShell().install();
    const live = createHostClient();
    expect(live.getTransport()).toBe('live');
    expect(live.isHostMock()).toBe(false);
    localStorage.setItem(REMOTE_TARGET_STORAGE_KEY, JSON.stringify({ endpoint: 'ws://127.0.0.1:8787' }));
    const remote = createHostClient();
    expect(remote.getTransport()).toBe('remote');
    expect(remote.getRemoteTarget()).toEqual({ endpoint: 'ws://127.0.0.1:8787' });
  });
});
