// Host readiness, the global error, the context meter and what the push router keeps besides.
import { updateState } from './appState';
import type { HostAction } from './actions';
import type { AppState } from './appState';
import { capRecord, patch } from './messageOps';
import type { ContextSnapshot, ContextTelemetryState } from './types';

export const HOST_LOG_LIMIT = 200;
export const CONTEXT_SUMMARY_LIMIT = 64;
export const PLANS_LIMIT = 32;
export const JOB_LOG_CHARS = 512_000;
export const JOB_LOGS_LIMIT = 32;
export const JOB_LOG_TRUNCATED = '[earlier job output truncated]\n';
export const TERMINAL_CHUNKS_LIMIT = 999;
export const TERMINAL_CHARS_LIMIT = 512_000;
const CONTEXT_CACHE_LIMIT = 2;
const DEPLOYMENT_NOTICES_LIMIT = 256;

const DEPLOYMENT_TEXTS: Record<string, string> = {
  'rolled-back': 'Extension deployment rolled back',
  'restart-required': 'Extension deployment needs a session restart to finish applying',
  superseded: 'This extension deployment was superseded by a newer extension configuration',
};

function selectTelemetry(t: ContextTelemetryState, sessionId: string | null): ContextTelemetryState {
  if (t.selectedSessionId === sessionId) return t;
  let cache = t.cache;
  if (t.selectedSessionId) {
    cache = [{ sessionId: t.selectedSessionId, snapshot: t.displayed, lastRequestUsage: t.lastRequestUsage }, ...cache.filter((c) => c.sessionId !== t.selectedSessionId)];
  }
  const cached = sessionId ? cache.find((c) => c.sessionId === sessionId) : undefined;
  cache = cache.filter((c) => c.sessionId !== sessionId).slice(0, CONTEXT_CACHE_LIMIT);
  return {
    ...t,
    selectedSessionId: sessionId,
    selectionEpoch: t.selectionEpoch + 1,
    displayed: cached?.snapshot ?? null,
    lastRequestUsage: cached?.lastRequestUsage ?? null,
    cache,
  };
}

function withHostInstance(t: ContextTelemetryState, hostInstanceId: string | null | undefined): ContextTelemetryState {
  if (hostInstanceId === undefined || hostInstanceId === t.hostInstanceId) return t;
  return { ...t, hostInstanceId, cache: [], displayed: null, lastRequestUsage: null, selectionEpoch: t.selectionEpoch + 1 };
}

function isNewer(old: ContextSnapshot | null | undefined, snapshot: ContextSnapshot): boolean {
  return !old || old.sessionId !== snapshot.sessionId || snapshot.revision > old.revision;
}

function applySnapshot(t: ContextTelemetryState, snapshot: ContextSnapshot): ContextTelemetryState {
  if (!snapshot || typeof snapshot.sessionId !== 'string' || typeof snapshot.revision !== 'number') return t;
  if (snapshot.sessionId === t.selectedSessionId) {
    if (!isNewer(t.displayed, snapshot)) return t.disconnected ? { ...t, disconnected: false } : t;
    return { ...t, displayed: snapshot, disconnected: false };
  }
  const entry = t.cache.find((c) => c.sessionId === snapshot.sessionId);
  if (snapshot.phase === 'empty' || snapshot.phase === 'invalidated') {
    return entry ? { ...t, cache: t.cache.filter((c) => c !== entry) } : t;
  }
  if (!entry || !isNewer(entry.snapshot, snapshot)) return t;
  return { ...t, cache: t.cache.map((c) => (c === entry ? { ...c, snapshot } : c)) };
}

function telemetry(state: AppState, next: ContextTelemetryState): AppState {
  return next === state.contextTelemetry ? state : updateState(state, { contextTelemetry: next });
}

function appendCapped(text: string, chunk: string): string {
  const joined = text + chunk;
  if (joined.length <= JOB_LOG_CHARS) return joined;
  return JOB_LOG_TRUNCATED + joined.slice(joined.length - (JOB_LOG_CHARS - JOB_LOG_TRUNCATED.length));
}

