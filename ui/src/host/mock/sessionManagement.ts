// Handler group "session management": names, pins, archive, delete, copies,
// branches, search and cold storage.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import type { MockMessage, MockSession } from './records';
import { invalidateContext } from './contextSimulator';
import { activeRun } from './runs';
import {
  branchPoints,
  createSession,
  deepestLeaf,
  ensureTree,
  isPlaceholderName,
  parseScope,
  pathTo,
  pushIndexUpdate,
  requireSession,
  sessionSummary,
  setActiveLeaf,
  touch,
} from './sessionStore';
import { TAIL_PAGE_BYTES, TAIL_PAGE_LIMIT, transcriptPage } from './transcriptPages';
import { MockFailure, cloneJson, digest64, optString, optStringArray } from './util';
import type { MockCommand } from './util';

interface ColdPlan {
  planId: string;
  sessionIds: string[];
  confirmationDigest: string;
}

function coldState(ctx: MockContext): { plans: Map<string, ColdPlan> } {
  return ctx.group('cold-storage', () => ({ plans: new Map<string, ColdPlan>() }));
}

function sessionOf(command: MockCommand, ctx: MockContext): MockSession {
  return requireSession(ctx, optString(command, 'sessionId'));
}

function requireIdle(ctx: MockContext, session: MockSession): void {
  if (ctx.state.activeRunBySession.has(session.id)) {
    throw new MockFailure(`run-active: session ${session.id} already has foreground run`);
  }
}

/** The transcript in the shape the page asks for with `messageProjection` "tail". */
function projection(session: MockSession): Record<string, unknown> {
  const tail = transcriptPage(session, { limit: TAIL_PAGE_LIMIT, maximumBytes: TAIL_PAGE_BYTES });
  return tail.status === 'page' ? { messages: tail.messages, transcriptPage: tail.page } : { messages: [] };
}

function copyMessages(ctx: MockContext, messages: MockMessage[]): MockMessage[] {
  // Copies get fresh ids so the two sessions' trees never share a message.
  return messages.map((message) => ({ ...cloneJson(message), id: ctx.newId() }));
}

function rootOf(ctx: MockContext, session: MockSession): string {
  let cursor: MockSession | undefined = session;
  const seen = new Set<string>();
  while (cursor?.origin && !seen.has(cursor.id)) {
    seen.add(cursor.id);
    const next = ctx.state.sessions.get(cursor.origin.rootSessionId);
    if (!next) return cursor.origin.rootSessionId;
    if (next === cursor) break;
    cursor = next;
  }
  return cursor?.id ?? session.id;
}

function messagePreview(message: MockMessage | undefined): string {
  return message ? message.text.slice(0, 80) : '';
}

function offPathWrites(session: MockSession, targetPath: MockMessage[]): string[] {
  const keep = new Set(targetPath.map((message) => message.id));
  const files = new Set<string>();
  for (const message of session.transcript) {
    if (keep.has(message.id)) continue;
    for (const tool of message.tools) for (const path of tool.presentation?.changedPaths ?? []) files.add(path);
  }
  return [...files];
}

