// The secrets of one remote endpoint: the token the user typed and the device credential the host
// issued for it. The endpoint itself stays in page storage; these never do.
import type { SecretStore, SecretStorageKind } from '../secrets';
import type { DeviceCredential } from './remoteClient';

const tokenName = (endpoint: string) => `remote-host-token:${endpoint}`;
const credentialName = (endpoint: string) => `remote-host-device:${endpoint}`;

export interface RemoteSecrets {
  authToken?: string;
  deviceCredential?: DeviceCredential;
}

function parseCredential(raw: string | null): DeviceCredential | undefined {
  if (!raw) return undefined;
  try {
    const value = JSON.parse(raw) as Partial<DeviceCredential>;
    return typeof value.deviceId === 'string' && value.deviceId && typeof value.deviceSecret === 'string' && value.deviceSecret
      ? { deviceId: value.deviceId, deviceSecret: value.deviceSecret }
      : undefined;
  } catch {
    return undefined;
  }
}

/** The token kept for the endpoint, or null (also when the store cannot be read). */
export async function loadRemoteToken(store: SecretStore, endpoint: string): Promise<string | null> {
  return (await store.get(tokenName(endpoint)).catch(() => null)) || null;
}

/** What is stored for the endpoint; a store that cannot be read gives nothing. */
export async function loadRemoteSecrets(store: SecretStore, endpoint: string): Promise<RemoteSecrets> {
  const [token, credential] = await Promise.all([
    store.get(tokenName(endpoint)).catch(() => null),
    store.get(credentialName(endpoint)).catch(() => null),
  ]);
  const out: RemoteSecrets = {};
  if (token) out.authToken = token;
  const parsed = parseCredential(credential);
  if (parsed) out.deviceCredential = parsed;
  return out;
}

/** A new token replaces the old one and any credential issued under it. */
export async function saveRemoteToken(store: SecretStore, endpoint: string, token: string | undefined): Promise<SecretStorageKind | null> {
  await store.delete(credentialName(endpoint)).catch(() => undefined);
  if (!token) {
    await store.delete(tokenName(endpoint));
    return null;
  }
  return await store.set(tokenName(endpoint), token);
}

export async function saveDeviceCredential(store: SecretStore, endpoint: string, credential: DeviceCredential): Promise<void> {
  await store.set(credentialName(endpoint), JSON.stringify(credential));
}

export async function forgetRemoteSecrets(store: SecretStore, endpoint: string): Promise<void> {
  await Promise.all([store.delete(tokenName(endpoint)).catch(() => undefined), store.delete(credentialName(endpoint)).catch(() => undefined)]);
}
