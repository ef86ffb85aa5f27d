// The one transition function of the store.
import { updateState } from './appState';
import type { Action, AgentAction, HostAction } from './actions';
import { reduceAgents } from './agentState';
import { reduceAgentMode } from './agentMode';
import type { AppState } from './appState';
import { reduceAttentionDismiss, reducePresence, reduceVisibleSessions } from './attentionMarks';
import { reduceHost } from './hostState';
import { patch } from './messageOps';
import { clearPermission, reconcilePermissions, showPermission, normalizePermissionPrompt } from './permissions';
import {
  reduceInterventionUpdated,
  reducePhaseRequest,
  reduceQueuedTurnUpdated,
  reduceQueuedTurnsHydrate,
  reduceSendRollback,
  reduceShownUserMessage,
  reduceUserSend,
} from './runControl';
import { reduceEvent, reduceEventBatch } from './runEvents';
import { reduceRunAccepted, reduceRunUpdate, reduceStaleClear } from './runRecords';
import {
  reduceHideFromList,
  reduceHydrateAll,
  reduceHydrateError,
  reduceHydrateScope,
  reduceProjectClear,
  reduceProjectSet,
  reduceRetainProjectPaths,
  reduceScopeSet,
  reduceSessionAdd,
  reduceSessionRemove,
  reduceSessionUpdate,
} from './sessionLists';
import {
  applyTranscriptRetention,
  reduceBranchSwitched,
  reduceLoadMessages,
  reducePageHistory,
  reducePrependMessages,
  reduceSeekMessages,
  reduceSessionSet,
  reduceTranscriptAppend,
} from './transcript';
import type { ActiveSessionMetadata, PermissionPrompt } from './types';

const HOST_ACTIONS = new Set<string>([
  'host/status', 'error', 'error/clear', 'host/log', 'context-telemetry/capability', 'context-telemetry/disconnect',
  'context-telemetry/reconnect', 'context-telemetry/host-instance', 'context-telemetry/select', 'context-telemetry/snapshot',
  'context-telemetry/last-request', 'context-telemetry/invalidate', 'context-summary/store', 'plan/updated', 'job/list',
  'job/log', 'pty/output', 'pty/exit', 'extension/dialog-open', 'extension/dialog-close', 'extension/deployment-notice', 'pet/state',
  'host/config', 'host/models-configured', 'theme/active',
]);

const AGENT_ACTIONS = new Set<string>([
  'walkthrough/hydrate', 'walkthrough/updated', 'walkthrough/remove', 'session/backend-hydrated', 'session/backend-updated',
  'agents/status-updated', 'agents/set-all', 'draft/set-agent', 'subagent/stream', 'subagent/clear-stream', 'subagent/updated',
  'subagent/invocation-updated', 'subagent/batch-updated', 'subagent/task-updated', 'subagent/result-updated',
  'subagent/verification-updated', 'subagent/review-updated',
]);

