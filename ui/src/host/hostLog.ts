import type { HostLogLevel, HostPush } from './protocol';

export interface HostLogEntry {
  id: number;
  level: HostLogLevel;
  message: string;
  at: string;
}

export const HOST_LOG_LIMIT = 200;

/**
 * Appends one "host/log" push; returns the same list for any other push. Ids continue from the
 * newest entry, so they keep counting up after old entries have been dropped.
 */
export function appendHostLog(entries: readonly HostLogEntry[], push: HostPush, now: Date = new Date()): readonly HostLogEntry[] {
  if (push.type !== 'host/log') return entries;
  const level: HostLogLevel = push.level === 'error' || push.level === 'warn' ? push.level : 'info';
  const message = typeof push.message === 'string' ? push.message : String(push.message ?? '');
  const last = entries[entries.length - 1];
  const entry: HostLogEntry = { id: last ? last.id + 1 : 1, level, message, at: now.toISOString() };
  const next = [...entries, entry];
  return next.length > HOST_LOG_LIMIT ? next.slice(next.length - HOST_LOG_LIMIT) : next;
}
