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

type TargetListener = (target: RemoteHostTarget | undefined) => void;
const targetListeners = new Set<TargetListener>();

/** Calls `listener` whenever the stored target is changed or removed through this module. */
export function onRemoteTargetChange(listener: TargetListener): () => void {
  targetListeners.add(listener);
  return () => {
    targetListeners.delete(listener);
  };
}

export interface TargetWriteOptions {
  /**
   * The page's connection must be made again even though the stored endpoint is the same: the
   * token (or credential) behind it changed, and the client only reads those when it is made.
   */
  reconnect?: boolean;
}

/**
 * Stores the target's endpoint (never its token: that belongs in the secret store), or removes
 * it; listeners hear of it when the stored value really changed, or when `reconnect` says the
 * credentials behind the same endpoint did.
 */
export function writeRemoteHostTarget(
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null | undefined,
  target: RemoteHostTarget | null,
  options: TargetWriteOptions = {},
): void {
  let before: string | null = null;
  try {
    before = storage?.getItem(REMOTE_TARGET_STORAGE_KEY) ?? null;
    if (target) storage?.setItem(REMOTE_TARGET_STORAGE_KEY, JSON.stringify({ endpoint: target.endpoint }));
    else storage?.removeItem(REMOTE_TARGET_STORAGE_KEY);
  } catch {
    // Without storage the choice holds for this page only; listeners still switch the client.
  }
  const after = target ? JSON.stringify({ endpoint: target.endpoint }) : null;
  if (before === after && !(options.reconnect && target)) return;
  const current = target ? { endpoint: target.endpoint } : undefined;
  for (const listener of [...targetListeners]) listener(current);
}