export const sessionManagementGroup: HandlerGroup = {
  name: 'session management',
  commands: {
    'session/pin': (command, ctx) => {
      const session = sessionOf(command, ctx);
      session.isPinned = true;
      session.pinnedAt = ctx.nowIso();
      pushIndexUpdate(ctx, session, 'pinned');
      return { session: sessionSummary(session) };
    },
    'session/unpin': (command, ctx) => {
      const session = sessionOf(command, ctx);
      session.isPinned = false;
      delete session.pinnedAt;
      pushIndexUpdate(ctx, session, 'unpinned');
      return { session: sessionSummary(session) };
    },
    'session/rename': (command, ctx) => {
      const session = sessionOf(command, ctx);
      const name = optString(command, 'name');
      if (!name) throw new MockFailure('Session name must not be empty');
      session.name = name;
      session.nameSource = 'user';
      touch(ctx, session);
      ctx.emit({ type: 'session/name-updated', sessionId: session.id, name, nameSource: 'user' });
      pushIndexUpdate(ctx, session, 'renamed');
      return { session: sessionSummary(session) };
    },
    'session/archive': (command, ctx) => {
      const session = sessionOf(command, ctx);
      requireIdle(ctx, session);
      session.isArchived = true;
      session.archivedAt = ctx.nowIso();
      pushIndexUpdate(ctx, session, 'archived');
      return { session: sessionSummary(session) };
    },
    'session/unarchive': (command, ctx) => {
      const session = sessionOf(command, ctx);
      session.isArchived = false;
      delete session.archivedAt;
      pushIndexUpdate(ctx, session, 'unarchived');
      return { session: sessionSummary(session) };
    },
    'session/delete': (command, ctx) => {
      const session = sessionOf(command, ctx);
      const run = activeRun(ctx, session.id);
      if (run && command.force !== true) {
        throw new MockFailure(`session-busy: session ${session.id} has a foreground run`, 'session-busy');
      }
      const state = ctx.state;
      // Forget the session first, so stopping its run cannot start a queued turn on it.
      state.sessions.delete(session.id);
      state.queues.delete(session.id);
      state.interventions.delete(session.id);
      state.pauseCheckpoints.delete(session.id);
      state.contextSnapshots.delete(session.id);
      state.compactedBytes.delete(session.id);
      if (run) ctx.state.streams.get(run.runId)?.stop('cancelled');
      ctx.emit({ type: 'session/index-updated', op: 'deleted', sessionId: session.id });
      return { sessionId: session.id, deleted: true };
    },
    'session/duplicate': (command, ctx) => {
      const source = sessionOf(command, ctx);
      const scope = command.targetScope === undefined ? source.scope : parseScope(command.targetScope);
      const copy = createSession(ctx, {
        scope,
        name: isPlaceholderName(source.name) ? source.name : `${source.name} (copy)`,
        nameSource: 'user',
        transcript: copyMessages(ctx, source.transcript),
      });
      copy.origin = { kind: 'duplicate', rootSessionId: rootOf(ctx, source), sourceSessionId: source.id };
      pushIndexUpdate(ctx, copy, 'created');
      return { sessionId: copy.id, session: sessionSummary(copy), ...projection(copy) };
    },
    'session/fork': (command, ctx) => {
      const source = sessionOf(command, ctx);
      const messageId = optString(command, 'messageId');
      let messages = source.transcript;
      if (messageId) {
        const index = source.transcript.findIndex((message) => message.id === messageId);
        if (index < 0) throw new MockFailure(`unknown message ${messageId}`);
        messages = source.transcript.slice(0, index + 1);
      }
      const fork = createSession(ctx, {
        scope: source.scope,
        name: isPlaceholderName(source.name) ? source.name : `${source.name} (fork)`,
        nameSource: 'user',
        transcript: copyMessages(ctx, messages),
      });
      fork.origin = { kind: 'fork', rootSessionId: rootOf(ctx, source), sourceSessionId: source.id };
      if (messageId) fork.origin.sourceMessageId = messageId;
      pushIndexUpdate(ctx, fork, 'created');
      return {
        sessionId: fork.id,
        session: sessionSummary(fork),
        workspaceStrategy: optString(command, 'workspaceStrategy') ?? 'shared',
        ...projection(fork),
      };
    },
    'session/lineage': (command, ctx) => {
      const session = sessionOf(command, ctx);
      const rootSessionId = rootOf(ctx, session);
      const nodes = [...ctx.state.sessions.values()]
        .filter((entry) => entry.id === rootSessionId || rootOf(ctx, entry) === rootSessionId)
        .map((entry) => ({
          sessionId: entry.id,
          name: entry.name,
          parentSessionId: entry.origin?.sourceSessionId ?? null,
          isArchived: entry.isArchived,
          updatedAt: new Date(entry.updatedAt).toISOString(),
        }));
      return { rootSessionId, activeSessionId: session.id, rootMissing: !ctx.state.sessions.has(rootSessionId), nodes };
    },
    'session/model-context-summary': (command, ctx) => {
      const session = sessionOf(command, ctx);
      const summaries = session.transcript
        .filter((message) => message.role === 'assistant' && message.runId)
        .map((message) => {
          const run = ctx.state.runs.get(message.runId as string);
          return {
            runId: message.runId,
            userMessageId: run?.userMessageId ?? null,
            messageId: message.id,
            inputTokens: 2400 + Math.ceil(message.text.length / 4),
            outputTokens: Math.ceil(message.text.length / 4),
            toolCount: message.tools.length,
          };
        });
      return { sessionId: session.id, summaries };
    },
    'session/search': (command, ctx) => {
      const query = (optString(command, 'query') ?? '').toLowerCase();
      if (query === '') return { query: '', results: [] };
      const results: Record<string, unknown>[] = [];
      for (const session of ctx.state.sessions.values()) {
        if (isPlaceholderName(session.name)) continue;
        const inName = session.name.toLowerCase().includes(query);
        const hit = session.transcript.find((message) => message.text.toLowerCase().includes(query));
        if (!inName && !hit) continue;
        const result: Record<string, unknown> = { sessionId: session.id, name: session.name, scope: session.scope };
        if (hit) {
          const at = hit.text.toLowerCase().indexOf(query);
          result.messageId = hit.id;
          result.snippet = hit.text.slice(Math.max(0, at - 40), at + query.length + 40);
        }
        results.push(result);
        if (results.length >= 100) break;
      }
      return { query, results };
    },
    'session/cold-storage-status': (_command, ctx) => {
      const sessions = [...ctx.state.sessions.values()];
      return {
        offloadedCount: sessions.filter((session) => session.storage.state === 'offloaded').length,
        missingPackCount: sessions.filter((session) => session.storage.state === 'missing-pack').length,
        localCount: sessions.filter((session) => session.storage.state === 'local').length,
      };
    },
    'session/cold-storage-plan': (command, ctx) => {
      const asked = optStringArray(command, 'sessionIds');
      const candidates = [...ctx.state.sessions.values()].filter(
        (session) => session.storage.state === 'local' && (asked.length === 0 ? session.isArchived : asked.includes(session.id)),
      );
      for (const session of candidates) requireIdle(ctx, session);
      const sessionIds = candidates.map((session) => session.id);
      const plan: ColdPlan = { planId: ctx.newId(), sessionIds, confirmationDigest: digest64(sessionIds.join(',')).slice(0, 16) };
      coldState(ctx).plans.set(plan.planId, plan);
      return { ...plan, sessions: candidates.map(sessionSummary) };
    },
    'session/cold-storage-execute': (command, ctx) => {
      const plans = coldState(ctx).plans;
      const plan = plans.get(optString(command, 'planId') ?? '');
      if (!plan) throw new MockFailure('cold-storage-plan-not-found', 'cold-storage-plan-not-found');
      if (optString(command, 'confirmationDigest') !== plan.confirmationDigest) {
        throw new MockFailure('cold-storage-confirmation-mismatch', 'cold-storage-confirmation-mismatch');
      }
      plans.delete(plan.planId);
      const offloaded: string[] = [];
      for (const id of plan.sessionIds) {
        const session = ctx.state.sessions.get(id);
        if (!session || ctx.state.activeRunBySession.has(id)) continue;
        session.storage = {
          state: 'offloaded',
          packId: `pack-${id}`,
          packPath: `~/.tavro/cold/${id}.tavropack`,
          offloadedAt: ctx.nowIso(),
          offloadedBytes: JSON.stringify(session.transcript).length,
        };
        offloaded.push(id);
        pushIndexUpdate(ctx, session, 'updated');
      }
      return { planId: plan.planId, offloadedSessionIds: offloaded };
    },
    'session/cold-storage-restore': (command, ctx) => {
      const session = sessionOf(command, ctx);
      if (session.storage.state === 'local') return { sessionId: session.id, restored: false, reason: 'already-local' };
      const packPath = optString(command, 'packPath');
      if (session.storage.state === 'missing-pack' && !packPath) {
        throw new MockFailure(`session-pack-missing: the pack of session ${session.id} is missing`, 'session-pack-missing');
      }
      session.storage = { state: 'local' };
      pushIndexUpdate(ctx, session, 'updated');
      return { sessionId: session.id, restored: true };
    },
    'session/cold-storage-import': (command) => {
      const packPath = optString(command, 'packPath');
      if (!packPath) throw new MockFailure('packPath is required');
      throw new MockFailure(`cold-storage-pack-invalid: ${packPath} is not a session pack`, 'cold-storage-pack-invalid');
    },
    'session/cold-storage-reconcile': (_command, ctx) => {
      const missing = [...ctx.state.sessions.values()].filter((session) => session.storage.state === 'missing-pack').map((session) => session.id);
      return { reconciled: 0, missingPackSessionIds: missing };
    },
    'session/pack-list': (command, ctx) => {
      const directory = optString(command, 'directory') ?? '~/.tavro/cold';
      const packs = [...ctx.state.sessions.values()]
        .filter((session) => session.storage.state === 'offloaded' && session.storage.packPath?.startsWith(directory))
        .map((session) => ({ packId: session.storage.packId, packPath: session.storage.packPath, sessionId: session.id, name: session.name }));
      return { directory, packs };
    },
    'session/branch-list': (command, ctx) => {
      const session = sessionOf(command, ctx);
      const onPath = new Set(session.transcript.map((message) => message.id));
      const points = branchPoints(session).map((point) => ({
        parentMessageId: point.parentMessageId,
        branches: point.childIds.map((id) => {
          const message = session.tree?.messagesById.get(id);
          return { messageId: id, preview: messagePreview(message), createdAt: message?.createdAt, active: onPath.has(id) };
        }),
      }));
      return { sessionId: session.id, activeLeafMessageId: session.tree?.activeLeafMessageId ?? null, branchPoints: points };
    },
    'session/branch-switch': (command, ctx) => {
      const session = sessionOf(command, ctx);
      if (ctx.state.activeRunBySession.has(session.id)) return { status: 'run-active' };
      const tree = ensureTree(session);
      const target = optString(command, 'targetMessageId');
      if (!target || !tree.messagesById.has(target)) throw new MockFailure(`unknown message ${target ?? ''}`.trimEnd());
      const leaf = deepestLeaf(tree, target);
      const writes = offPathWrites(session, pathTo(tree, leaf));
      if (writes.length > 0 && command.confirm !== true) return { status: 'needs-confirmation', offPathWrites: writes };
      setActiveLeaf(session, leaf);
      invalidateContext(ctx, session.id);
      touch(ctx, session);
      ctx.emit({ type: 'session/branch-updated', sessionId: session.id, activeLeafMessageId: leaf, branchPointCount: branchPoints(session).length });
      return { status: 'switched', activeLeafMessageId: leaf, ...projection(session) };
    },
    'session/truncate-from': (command, ctx) => {
      const session = sessionOf(command, ctx);
      requireIdle(ctx, session);
      const messageId = optString(command, 'messageId');
      const index = session.transcript.findIndex((message) => message.id === messageId);
      if (index < 0) throw new MockFailure(`unknown message ${messageId ?? ''}`.trimEnd());
      const tree = ensureTree(session);
      const removed = session.transcript.slice(index);
      for (const message of removed) {
        // Truncation deletes the tail outright, side branches hanging off it included.
        const stack = [message.id];
        while (stack.length > 0) {
          const id = stack.pop() as string;
          stack.push(...(tree.childrenById.get(id) ?? []));
          tree.childrenById.delete(id);
          tree.messagesById.delete(id);
          tree.parentById.delete(id);
        }
      }
      const parent = index > 0 ? (session.transcript[index - 1] as MockMessage).id : null;
      const key = parent ?? '';
      tree.childrenById.set(key, (tree.childrenById.get(key) ?? []).filter((id) => tree.messagesById.has(id)));
      setActiveLeaf(session, parent);
      ctx.state.pauseCheckpoints.delete(session.id);
      invalidateContext(ctx, session.id);
      touch(ctx, session);
      pushIndexUpdate(ctx, session, 'updated');
      return { sessionId: session.id, removedCount: removed.length, ...projection(session) };
    },
  },
};
