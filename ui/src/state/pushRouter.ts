// Host pushes turned into store actions, plus the few effects a push asks for.
import { failureText, isShownGlobally } from '../host/failureText';
import type { HostPush, HostResponse } from '../host/protocol';
import type { Locale } from '../i18n';
import type { Action, SubagentRecordActionType } from './actions';
import { record } from './hostPort';
import { readPlan } from './plans';
import { isHostRun } from './runRecords';
import { normalizeSessionSummary, scopeKey } from './sessionEntries';
import type { AppStore } from './store';
import type { EventEnvelope, RunEvent, SessionScope, SessionSummary } from './types';

/** Effects that reach beyond the store; each is optional so a surface wires only what it has. */
export interface PushRouterEffects {
  /** A remote snapshot: catch up on the open run and reload the configuration. */
  onSnapshot?(): void;
  reloadJobs?(): void;
  rereadSettings?(): void;
  refreshAgents?(): void;
  syncAgent?(agentId: string): void;
  locale?(): Locale;
  now?(): number;
}

const SUBAGENT_RECORD_PUSHES: Record<string, SubagentRecordActionType> = {
  'subagent/updated': 'subagent/updated',
  'subagent/invocation-updated': 'subagent/invocation-updated',
  'subagent/batch-updated': 'subagent/batch-updated',
  'subagent/task-updated': 'subagent/task-updated',
  'subagent/result-updated': 'subagent/result-updated',
  // Reviews and verifications of a review loop arrive as records of their own.
  'subagent/review-updated': 'subagent/review-updated',
  'subagent/verification-updated': 'subagent/verification-updated',
};

const JOB_PUSHES = new Set(['job/started', 'job/updated', 'job/ready', 'job/exited']);
const SETTINGS_PUSHES = new Set(['settings/updated', 'auth/updated', 'auth/login-finished']);

const str = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

function envelopeOf(value: unknown): EventEnvelope | null {
  const e = record(value);
  if (!e || typeof e.eventId !== 'string' || typeof e.sequence !== 'number') return null;
  const envelope: EventEnvelope = { eventId: e.eventId, sequence: e.sequence };
  if (typeof e.runId === 'string') envelope.runId = e.runId;
  return envelope;
}

/** A hydration's sessions, one "session/hydrate-scope" per scope, the general scope first. */
export function hydrationActions(push: HostPush): Action[] {
  const sessions = record(push.snapshot)?.sessions;
  if (!Array.isArray(sessions)) return [];
  const groups = new Map<string, { scope: SessionScope; entries: SessionSummary[] }>();
  groups.set('general', { scope: { kind: 'general' }, entries: [] });
  for (const raw of sessions) {
    const entry = normalizeSessionSummary(raw);
    if (!entry) continue;
    const scope = entry.scope ?? { kind: 'general' as const };
    const key = scopeKey(scope);
    if (!groups.has(key)) groups.set(key, { scope, entries: [] });
    groups.get(key)!.entries.push(entry);
  }
  return [...groups.values()].map(({ scope, entries }) => ({
    type: 'session/hydrate-scope',
    scope,
    sessions: entries,
    totalCount: entries.length,
    truncated: false,
  }));
}

