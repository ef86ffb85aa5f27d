// What a settings save tells the user: saved (locally or on the host), nothing to save, or the
// reason it failed in the words of the feedback line.
import type { HostProblem } from '../../host/protocol';
import { REMOTE_DOMAINS_REFUSED, SETTINGS_REVISION_CONFLICT, type SettingsSaveResult } from '../../host/vocabulary/settings';
import { isRecord } from './hostConfig';

export type SaveOutcome =
  | { kind: 'saved'; remote: boolean; changedDomains: string[]; snapshotConfig: Record<string, unknown> | null }
  | { kind: 'unchanged' }
  | { kind: 'conflict' }
  | { kind: 'domains-refused' }
  | { kind: 'error'; error: string; problem?: HostProblem };

export function saveOutcome(result: SettingsSaveResult, remote: boolean): SaveOutcome {
  if (result.status === 'unchanged') return { kind: 'unchanged' };
  if (result.status === 'saved') {
    const data = isRecord(result.data) ? result.data : {};
    const snapshot = isRecord(data.snapshot) ? data.snapshot : null;
    const changed = Array.isArray(data.changedDomains) ? data.changedDomains.filter((d): d is string => typeof d === 'string') : [];
    return { kind: 'saved', remote, changedDomains: changed, snapshotConfig: snapshot && isRecord(snapshot.config) ? snapshot.config : null };
  }
  if (result.problem?.code === SETTINGS_REVISION_CONFLICT || result.error === SETTINGS_REVISION_CONFLICT) return { kind: 'conflict' };
  if (result.error === REMOTE_DOMAINS_REFUSED) return { kind: 'domains-refused' };
  return result.problem ? { kind: 'error', error: result.error, problem: result.problem } : { kind: 'error', error: result.error };
}
