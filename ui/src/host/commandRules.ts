import type { TransportKind } from './protocol';

/** Commands that must not take effect twice: live and remote hosts refuse them without an idempotency key. */
export const KEY_REQUIRING_COMMANDS: ReadonlySet<string> = new Set([
  'session/prompt',
  'session/queued-turn-submit',
  'session/replace-run',
  'session/abort',
  'session/delete',
  'session/create',
  'permission/resolve',
  'settings/apply',
  'auth/login',
  'zeph-environment/apply',
  'notes/write',
  'notes/update',
  'notes/delete',
  'todo/set',
  'subagent/request-resolution',
  'turn-changes/undo',
  'turn-changes/redo',
  'turn-changes/cancel',
  'turn-changes/recovery-run',
  'turn-changes/export-backup',
  'flashcards/study/start',
  'flashcards/study/claim',
  'flashcards/study/checkpoint',
  'flashcards/study/next',
  'flashcards/study/goto',
  'flashcards/study/rate',
  'flashcards/study/undo',
  'flashcards/study/pause',
  'flashcards/study/resume',
  'flashcards/study/end',
]);

/** Phone access is a feature of this machine's own host; no other host answers these. */
export const PHONE_ACCESS_COMMANDS: ReadonlySet<string> = new Set([
  'mobile-access/status',
  'mobile-access/start',
  'mobile-access/stop',
  'mobile-access/create-pairing-code',
  'mobile-access/list-devices',
  'mobile-access/revoke-device',
]);

export const PHONE_ACCESS_ONLY_LOCAL = 'Phone access is only available on this computer’s built-in host';
export const IDEMPOTENCY_KEY_REQUIRED = 'idempotency-key-required';

export function requiresIdempotencyKey(type: string): boolean {
  return KEY_REQUIRING_COMMANDS.has(type);
}

export function isPhoneAccessCommand(type: string): boolean {
  return PHONE_ACCESS_COMMANDS.has(type);
}

const COMPACTION_COMMANDS = new Set(['session/compact', 'session/compact-export']);

const INTERACTIVE_RUN_CONTROL = new Set([
  'session/prompt',
  'session/abort',
  'session/pause',
  'session/resume-run',
  'session/compact-abort',
  'session/steer',
  'session/follow_up',
  'run/intervention-submit',
  'run/intervention-edit',
  'run/intervention-cancel',
  'run/idle-loop-dismiss',
  'session/queued-turn-submit',
  'session/queued-turn-edit',
  'session/queued-turn-cancel',
  'session/queued-turn-reorder',
  'session/replace-run',
  'permission/resolve',
  'extension/ui_resolve',
  'project/authorize-terminal',
]);

const STATUS_PROBES = new Set(['host/ping', 'host/status']);

const SLOW_OPERATIONS = new Set([
  'models/discover',
  'models/test',
  'models/test-connection',
  'knowledge/test-connection',
  'knowledge/embedding-models/discover',
  'voice/live/start',
  'speech/transcribe',
  'mcp/start',
  'mcp/stop',
  'mcp/list_tools',
  'skills/install',
  'skills/uninstall',
  'extensions/install',
  'extensions/uninstall',
  'extensions/apply',
  'marketplace/package-install',
  'marketplace/package-remove',
  'mcp/registry-install-draft',
  'mcp/remove',
  'plugins/install',
  'plugins/uninstall',
  'plugins/registry/list',
  'session/cold-storage-execute',
  'session/cold-storage-restore',
  'session/cold-storage-import',
  'theme/install-local',
  'pet/scan-local',
  'pet/install-local',
  'pet/install-local-batch',
  'pet/install-registry',
]);

/** Compaction may run for a long time; a remote socket still needs some bound, the shell does not. */
const REMOTE_COMPACTION_LIMIT_MS = 3_600_000;

/**
 * How long the transport waits for the answer to `type`, in milliseconds.
 * 0 means no client-side limit (the shell then waits as long as the host lives).
 */
export function commandTimeoutMs(type: string, transport: Exclude<TransportKind, 'mock'>): number {
  const remote = transport === 'remote';
  if (PHONE_ACCESS_COMMANDS.has(type)) return 15_000;
  if (COMPACTION_COMMANDS.has(type)) return remote ? REMOTE_COMPACTION_LIMIT_MS : 0;
  if (INTERACTIVE_RUN_CONTROL.has(type)) return remote ? 30_000 : 5_000;
  if (STATUS_PROBES.has(type)) return remote ? 15_000 : 3_000;
  if (SLOW_OPERATIONS.has(type)) return 120_000;
  if (type === 'models/image-test') return 360_000;
  if (type === 'pet/store-query') return 30_000;
  return 15_000;
}
