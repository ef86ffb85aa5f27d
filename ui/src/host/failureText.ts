import { translate, type Locale, type MessageKey } from '../i18n';
import type { HostResponse } from './protocol';

const TRANSPORT_LOST_EXACT = new Set([
  'Host transport closed',
  'Host transport is not open',
  'Host WebSocket is not open',
  'Host client closed',
  'Host client has been closed',
  'Host connection closed',
  'Host heartbeat timed out',
  'Host WebSocket closed before handshake',
]);

/** True for texts that mean "not connected right now" rather than "the command failed". */
export function isTransportLostError(error: string | undefined | null): boolean {
  if (!error) return false;
  const text = error.trim();
  return (
    TRANSPORT_LOST_EXACT.has(text) || text.startsWith('Unable to send Host request:') || text.startsWith('WebSocket closed (')
  );
}

const PROBLEM_TEXTS: Record<string, MessageKey> = {
  'session-busy': 'failure.session-busy',
  'ticket-consumed': 'failure.ticket-consumed',
  'settings-revision-conflict': 'failure.settings-revision-conflict',
  'notes-revision-conflict': 'failure.notes-revision-conflict',
  'todo-revision-conflict': 'failure.todo-revision-conflict',
  'idempotency-conflict': 'failure.idempotency-conflict',
  'tavro-root-lease-compromised': 'failure.root-lease',
};

const FOREGROUND_REASON_TEXTS: Record<string, MessageKey> = {
  active: 'failure.foreground.active',
  changed: 'failure.foreground.changed',
  'already-finished': 'failure.foreground.already-finished',
  transitioning: 'failure.foreground.transitioning',
};

const QUEUED_TURN_GONE = new Set(['queued-turn-revision-conflict', 'queued-turn-not-found', 'queued-turn-not-pending']);
const INTERVENTION_GONE = new Set(['intervention-revision-conflict', 'intervention-not-found']);
const ROOT_LEASE_MENTIONS = ['tavro root ownership', 'tavro root owner', 'tavro root lease', 'data directory lock'];

function isRemoteNotExposed(error: string): boolean {
  return error.includes('does not expose') && error.includes('to remote clients');
}

/**
 * The text shown to the user for a failed response, in the interface language.
 * Null means the failure is deliberately not shown (a settings save reports its own refusal).
 */
export function failureText(response: Pick<HostResponse, 'command' | 'error' | 'problem'>, locale: Locale): string | null {
  const error = (response.error ?? '').trim();
  const code = response.problem?.code;

  const problemKey = code ? PROBLEM_TEXTS[code] : undefined;
  if (problemKey) return translate(locale, problemKey);

  if (code === 'foreground-run-mismatch') {
    const reason = response.problem?.data?.reason;
    const reasonKey = typeof reason === 'string' ? FOREGROUND_REASON_TEXTS[reason] : undefined;
    if (reasonKey) return translate(locale, reasonKey);
  }

  if (isTransportLostError(error)) return translate(locale, 'host.connecting');
  if (error.startsWith('paused-run:')) return translate(locale, 'failure.paused-run');
  if (QUEUED_TURN_GONE.has(error)) return translate(locale, 'failure.queued-turn-gone');
  if (INTERVENTION_GONE.has(error)) return translate(locale, 'failure.intervention-gone');
  if (error.includes('intervention-command-unsupported')) return translate(locale, 'failure.intervention-unsupported');
  if (error.startsWith('Host request timed out:')) return translate(locale, 'failure.request-timeout');
  if (ROOT_LEASE_MENTIONS.some((mention) => error.includes(mention))) return translate(locale, 'failure.root-lease');

  if (error === 'Remote Host does not accept these settings domains yet') {
    return translate(locale, 'failure.remote-settings-domains');
  }
  if (error.startsWith('Remote command is not enabled yet:')) return translate(locale, 'failure.remote-not-enabled');
  if (isRemoteNotExposed(error)) return translate(locale, 'failure.remote-not-exposed');
  if (error.startsWith('Remote command payload was rejected:')) {
    const aboutSettings = response.command === 'settings/apply' || error.includes('settings/apply');
    return aboutSettings ? null : translate(locale, 'failure.remote-payload-path');
  }
  return error;
}

const QUIET_COMMANDS = new Set(['models/discover', 'models/test-connection', 'config/get', 'settings/get', 'settings/apply']);

/** Whether a failed response reaching the push router becomes the page's global error. */
export function isShownGlobally(response: Pick<HostResponse, 'command' | 'error'>): boolean {
  const error = response.error ?? '';
  if (error.includes('settings/apply')) return true;
  if (QUIET_COMMANDS.has(response.command)) return false;
  if (error.startsWith('Remote command is not enabled yet:')) return false;
  if (isRemoteNotExposed(error)) return false;
  return true;
}
