// What the store's controllers need of the host client. The page's HostClient satisfies it;
// tests hand in the same client over the simulated host.
import type { HostClient } from '../host/client';

export type HostClientPort = Pick<
  HostClient,
  | 'request'
  | 'subscribe'
  | 'isReady'
  | 'getTransport'
  | 'supportsCommand'
  | 'supportsForegroundAdmission'
  | 'registerSequenceGapHandler'
  | 'getHostInstanceId'
>;

/** Timers as the controllers use them, so tests can drive time. */
export interface Timers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function newIdempotencyKey(): string {
  return globalThis.crypto.randomUUID();
}