/** The push router: one subscriber on the host client for the store. */
export function createPushRouter(store: AppStore, effects: PushRouterEffects = {}): (push: HostPush) => void {
  const dispatch = (action: Action) => store.dispatch(action);
  const now = () => effects.now?.() ?? Date.now();

  return (push: HostPush) => {
    if (!push || typeof push.type !== 'string') return;
    const sessionId = str(push.sessionId) ?? '';
    switch (push.type) {
      case 'hydration':
        for (const action of hydrationActions(push)) dispatch(action);
        return;
      case 'snapshot':
        effects.onSnapshot?.();
        return;
      case 'session/context-updated': {
        const snapshot = record(push.snapshot) ?? push;
        if (typeof snapshot.sessionId === 'string' && typeof snapshot.revision === 'number') {
          dispatch({ type: 'context-telemetry/snapshot', snapshot: snapshot as never, source: 'live' });
        }
        return;
      }
      case 'event': {
        const event = record(push.event);
        if (!event || typeof event.type !== 'string') return;
        dispatch({ type: 'event', sessionId, event: event as RunEvent, envelope: envelopeOf(push.envelope), at: now() });
        return;
      }
      case 'agent/context-summary': {
        const summary = record(push.summary) ?? push;
        dispatch({ type: 'context-summary/store', summaries: [summary] });
        return;
      }
      case 'run/updated':
      case 'run/terminal': {
        if (!isHostRun(push.run)) return;
        dispatch({ type: push.type, run: push.run, at: now() });
        if (push.type === 'run/terminal') dispatch({ type: 'extension/dialog-close', sessionId: push.run.sessionId });
        return;
      }
      case 'job/log': {
        const jobId = str(push.jobId);
        const text = typeof push.text === 'string' ? push.text : typeof push.chunk === 'string' ? push.chunk : '';
        if (jobId) dispatch({ type: 'job/log', jobId, text });
        return;
      }
      case 'pty/output': {
        const text = typeof push.data === 'string' ? push.data : typeof push.text === 'string' ? push.text : '';
        dispatch({ type: 'pty/output', text });
        return;
      }
      case 'pty/exit': {
        const code = typeof push.exitCode === 'number' ? push.exitCode : typeof push.code === 'number' ? push.code : null;
        dispatch({ type: 'pty/exit', code });
        return;
      }
      case 'transcript/append': {
        const message = record(push.message);
        if (message && typeof message.id === 'string') dispatch({ type: 'transcript/append', sessionId, message: message as never, at: now() });
        return;
      }
      case 'reply-writer/updated': {
        const messageId = str(push.messageId);
        const status = str(push.status);
        if (!messageId || !status) return;
        const action: Action = { type: 'reply-writer/updated', sessionId, messageId, status };
        if (typeof push.model === 'string') action.model = push.model;
        if (typeof push.language === 'string') action.language = push.language;
        dispatch(action);
        return;
      }
      case 'run/intervention-updated': {
        const intervention = record(push.intervention);
        if (intervention) dispatch({ type: 'run/intervention-updated', sessionId: sessionId || String(intervention.sessionId ?? ''), intervention: intervention as never });
        return;
      }
      case 'session/queued-turn-updated': {
        const turn = record(push.queuedTurn);
        if (!turn) return;
        const action: Action = { type: 'session/queued-turn-updated', sessionId: sessionId || String(turn.sessionId ?? ''), queuedTurn: turn as never };
        if (typeof push.queueRevision === 'number') action.queueRevision = push.queueRevision;
        dispatch(action);
        return;
      }
      case 'session/backend-updated': {
        const action: Action = { type: 'session/backend-updated', sessionId };
        if (record(push.capabilities)) action.capabilities = record(push.capabilities)!;
        if (record(push.options)) action.options = record(push.options)!;
        const backend = record(push.backend);
        if (backend && typeof backend.agentId === 'string') action.backend = backend as never;
        if (sessionId) dispatch(action);
        return;
      }
      case 'marketplace/inventory-updated': {
        const kinds = Array.isArray(push.changedKinds) ? push.changedKinds : [push.kind];
        if (kinds.includes('extension') || kinds.includes('agent')) effects.refreshAgents?.();
        return;
      }
      case 'agents/status-updated': {
        const agent = record(push.agent) ?? push;
        if (typeof agent.agentId !== 'string') return;
        dispatch({ type: 'agents/status-updated', agent: agent as never });
        if (agent.state === 'ready') effects.syncAgent?.(agent.agentId);
        return;
      }
      case 'session/index-updated': {
        const op = str(push.op);
        const id = str(push.sessionId) ?? str(record(push.session)?.id);
        if (op === 'deleted') {
          if (id) dispatch({ type: 'session/remove', sessionId: id });
          return;
        }
        const raw = record(push.session) ?? record(push.entry) ?? push;
        const entry = normalizeSessionSummary(raw);
        if (!entry) return;
        // An entry that states its storage is authoritative: local storage (a restore, perhaps by
        // another client) clears the cold-storage mark; an entry without the field keeps it.
        const clearStorage = 'storage' in raw && !entry.storage;
        if (op === 'unarchived') dispatch({ type: 'session/update', session: { ...entry, isArchived: false }, restore: true, clearStorage });
        else dispatch({ type: 'session/update', session: entry, clearStorage });
        return;
      }
      case 'session/name-updated': {
        const name = typeof push.name === 'string' ? push.name : undefined;
        if (sessionId && name !== undefined) dispatch({ type: 'session/update', session: { id: sessionId, name, updatedAt: new Date(now()).toISOString() } });
        return;
      }
      case 'subagent/stream': {
        const event = record(push.event);
        const child = str(push.childSessionId);
        const parent = str(push.parentSessionId) ?? sessionId;
        if (event && child) dispatch({ type: 'subagent/stream', sessionId: parent, childSessionId: child, event: event as RunEvent, envelope: envelopeOf(push.envelope), at: now() });
        return;
      }
      case 'subagent/merged': {
        const child = str(push.childSessionId) ?? sessionId;
        if (child) dispatch({ type: 'subagent/clear-stream', childSessionId: child });
        return;
      }
      case 'permission/request':
        dispatch({ type: 'permission/show', prompt: (record(push.request) ?? push) as never });
        return;
      case 'permission/resolved': {
        const requestId = str(push.requestId) ?? str(record(push.request)?.requestId);
        if (requestId) dispatch({ type: 'permission/clear', requestId });
        return;
      }
      case 'extension/ui_request': {
        const requestId = str(push.requestId);
        if (!requestId) return;
        const dialog = {
          requestId,
          kind: str(push.kind) ?? 'input',
          title: typeof push.title === 'string' ? push.title : '',
          message: typeof push.message === 'string' ? push.message : '',
          options: Array.isArray(push.options) ? push.options : [],
          ...(sessionId ? { sessionId } : {}),
          ...(typeof push.placeholder === 'string' ? { placeholder: push.placeholder } : {}),
        };
        dispatch({ type: 'extension/dialog-open', dialog });
        return;
      }
      case 'extension/deployment-updated': {
        const deploymentId = str(push.deploymentId);
        const phase = str(push.phase);
        if (!deploymentId || !phase) return;
        const action: Action = { type: 'extension/deployment-notice', deploymentId, phase };
        if (typeof push.error === 'string') action.error = push.error;
        dispatch(action);
        return;
      }
      case 'plan/updated': {
        if (!sessionId) return;
        // A plan that breaks a rule is ignored; an empty plan clears the session's plan.
        if (push.plan === null || push.plan === undefined) dispatch({ type: 'plan/updated', sessionId, plan: null });
        else {
          const plan = readPlan(push.plan);
          if (plan && plan.sessionId === sessionId) dispatch({ type: 'plan/updated', sessionId, plan });
        }
        return;
      }
      case 'walkthrough/updated': {
        const walkthrough = record(push.walkthrough);
        const messageId = str(push.messageId) ?? str(walkthrough?.messageId);
        if (walkthrough && messageId) dispatch({ type: 'walkthrough/updated', sessionId, messageId, walkthrough });
        return;
      }
      case 'pet/state':
        dispatch({ type: 'pet/state', pet: push.pet ?? null });
        return;
      case 'host/log':
        dispatch({
          type: 'host/log',
          level: push.level === 'error' || push.level === 'warn' ? push.level : 'info',
          message: typeof push.message === 'string' ? push.message : String(push.message ?? ''),
          at: new Date(now()).toISOString(),
        });
        return;
      case 'response': {
        const response = push as unknown as HostResponse;
        if (response.success !== false || !isShownGlobally(response)) return;
        const text = failureText(response, effects.locale?.() ?? 'zh-CN');
        if (text) dispatch({ type: 'error', error: text });
        return;
      }
      default:
        if (JOB_PUSHES.has(push.type)) effects.reloadJobs?.();
        else if (SETTINGS_PUSHES.has(push.type)) effects.rereadSettings?.();
        else if (SUBAGENT_RECORD_PUSHES[push.type]) {
          const rec = record(push.record) ?? push;
          dispatch({ type: SUBAGENT_RECORD_PUSHES[push.type]!, record: rec, ...(sessionId ? { sessionId } : {}) });
        }
    }
  };
}
