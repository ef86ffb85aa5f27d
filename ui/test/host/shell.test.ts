import { afterEach, describe, expect, it, vi } from 'vitest';
import { newIdempotencyKey } from '../../src/host/principal';
import { artifactUrl, isInShell, localFileUrl, shellInvoke, shellWindowLabel } from '../../src/host/shell';
import { FakeShell } from '../helpers/fakeShell';

afterEach(() => {
  FakeShell.uninstall();
  vi.unstubAllGlobals();
});

describe('shell bridge module', () => {
  it('knows whether the page runs inside the shell', async () => {
    expect(isInShell()).toBe(false);
    expect(shellWindowLabel()).toBeNull();
    await expect(shellInvoke('host_start')).rejects.toThrow('desktop shell bridge is not available');
    new FakeShell().install();
    expect(isInShell()).toBe(true);
    expect(shellWindowLabel()).toBe('main');
  });

  it.each([
    ['/home/ana/My Docs/report #1.pdf', 'asset://localhost/home/ana/My%20Docs/report%20%231.pdf'],
    ['  /tmp/a?b.png ', 'asset://localhost/tmp/a%3Fb.png'],
    ['/srv/数据/图.png', 'asset://localhost/srv/%E6%95%B0%E6%8D%AE/%E5%9B%BE.png'],
  ])('serves %s as %s', (path, url) => {
    expect(localFileUrl(path)).toBe(url);
  });

  it('refuses relative paths and malformed artifact ids', () => {
    expect(() => localFileUrl('docs/a.md')).toThrow('local file path must be absolute');
    expect(artifactUrl('a'.repeat(16))).toBe(`tavro-artifact://localhost/${'a'.repeat(16)}`);
    expect(() => artifactUrl('short')).toThrow('invalid artifact id');
    expect(() => artifactUrl('../../etc/passwd-xxxxxxxx')).toThrow('invalid artifact id');
  });
});

describe('idempotency keys', () => {
  it('are version-4 UUIDs even without randomUUID', () => {
    vi.stubGlobal('crypto', { getRandomValues: (bytes: Uint8Array) => bytes.fill(0xff) });
    expect(newIdempotencyKey()).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
  });
});
