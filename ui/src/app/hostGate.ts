// Which host the page uses at start, and the checks behind the gate that asks for one.
import { errorText } from '../host/errorText';
import type { RemoteHostTarget } from '../host/protocol';
import { probeRemoteConnection } from '../host/remote/connection';
import { forgetRemoteSecrets, saveRemoteToken } from '../host/remote/remoteSecrets';
import type { RemoteConnectionFactory } from '../host/remoteConnection';
import { readRemoteHostTarget, REMOTE_TARGET_STORAGE_KEY, writeRemoteHostTarget } from '../host/remoteTarget';
import type { SecretStorageKind, SecretStore } from '../host/secrets';
import { isInShell } from '../host/shell';

export const LAUNCH_MODE_KEY = 'tavro.desktop.host-launch-mode';
export const DEFAULT_ENDPOINT = 'ws://127.0.0.1:8787';
export const BAD_ENDPOINT = 'Enter a ws:// or wss:// URL';
const PROBE_TIMEOUT_MS = 10_000;

/** `sidecar`: this machine's host; `attach`: a running host elsewhere; null: not decided yet. */
export type LaunchMode = 'sidecar' | 'attach' | null;
export type GateScreen = 'choose' | 'connect';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;

export function readLaunchMode(storage: Store): LaunchMode {
  try {
    const raw = storage?.getItem(LAUNCH_MODE_KEY);
    return raw === 'sidecar' || raw === 'attach' ? raw : null;
  } catch {
    return null;
  }
}

function write(storage: Store, key: string, value: string | null): void {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, value);
  } catch {
    // Without storage the choice holds for this page only.
  }
}

/** "Use this Mac": forget any remote target (and its secrets) and remember the built-in host. */
export function chooseLocalHost(storage: Store, secrets?: SecretStore): void {
  const previous = readRemoteHostTarget(storage);
  writeRemoteHostTarget(storage, null);
  write(storage, LAUNCH_MODE_KEY, 'sidecar');
  if (previous && secrets) void forgetRemoteSecrets(secrets, previous.endpoint);
}

/**
 * A target that answered: remember its endpoint in page storage and its token in the secret
 * store, and that this page attaches. Resolves with where the token went (null without one).
 */
export async function chooseRemoteHost(storage: Store, target: RemoteHostTarget, secrets: SecretStore): Promise<SecretStorageKind | null> {
  const kept = await saveRemoteToken(secrets, target.endpoint, target.authToken);
  write(storage, LAUNCH_MODE_KEY, 'attach');
  writeRemoteHostTarget(storage, { endpoint: target.endpoint });
  return kept;
}

export function chooseAttach(storage: Store): void {
  write(storage, LAUNCH_MODE_KEY, 'attach');
}

/**
 * Whether there is a choice to make: inside the desktop shell there is this machine's host and
 * possibly a remote one; a plain browser page runs on its mock host unless a target is stored.
 */
export function canAttach(inShell: boolean = isInShell()): boolean {
  return inShell;
}

/**
 * The screen the gate shows before any client starts, or null when the page can go on. A stored
 * remote target is used directly (the gate shows the connect wall only if it fails). Undecided
 * means the built-in host when this build offers nothing else to choose.
 */
export function initialGate(storage: Store, attachable: boolean): GateScreen | null {
  if (readRemoteHostTarget(storage)) return null;
  const mode = readLaunchMode(storage);
  if (mode === 'attach') return 'connect';
  if (mode === 'sidecar') return null;
  return attachable ? 'choose' : null;
}

/** The endpoint prefilled in the connect wall: the stored one, else the loopback default. */
export function storedEndpoint(storage: Store): string {
  try {
    const raw = storage?.getItem(REMOTE_TARGET_STORAGE_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    const endpoint = typeof parsed === 'object' && parsed !== null ? (parsed as Record<string, unknown>).endpoint : null;
    return typeof endpoint === 'string' && endpoint.trim() ? endpoint.trim() : DEFAULT_ENDPOINT;
  } catch {
    return DEFAULT_ENDPOINT;
  }
}

/** The target the form describes, or the error to show under it. */
export function parseTarget(endpoint: string, token: string): { target: RemoteHostTarget } | { error: string } {
  const trimmed = endpoint.trim();
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return { error: BAD_ENDPOINT };
  }
  if (url.protocol !== 'ws:' && url.protocol !== 'wss:') return { error: BAD_ENDPOINT };
  const authToken = token.trim();
  return { target: authToken ? { endpoint: trimmed, authToken } : { endpoint: trimmed } };
}

export type TargetTest = { ok: true; hostInstanceId: string | null } | { ok: false; error: string };

/**
 * Asks the target for its status over a throw-away connection that is closed whatever happens;
 * the host instance id comes from the status, else from the connection's hello.
 */
export async function testHostTarget(target: RemoteHostTarget, factory: RemoteConnectionFactory = probeRemoteConnection): Promise<TargetTest> {
  let connection: ReturnType<RemoteConnectionFactory> | null = null;
  try {
    connection = factory(target, { emit: () => {}, setReady: () => {}, setMode: () => {} });
    await connection.connect();
    const status = await connection.request({ type: 'host/status', id: `probe-${Date.now().toString(36)}` }, { timeoutMs: PROBE_TIMEOUT_MS });
    if (!status.success) return { ok: false, error: status.error ?? 'Host status request failed' };
    const data = status.data as Record<string, unknown> | undefined;
    const fromStatus = typeof data?.hostInstanceId === 'string' ? data.hostInstanceId : null;
    return { ok: true, hostInstanceId: fromStatus ?? connection.hostInstanceId() };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  } finally {
    try {
      connection?.close();
    } catch {
      // The probe is thrown away either way.
    }
  }
}
