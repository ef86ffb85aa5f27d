// Which host pushes deserve the user's attention, and as what.
import type { HostPush } from '../../host/protocol';
import { record } from '../hostPort';
import { isHostRun, isSessionTurn, isTerminalStatus } from '../runRecords';

export type SignalKind = 'needs-input' | 'turn-complete' | 'turn-failed';

export interface AttentionSignal {
  kind: SignalKind;
  key: string;
  sessionId: string;
  source: 'permission' | 'question' | 'run';
  permissionAction?: string;
  runId?: string;
  /** Milliseconds since the epoch. */
  endedAt?: number;
}

const PERMISSION_ACTION = /^[a-z][a-z0-9:_-]{0,63}$/;
const FAILED_CANCEL_CODES = new Set(['tool-loop-stalled', 'timeout', 'job-cleanup-failed']);
const SILENT_INTERRUPT_CODES = new Set(['paused', 'host-shutdown']);

/** How a finished session turn is announced: complete, failed, or not at all. */
export function classifyRunEnd(status: string, terminalCode: string | undefined): 'complete' | 'failed' | 'silent' {
  if (terminalCode === 'integration-required') return 'failed';
  switch (status) {
    case 'completed':
      return 'complete';
    case 'failed':
      return 'failed';
    case 'cancelled':
      return terminalCode && FAILED_CANCEL_CODES.has(terminalCode) ? 'failed' : 'silent';
    case 'interrupted':
      return terminalCode && SILENT_INTERRUPT_CODES.has(terminalCode) ? 'silent' : 'failed';
    default:
      return 'silent';
  }
}

export type PushSignal = { raise: AttentionSignal } | { settle: string } | null;

/** The signal one push raises or settles, if any. */
export function signalFromPush(push: HostPush): PushSignal {
  switch (push.type) {
    case 'permission/request': {
      const request = record(push.request) ?? push;
      const requestId = typeof request.requestId === 'string' ? request.requestId : '';
      const sessionId = typeof request.sessionId === 'string' ? request.sessionId : typeof push.sessionId === 'string' ? push.sessionId : '';
      if (!requestId || !sessionId) return null;
      const signal: AttentionSignal = { kind: 'needs-input', key: `permission:${requestId}`, sessionId, source: 'permission' };
      if (typeof request.action === 'string' && PERMISSION_ACTION.test(request.action)) signal.permissionAction = request.action;
      return { raise: signal };
    }
    case 'permission/resolved': {
      const requestId = typeof push.requestId === 'string' ? push.requestId : '';
      return requestId ? { settle: `permission:${requestId}` } : null;
    }
    case 'extension/ui_request': {
      const requestId = typeof push.requestId === 'string' ? push.requestId : '';
      const sessionId = typeof push.sessionId === 'string' ? push.sessionId : '';
      if (!requestId || !sessionId) return null;
      return { raise: { kind: 'needs-input', key: `question:${requestId}`, sessionId, source: 'question' } };
    }
    case 'run/updated':
    case 'run/terminal': {
      const run = push.run;
      if (!isHostRun(run) || !isSessionTurn(run) || !isTerminalStatus(run.status)) return null;
      const outcome = classifyRunEnd(run.status, run.terminalCode);
      if (outcome === 'silent') return null;
      const signal: AttentionSignal = {
        kind: outcome === 'complete' ? 'turn-complete' : 'turn-failed',
        key: `run:${run.runId}`,
        sessionId: run.sessionId,
        source: 'run',
        runId: run.runId,
      };
      const endedAt = run.endedAt ? Date.parse(run.endedAt) : NaN;
      if (!Number.isNaN(endedAt)) signal.endedAt = endedAt;
      return { raise: signal };
    }
    default:
      return null;
  }
}

/** Pushes that restart the catch-up quiet period. */
export function isAttentionPush(push: HostPush): boolean {
  return (
    push.type === 'permission/request' ||
    push.type === 'permission/resolved' ||
    push.type === 'extension/ui_request' ||
    push.type === 'run/updated' ||
    push.type === 'run/terminal'
  );
}
