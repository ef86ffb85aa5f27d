// The remote host target as the person chooses it: the form's check, the test of a target (the
// page's own connection when it is that target, else a throw-away probe), and what is remembered
// once one answers (or this machine's host is chosen).
import { errorText } from '../errorText';
import type { HostResponse, RemoteHostTarget } from '../protocol';
import type { LiveRemoteTarget, RemoteConnectionFactory } from '../remoteConnection';
import { readRemoteHostTarget, writeRemoteHostTarget } from '../remoteTarget';
import type { SecretStorageKind, SecretStore } from '../secrets';
import { forgetRemoteSecrets, loadRemoteToken, saveRemoteToken } from './remoteSecrets';

export const LAUNCH_MODE_KEY = 'tavro.desktop.host-launch-mode';
export const BAD_ENDPOINT = 'Enter a ws:// or wss:// URL';
const PROBE_TIMEOUT_MS = 10_000;

export type TargetStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;

export function writeStored(storage: TargetStore, key: string, value: string | null): void {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, value);
  } catch {
    // Without storage the choice holds for this page only.
  }
}

/** "Use this computer": forget any remote target (and its secrets) and remember the built-in host. */
export function chooseLocalHost(storage: TargetStore, secrets?: SecretStore): void {
  const previous = readRemoteHostTarget(storage);
  writeRemoteHostTarget(storage, null);
  writeStored(storage, LAUNCH_MODE_KEY, 'sidecar');
  if (previous && secrets) void forgetRemoteSecrets(secrets, previous.endpoint);
}

/**
 * A target that answered: remember its endpoint in page storage and its token in the secret
 * store, and that this page attaches. Resolves with where the token went (null when none was
 * stored now).
 *
 * A target that answered over the page's own connection is the one that connection already
 * presents, so its secrets stay as they are and the client is kept. Any other answer came from a
 * probe: the token it was tested with replaces the stored one (and any credential issued under
 * the old one), and the page's client is made again at once, even for the same endpoint, because
 * a client reads its credentials only when it is made.
 */
export async function chooseRemoteHost(
  storage: TargetStore,
  target: RemoteHostTarget,
  secrets: SecretStore,
  test: { reusedConnection?: boolean } = {},
): Promise<SecretStorageKind | null> {
  const kept = test.reusedConnection ? null : await saveRemoteToken(secrets, target.endpoint, target.authToken);
  writeStored(storage, LAUNCH_MODE_KEY, 'attach');
  writeRemoteHostTarget(storage, { endpoint: target.endpoint }, { reconnect: !test.reusedConnection });
  return kept;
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

/**
 * The target a form means: an empty token field for the endpoint the page is attached to keeps
 * the token saved for it (the form shows that one is saved); anything typed replaces it.
 */
export async function withKeptToken(storage: TargetStore, target: RemoteHostTarget, secrets: SecretStore): Promise<RemoteHostTarget> {
  if (target.authToken || readRemoteHostTarget(storage)?.endpoint !== target.endpoint) return target;
  const kept = await loadRemoteToken(secrets, target.endpoint);
  return kept ? { ...target, authToken: kept } : target;
}

/** `reusedConnection`: the page's own connection answered, so it already presents this target. */
export type TargetTest = { ok: true; hostInstanceId: string | null; reusedConnection: boolean } | { ok: false; error: string };

function sameTarget(a: RemoteHostTarget, b: RemoteHostTarget): boolean {
  return a.endpoint === b.endpoint && (a.authToken ?? '') === (b.authToken ?? '');
}

function statusResult(status: HostResponse, fallbackInstanceId: () => string | null, reusedConnection: boolean): TargetTest {
  if (!status.success) return { ok: false, error: status.error ?? 'Host status request failed' };
  const data = status.data as Record<string, unknown> | undefined;
  const fromStatus = typeof data?.hostInstanceId === 'string' ? data.hostInstanceId : null;
  return { ok: true, hostInstanceId: fromStatus ?? fallbackInstanceId(), reusedConnection };
}

/**
 * Asks the target for its status. The page's own connection answers when it is ready and is
 * connected to this very target (endpoint and token); otherwise a throw-away connection does,
 * closed whatever happens. The host instance id comes from the status, else from the hello.
 */
export async function testHostTarget(
  target: RemoteHostTarget,
  factory?: RemoteConnectionFactory,
  live: LiveRemoteTarget | null = null,
): Promise<TargetTest> {
  if (live?.ready && sameTarget(live.target, target)) {
    try {
      return statusResult(await live.requestStatus(), () => live.hostInstanceId(), true);
    } catch (error) {
      return { ok: false, error: errorText(error) };
    }
  }
  let connection: ReturnType<RemoteConnectionFactory> | null = null;
  try {
    // The protocol client loads with the first test, not with the gate that offers one.
    const make = factory ?? (await import('./connection')).probeRemoteConnection;
    const probe = make(target, { emit: () => {}, setReady: () => {}, setMode: () => {} });
    connection = probe;
    await probe.connect();
    const status = await probe.request({ type: 'host/status', id: `probe-${Date.now().toString(36)}` }, { timeoutMs: PROBE_TIMEOUT_MS });
    return statusResult(status, () => probe.hostInstanceId(), false);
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
