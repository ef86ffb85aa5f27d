// Which host the page uses at start, and the checks behind the gate that asks for one.
import { LAUNCH_MODE_KEY, writeStored, type TargetStore } from '../host/remote/targetChoice';
import { readRemoteHostTarget, REMOTE_TARGET_STORAGE_KEY } from '../host/remoteTarget';
import { isInShell } from '../host/shell';

export { LAUNCH_MODE_KEY };
export const DEFAULT_ENDPOINT = 'ws://127.0.0.1:8787';

/** `sidecar`: this machine's host; `attach`: a running host elsewhere; null: not decided yet. */
export type LaunchMode = 'sidecar' | 'attach' | null;
export type GateScreen = 'choose' | 'connect';

type Store = TargetStore;

export function readLaunchMode(storage: Store): LaunchMode {
  try {
    const raw = storage?.getItem(LAUNCH_MODE_KEY);
    return raw === 'sidecar' || raw === 'attach' ? raw : null;
  } catch {
    return null;
  }
}

export function chooseAttach(storage: Store): void {
  writeStored(storage, LAUNCH_MODE_KEY, 'attach');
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

export { BAD_ENDPOINT, chooseLocalHost, chooseRemoteHost, parseTarget, testHostTarget, type TargetTest } from '../host/remote/targetChoice';
