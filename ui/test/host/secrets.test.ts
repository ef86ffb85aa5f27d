// Secrets inside the shell: the shell's store first; what it refuses lasts for the session.
import { afterEach, describe, expect, it } from 'vitest';
import { pageShellSecretStore } from '../../src/host/secrets';
import { FakeShell } from '../helpers/fakeShell';

afterEach(() => FakeShell.uninstall());

describe('page secret store inside the shell', () => {
  it('a secret the shell refuses is kept for the session, said so, read back before the shell, and replaced once the shell takes it', async () => {
    const kept = new Map<string, string>();
    let refuse = true;
    new FakeShell()
      .on('secret_set', (args) => {
        if (refuse) throw new Error('secret store unavailable: locked');
        kept.set(String(args?.name), String(args?.value));
        return { storage: 'secret-service' };
      })
      .on('secret_get', (args) => kept.get(String(args?.name)) ?? null)
      .on('secret_delete', (args) => void kept.delete(String(args?.name)))
      .install();

    await expect(pageShellSecretStore.set('t', 'first')).resolves.toBe('session-fallback');
    await expect(pageShellSecretStore.get('t')).resolves.toBe('first');

    refuse = false;
    await expect(pageShellSecretStore.set('t', 'second')).resolves.toBe('secret-service');
    await expect(pageShellSecretStore.get('t')).resolves.toBe('second');
    await pageShellSecretStore.delete('t');
    await expect(pageShellSecretStore.get('t')).resolves.toBeNull();
  });
});