function transition(state: AppState, action: Action, now: number): AppState {
  if (HOST_ACTIONS.has(action.type)) return reduceHost(state, action as HostAction);
  if (AGENT_ACTIONS.has(action.type)) return reduceAgents(state, action as AgentAction, now);
  switch (action.type) {
    case 'event':
      return reduceEvent(state, action.sessionId, action.event, action.envelope, now);
    case 'event/batch':
      return reduceEventBatch(state, action.sessionId, action.events, action.envelopes, now);
    case 'run/updated':
    case 'run/terminal':
      return reduceRunUpdate(state, action.run, action.type === 'run/terminal', now);
    case 'run/accepted':
      return reduceRunAccepted(state, action.sessionId, action.runId, action.acceptedAt, now);
    case 'run/stale-clear':
      return reduceStaleClear(state, action.sessionId);
    case 'run/terminal-dismiss':
      return state.runTerminal.kind === 'none' ? state : updateState(state, { runTerminal: { kind: 'none' } });
    case 'run/pausing':
    case 'run/pause-failed':
    case 'run/aborting':
    case 'run/abort-failed':
      return reducePhaseRequest(state, action.type);
    case 'run/idle-loop-dismissed': {
      const record = state.runRecordsById[action.runId];
      if (!record || (record.idleLoop?.dismissed === true) === action.dismissed) return state;
      const idleLoop = { ...record.idleLoop, dismissed: action.dismissed };
      return updateState(state, { runRecordsById: { ...state.runRecordsById, [action.runId]: { ...record, idleLoop } } });
    }
    case 'user/send':
      return reduceUserSend(state, action.sessionId, action.message, action.skill, action.pendingTurnModel);
    case 'user/queue':
    case 'user/steer':
      return reduceShownUserMessage(state, action.sessionId, action.message);
    case 'user/send-rollback':
      return reduceSendRollback(state, action.sessionId, action.messageId, action.runStarted);
    case 'run/intervention-updated':
      return reduceInterventionUpdated(state, action.sessionId, action.intervention);
    case 'foreground/admission':
      return patch(state, {
        foregroundAdmission: state.activeSessionId === null ? 'unknown' : action.admission,
        foregroundCheckFailure: state.activeSessionId === null ? null : (action.failure ?? null),
      });
    case 'session/queued-turns-hydrate':
      return reduceQueuedTurnsHydrate(state, action.sessionId, action.queueRevision, action.queuedTurns);
    case 'session/queued-turn-updated':
      return reduceQueuedTurnUpdated(state, action.sessionId, action.queuedTurn, action.queueRevision);
    case 'permission/show': {
      const prompt = normalizePermissionPrompt(action.prompt);
      return prompt ? showPermission(state, prompt) : state;
    }
    case 'permission/clear':
      return clearPermission(state, action.requestId);
    case 'permission/reconcile':
      return reconcilePermissions(state, action.pending.map(normalizePermissionPrompt).filter((p): p is PermissionPrompt => p !== null));
    case 'transcript/append':
      return reduceTranscriptAppend(state, action.sessionId, action.message);
    case 'reply-writer/updated': {
      if (action.sessionId !== state.activeSessionId) return state;
      const i = state.messages.findIndex((m) => m.id === action.messageId);
      if (i < 0) return state;
      const message = { ...state.messages[i]! };
      if (action.status === 'started') message.replyWriterPending = true;
      else {
        delete message.replyWriterPending;
        if (action.status !== 'failed' && action.model && action.language) message.replyWriter = { model: action.model, language: action.language };
      }
      const messages = state.messages.slice();
      messages[i] = message;
      return updateState(state, { messages });
    }
    case 'compaction/dismiss':
      return patch(state, { compacting: false, compactionActivity: null });
    case 'attention/presence':
      return reducePresence(state, action.presence);
    case 'attention/visible-sessions':
      return reduceVisibleSessions(state, action.sessionIds, action.conversationCovered);
    case 'session/attention-dismiss':
      return reduceAttentionDismiss(state, action.sessionId);
    case 'scope/set':
      return reduceScopeSet(state, action.scope);
    case 'project/set':
      return reduceProjectSet(state, action.projectPath, action.trusted);
    case 'project/clear':
      return reduceProjectClear(state);
    case 'project/trust-dialog':
      return patch(state, { trustDialogOpen: action.open });
    case 'project/trusted':
      return patch(state, { projectTrusted: action.trusted });
    case 'session/set':
      return reduceSessionSet(state, action.sessionId, action.awaitTranscript === true, action.ifIdle === true, now);
    case 'session/clear-active':
      return reduceSessionSet(state, null, false, false, now, false);
    case 'session/load-messages':
      return reduceLoadMessages(state, action, now);
    case 'session/prepend-messages':
      return reducePrependMessages(state, action.sessionId, action.messages, action.page);
    case 'session/page-history':
      return reducePageHistory(state, action);
    case 'session/seek-messages':
      return reduceSeekMessages(state, action);
    case 'session/user-message-index':
      if (action.sessionId !== state.activeSessionId || action.epoch !== state.userMessageIndexEpoch) return state;
      return patch(state, { userMessageIndex: action.index });
    case 'session/return-to-live':
      return patch(state, { historyView: null });
    case 'session/hydrate-scope':
      return reduceHydrateScope(state, action.scope, action.sessions, action.totalCount, action.truncated, action.epoch);
    case 'session/hydrate-general':
      return reduceHydrateScope(state, { kind: 'general' }, action.sessions, action.totalCount ?? action.sessions.length, action.truncated === true, action.epoch);
    case 'session/hydrate-project':
      return reduceHydrateScope(
        state,
        { kind: 'project', projectPath: action.projectPath },
        action.sessions,
        action.totalCount ?? action.sessions.length,
        action.truncated === true,
        action.epoch,
      );
    case 'session/hydrate':
      return reduceHydrateAll(state, action.sessions);
    case 'session/hydrate-error':
      return reduceHydrateError(state, action.scope, action.error);
    case 'session/retain-project-paths':
      return reduceRetainProjectPaths(state, action.paths);
    case 'session/branch-switched':
      return reduceBranchSwitched(state, action);
    case 'session/add': {
      const added = reduceSessionAdd(state, action.session);
      return added.activeSessionId === null ? reduceSessionSet(added, action.session.id, false, false, now) : added;
    }
    case 'session/update':
      return reduceSessionUpdate(state, action.session, action.restore === true, action.clearStorage === true);
    case 'session/remove': {
      const removed = reduceSessionRemove(state, action.sessionId);
      return removed.activeSessionId === action.sessionId ? reduceSessionSet(removed, null, false, false, now, false) : removed;
    }
    case 'session/agent-mode':
      return reduceAgentMode(state, action.sessionId, action.mode);
    case 'session/mark-archived-active':
      return patch(state, { activeSessionArchived: action.archived });
    case 'session/hide-from-list':
      return reduceHideFromList(state, action.sessionId);
    default:
      return state;
  }
}

