// The one module of the page that touches the bridge the desktop shell injects. Everything else
// asks this module, so that a plain browser (no bridge) and tests (a fake bridge) need no other seam.

export type Unlisten = () => void;

/** What the bridge hands a listener: the event name and its JSON payload. */
export interface ShellEvent {
  event: string;
  payload: unknown;
}

export interface ShellBridge {
  /** Resolves with the command's JSON result; rejects with the shell's error text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Unlisten | Promise<Unlisten>;
  emit(event: string, payload?: unknown): unknown;
  emitTo(label: string, event: string, payload?: unknown): unknown;
  label: string;
  platform: string;
}

declare global {
  interface Window {
    __TAVRO__?: ShellBridge;
  }
}

export const SHELL_MISSING = 'desktop shell bridge is not available';

function bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TAVRO__;
}

/** True when the page runs inside the desktop shell. */
export function isInShell(): boolean {
  const b = bridge();
  return !!b && typeof b.invoke === 'function';
}

function requireBridge(): ShellBridge {
  const b = bridge();
  if (!b || typeof b.invoke !== 'function') throw new Error(SHELL_MISSING);
  return b;
}

/**
 * Calls a shell command; rejects with the shell's error text. Hands back the bridge's own promise
 * rather than wrapping it, so a reply reaches the caller without extra turns of the job queue.
 */
export function shellInvoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    const b = requireBridge();
    return Promise.resolve(args === undefined ? b.invoke(command) : b.invoke(command, args)) as Promise<T>;
  } catch (error) {
    return Promise.reject(error as Error);
  }
}

/** Listens to a shell event's payload; resolves to the function that stops listening. */
export async function shellListen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const b = requireBridge();
  return await b.listen(event, (delivered) => handler(delivered?.payload));
}

export async function shellEmit(event: string, payload?: unknown): Promise<void> {
  await requireBridge().emit(event, payload);
}

export async function shellEmitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await requireBridge().emitTo(label, event, payload);
}

/** The label of this page's window ("main", "pet-overlay"), or null in a plain browser. */
export function shellWindowLabel(): string | null {
  return bridge()?.label ?? null;
}

export function shellPlatform(): string | null {
  return bridge()?.platform ?? null;
}

/**
 * The URL under which the shell serves a local file to the page. Each path segment is
 * percent-encoded so spaces, "#", "?" and non-ASCII names survive; the separators stay.
 */
export function localFileUrl(path: string): string {
  const trimmed = path.trim();
  if (!trimmed.startsWith('/')) throw new Error(`local file path must be absolute: ${trimmed}`);
  const encoded = trimmed
    .split('/')
    .map((segment) => encodeURIComponent(segment))
    .join('/');
  return `asset://localhost${encoded}`;
}

const ARTIFACT_ID = /^[A-Za-z0-9_-]{16,64}$/;

/** The URL of an artifact document served by the shell's artifact scheme. */
export function artifactUrl(id: string): string {
  if (!ARTIFACT_ID.test(id)) throw new Error(`invalid artifact id: ${id}`);
  return `tavro-artifact://localhost/${id}`;
}
