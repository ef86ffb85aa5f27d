// Secrets of the page (a remote host's token, the device credential it issued): kept by the
// desktop shell in the system's secret store, or, in a plain browser, for this page session only.
// Never written to page storage and never logged.
import { isInShell, shellInvoke } from './shell';

/**
 * Where a secret went: the Secret Service, or the shell's user-only file when none runs;
 * `session` in a plain browser, which keeps secrets for the page session by design;
 * `session-fallback` when the shell failed to keep it, so it lasts only until the app closes.
 */
export type SecretStorageKind = 'secret-service' | 'file' | 'session' | 'session-fallback';

export interface SecretStore {
  get(name: string): Promise<string | null>;
  /** Resolves with where the secret went. */
  set(name: string, value: string): Promise<SecretStorageKind>;
  delete(name: string): Promise<void>;
}

const sessionSecrets = new Map<string, string>();

/** For the page session only: what a plain browser gets. */
export const sessionSecretStore: SecretStore = {
  get: async (name) => sessionSecrets.get(name) ?? null,
  set: async (name, value) => {
    sessionSecrets.set(name, value);
    return 'session';
  },
  delete: async (name) => {
    sessionSecrets.delete(name);
  },
};

export const shellSecretStore: SecretStore = {
  get: async (name) => {
    const value = await shellInvoke<unknown>('secret_get', { name });
    return typeof value === 'string' ? value : null;
  },
  set: async (name, value) => {
    const result = await shellInvoke<{ storage?: unknown } | null>('secret_set', { name, value });
    return result?.storage === 'file' ? 'file' : 'secret-service';
  },
  delete: async (name) => {
    await shellInvoke('secret_delete', { name });
  },
};

/**
 * The shell's store when the shell offers one; a shell without the secret commands (an older
 * build) keeps secrets for the page session, as a browser does.
 */
export const pageShellSecretStore: SecretStore = {
  // What had to be kept for the session (the shell refused it) is newer than anything the shell has.
  get: async (name) => (await sessionSecretStore.get(name)) ?? (await shellSecretStore.get(name).catch(() => null)),
  set: async (name, value) => {
    try {
      const kind = await shellSecretStore.set(name, value);
      await sessionSecretStore.delete(name);
      return kind;
    } catch (error) {
      console.warn('[host] the shell could not keep a secret; it is kept for this session only', error instanceof Error ? error.message : '');
      await sessionSecretStore.set(name, value);
      return 'session-fallback';
    }
  },
  delete: async (name) => {
    await sessionSecretStore.delete(name);
    await shellSecretStore.delete(name).catch(() => undefined);
  },
};

export function pageSecretStore(): SecretStore {
  return isInShell() ? pageShellSecretStore : sessionSecretStore;
}

/** Shows a secret as dots with its last few characters, for the places that must name it. */
export function maskSecret(secret: string): string {
  if (!secret) return '';
  return secret.length <= 8 ? '•'.repeat(secret.length) : `${'•'.repeat(8)}${secret.slice(-4)}`;
}