function metadataFor(state: AppState): ActiveSessionMetadata | null {
  const id = state.activeSessionId;
  if (!id) return null;
  const entry = state.sessionEntitiesById[id];
  const meta: ActiveSessionMetadata = { id, name: entry?.name ?? '' };
  if (entry?.scope) meta.scope = entry.scope;
  if (entry?.origin) {
    meta.origin = entry.origin;
    if (entry.origin.kind === 'fork' && entry.origin.rootSessionId) meta.parentSessionId = entry.origin.rootSessionId;
  }
  return meta;
}

function sameMetadata(a: ActiveSessionMetadata | null, b: ActiveSessionMetadata | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.id === b.id && a.name === b.name && a.scope === b.scope && a.origin === b.origin && a.parentSessionId === b.parentSessionId;
}

/**
 * Applies one action. Returns the very same state object when nothing changed, so surfaces can
 * skip work by identity.
 */
export function reduce(state: AppState, action: Action): AppState {
  if (!action || typeof action !== 'object' || typeof action.type !== 'string') return state;
  const now = 'at' in action && typeof action.at === 'number' ? action.at : Date.now();
  let next = transition(state, action, now);
  if (next === state) return state;
  if (next.messages.length > state.messages.length) next = applyTranscriptRetention(next);
  if (next.activeSessionId !== state.activeSessionId || next.sessionEntitiesById !== state.sessionEntitiesById) {
    const meta = metadataFor(next);
    if (!sameMetadata(meta, next.activeSessionMetadata)) next = updateState(next, { activeSessionMetadata: meta });
  }
  if (next.permissionQueue !== state.permissionQueue) {
    const first = next.permissionQueue[0] ?? null;
    if (first !== next.permissionPrompt) next = updateState(next, { permissionPrompt: first });
  }
  return next;
}
