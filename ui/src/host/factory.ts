import { HostClient, type HostClientOptions } from './client';
import { readRemoteHostTarget } from './remoteTarget';

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/**
 * The page's client: remote when a remote target is stored, otherwise live inside the shell and
 * mock in a plain browser. The shell is never asked for its mock host from here.
 */
export function createHostClient(overrides: HostClientOptions = {}): HostClient {
  const remoteTarget = readRemoteHostTarget(pageStorage());
  if (remoteTarget) return new HostClient({ ...overrides, transport: 'remote', remoteTarget, hostMock: false });
  return new HostClient({ transport: 'auto', ...overrides, hostMock: false });
}