export function reduceHost(state: AppState, action: HostAction): AppState {
  switch (action.type) {
    case 'host/status': {
      const t = state.contextTelemetry;
      const disconnected = !action.ready;
      return patch(state, {
        hostReady: action.ready,
        hostMock: action.mock,
        foregroundAdmission: action.ready ? state.foregroundAdmission : 'unknown',
        contextTelemetry: t.disconnected === disconnected ? t : { ...t, disconnected },
      });
    }
    case 'error':
      return patch(state, {
        error: action.error,
        activeSkill: null,
        ...(state.activeRunId === null ? { runPhase: 'idle' as const, streaming: false } : {}),
      });
    case 'error/clear':
      return patch(state, { error: null });
    case 'host/log': {
      const last = state.hostLog[state.hostLog.length - 1];
      const entry = { id: (last?.id ?? 0) + 1, level: action.level, message: action.message, at: action.at };
      return updateState(state, { hostLog: [...state.hostLog, entry].slice(-HOST_LOG_LIMIT) });
    }
    case 'context-telemetry/capability':
      return state.contextTelemetry.capabilitySupported === action.supported
        ? state
        : telemetry(state, { ...state.contextTelemetry, capabilitySupported: action.supported });
    case 'context-telemetry/disconnect':
    case 'context-telemetry/reconnect': {
      const disconnected = action.type === 'context-telemetry/disconnect';
      return state.contextTelemetry.disconnected === disconnected ? state : telemetry(state, { ...state.contextTelemetry, disconnected });
    }
    case 'context-telemetry/host-instance':
      return telemetry(state, withHostInstance(state.contextTelemetry, action.hostInstanceId));
    case 'context-telemetry/select':
      return telemetry(state, selectTelemetry(withHostInstance(state.contextTelemetry, action.hostInstanceId), action.sessionId));
    case 'context-telemetry/snapshot':
      return telemetry(state, applySnapshot(withHostInstance(state.contextTelemetry, action.hostInstanceId), action.snapshot));
    case 'context-telemetry/last-request': {
      const t = state.contextTelemetry;
      return t.selectedSessionId === action.sessionId ? telemetry(state, { ...t, lastRequestUsage: action.usage }) : state;
    }
    case 'context-telemetry/invalidate': {
      const t = state.contextTelemetry;
      const cache = t.cache.filter((c) => c.sessionId !== action.sessionId);
      const selected = t.selectedSessionId === action.sessionId;
      if (cache.length === t.cache.length && !selected) return state;
      return telemetry(state, { ...t, cache, ...(selected ? { displayed: null, lastRequestUsage: null } : {}) });
    }
    case 'context-summary/store': {
      let byRun = state.contextSummariesByRunId;
      let byUser = state.contextSummariesByUserMessageId;
      for (const summary of action.summaries) {
        if (!summary || typeof summary !== 'object') continue;
        if (typeof summary.runId === 'string') byRun = { ...byRun, [summary.runId]: summary };
        if (typeof summary.userMessageId === 'string') byUser = { ...byUser, [summary.userMessageId]: summary };
      }
      return patch(state, {
        contextSummariesByRunId: capRecord(byRun, CONTEXT_SUMMARY_LIMIT),
        contextSummariesByUserMessageId: capRecord(byUser, CONTEXT_SUMMARY_LIMIT),
      });
    }
    case 'plan/updated': {
      const plans = { ...state.plansBySession };
      delete plans[action.sessionId];
      if (action.plan) plans[action.sessionId] = action.plan;
      return updateState(state, { plansBySession: capRecord(plans, PLANS_LIMIT) });
    }
    case 'job/list': {
      const ids = action.jobIds.slice(-JOB_LOGS_LIMIT * 8);
      const logs: Record<string, string> = {};
      for (const id of ids) if (state.jobLogs[id] !== undefined) logs[id] = state.jobLogs[id];
      const jobs = action.jobs ? action.jobs.slice(-JOB_LOGS_LIMIT * 8) : state.jobs;
      return updateState(state, { knownJobIds: ids, jobs, jobLogs: capRecord(logs, JOB_LOGS_LIMIT) });
    }
    case 'job/log': {
      if (!state.knownJobIds.includes(action.jobId) || typeof action.text !== 'string' || action.text === '') return state;
      const logs = { ...state.jobLogs };
      const previous = logs[action.jobId] ?? '';
      delete logs[action.jobId];
      logs[action.jobId] = appendCapped(previous, action.text);
      return updateState(state, { jobLogs: capRecord(logs, JOB_LOGS_LIMIT) });
    }
    case 'pty/output':
    case 'pty/exit': {
      const text =
        action.type === 'pty/output'
          ? action.text
          : `[Shell exited${typeof action.code === 'number' ? ` with code ${action.code}` : ''}]\n`;
      if (typeof text !== 'string' || text === '') return state;
      const chunks = [...state.hostTerminalOutput.chunks, text];
      let chars = state.hostTerminalOutput.chars + text.length;
      while (chunks.length > 1 && (chunks.length > TERMINAL_CHUNKS_LIMIT || chars > TERMINAL_CHARS_LIMIT)) chars -= chunks.shift()!.length;
      if (chars > TERMINAL_CHARS_LIMIT) {
        chunks[0] = chunks[0]!.slice(chars - TERMINAL_CHARS_LIMIT);
        chars = TERMINAL_CHARS_LIMIT;
      }
      return updateState(state, { hostTerminalOutput: { chunks, chars } });
    }
    case 'extension/dialog-open':
      return updateState(state, { extensionDialog: action.dialog });
    case 'extension/dialog-close': {
      const dialog = state.extensionDialog;
      if (!dialog) return state;
      if (action.requestId !== undefined && dialog.requestId !== action.requestId) return state;
      if (action.sessionId !== undefined && dialog.sessionId !== action.sessionId) return state;
      return updateState(state, { extensionDialog: null });
    }
    case 'extension/deployment-notice': {
      const key = `${action.deploymentId}:${action.phase}`;
      const base = DEPLOYMENT_TEXTS[action.phase];
      if (!base || state.extensionDeploymentNotices.includes(key)) return state;
      const error = action.error?.trim();
      const text = !error ? base : action.phase === 'restart-required' ? `${base} (${error})` : `${base}: ${error}`;
      return updateState(state, { error: text, extensionDeploymentNotices: [...state.extensionDeploymentNotices, key].slice(-DEPLOYMENT_NOTICES_LIMIT) });
    }
    case 'pet/state':
      return patch(state, { activePet: action.pet });
    case 'host/config':
      return patch(state, { hostConfig: action.config });
    case 'host/models-configured':
      return patch(state, { configuredModels: { data: action.data, error: action.error ?? null } });
    case 'theme/active':
      return patch(state, { activeTheme: action.theme });
  }
}
