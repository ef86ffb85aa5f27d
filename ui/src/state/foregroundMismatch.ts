// The host's refusal of a prompt because the session's foreground run is not the one the prompt expected.
import type { HostResponse } from '../host/protocol';
import { record } from './hostPort';

export interface ForegroundMismatch {
  reason: string;
  actualRunId: string | null;
}

/** The mismatch a failed "session/prompt" reports, or null when it failed for another reason. */
export function foregroundMismatch(response: HostResponse): ForegroundMismatch | null {
  if (response.success || response.problem?.code !== 'foreground-run-mismatch') return null;
  const data = record(response.problem.data) ?? {};
  const reason = typeof data.reason === 'string' ? data.reason : '';
  const actual = record(data.actualRun);
  const runId = typeof actual?.runId === 'string' ? actual.runId.trim() : typeof data.runId === 'string' ? data.runId.trim() : '';
  return { reason, actualRunId: runId || null };
}

/** How often one prompt asks the user before it gives up: each interrupt may meet yet another run. */
export const FOREGROUND_ASKS = 3;
