export const CLIENT_PRINCIPAL_STORAGE_KEY = 'tavro.desktop.clientPrincipalId';

export interface PrincipalSources {
  /** The page's local storage; reading it may throw (private modes, disabled storage). */
  storage: () => Pick<Storage, 'getItem' | 'setItem'> | null | undefined;
  randomUUID?: (() => string) | undefined;
  now: () => number;
}

function newPrincipalId(sources: PrincipalSources): string {
  if (sources.randomUUID) {
    try {
      return sources.randomUUID();
    } catch {
      // Fall through: a page without a secure context has no UUID source.
    }
  }
  return `desktop-${sources.now().toString(36)}`;
}

/**
 * Makes the getter of the id that names this UI installation to the host. The id is read
 * (or made and stored) once and then memoised; when storage is unusable the id lives in memory
 * for this page only, so a reload yields a new one.
 */
export function createClientPrincipal(sources: PrincipalSources): () => string {
  let memo: string | null = null;
  return () => {
    if (memo !== null) return memo;
    let made: string | null = null;
    try {
      const storage = sources.storage();
      if (!storage) throw new Error('local storage unavailable');
      const stored = storage.getItem(CLIENT_PRINCIPAL_STORAGE_KEY);
      if (typeof stored === 'string' && stored.trim()) {
        memo = stored.trim();
      } else {
        made = newPrincipalId(sources);
        storage.setItem(CLIENT_PRINCIPAL_STORAGE_KEY, made);
        memo = made;
      }
    } catch {
      memo = made ?? newPrincipalId(sources);
    }
    return memo;
  };
}

function pageRandomUUID(): (() => string) | undefined {
  const c = globalThis.crypto;
  return c && typeof c.randomUUID === 'function' ? () => c.randomUUID() : undefined;
}

/** The principal id of this page. */
export const clientPrincipalId: () => string = createClientPrincipal({
  storage: () => globalThis.localStorage,
  randomUUID: pageRandomUUID(),
  now: () => Date.now(),
});

/**
 * A fresh random UUID (version 4) for an idempotency key. Pages outside a secure context lack
 * `randomUUID` but still have `getRandomValues`, so the key stays unguessable there too.
 */
export function newIdempotencyKey(): string {
  const uuid = pageRandomUUID();
  if (uuid) return uuid();
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
