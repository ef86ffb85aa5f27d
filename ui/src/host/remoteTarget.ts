import type { RemoteHostTarget } from './protocol';

export const REMOTE_TARGET_STORAGE_KEY = 'tavro.desktop.remote-host-target';

function validEndpoint(value: string): boolean {
  try {
    const url = new URL(value);
    return url.protocol === 'ws:' || url.protocol === 'wss:';
  } catch {
    return false;
  }
}

/** The stored remote host target, or undefined when none (or nothing usable) is stored. */
export function readRemoteHostTarget(storage: Pick<Storage, 'getItem'> | null | undefined): RemoteHostTarget | undefined {
  let parsed: unknown;
  try {
    const raw = storage?.getItem(REMOTE_TARGET_STORAGE_KEY);
    if (!raw) return undefined;
    parsed = JSON.parse(raw);
  } catch {
    return undefined;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return undefined;
  const { endpoint, authToken } = parsed as Record<string, unknown>;
  if (typeof endpoint !== 'string') return undefined;
  const trimmed = endpoint.trim();
  if (!trimmed || !validEndpoint(trimmed)) return undefined;
  if (authToken !== undefined && typeof authToken !== 'string') return undefined;
  const token = typeof authToken === 'string' ? authToken.trim() : '';
  return token ? { endpoint: trimmed, authToken: token } : { endpoint: trimmed };
}
