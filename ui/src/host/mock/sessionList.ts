// "session/list" and "session/list-page": filtering, ordering and paging of session entries.
import type { MockContext } from './context';
import type { MockSession, SessionScope } from './records';
import { createSession, isPlaceholderName, parseScope, sessionSummary } from './sessionStore';
import { MockFailure, digest64, isRecord, optBool } from './util';

export const LIST_PAGE_MAX = 50;
const MINUTE_MS = 60000;

interface ListQuery {
  includeArchived: boolean;
  order: string;
  scope?: SessionScope;
}

function readQuery(command: Record<string, unknown>): ListQuery {
  const query: ListQuery = {
    includeArchived: optBool(command, 'includeArchived'),
    order: typeof command.order === 'string' ? command.order : 'recent',
  };
  if (!optBool(command, 'allScopes') && command.scope !== undefined && command.scope !== null) {
    query.scope = isRecord(command.scope) || command.scope === 'general' ? parseScope(command.scope) : undefined;
  }
  return query;
}

function inScope(session: MockSession, scope: SessionScope | undefined): boolean {
  if (!scope) return true;
  if (scope.kind === 'general') return session.scope.kind === 'general';
  return session.scope.kind === 'project' && session.scope.projectPath === scope.projectPath;
}

/** The visible sessions in list order. */
export function listedSessions(ctx: MockContext, query: ListQuery): MockSession[] {
  const sessions = [...ctx.state.sessions.values()].filter(
    // Side chats are reached through their source session, not listed beside it.
    (session) => !isPlaceholderName(session.name) && session.origin?.kind !== 'side-chat' && session.origin?.kind !== 'subagent' && (query.includeArchived || !session.isArchived) && inScope(session, query.scope),
  );
  if (query.order === 'alphabetical') {
    sessions.sort((a, b) => a.name.localeCompare(b.name) || compareIds(a.id, b.id));
  } else {
    sessions.sort((a, b) => {
      if (a.isPinned !== b.isPinned) return a.isPinned ? -1 : 1;
      if (a.isPinned && b.isPinned) {
        const pinned = Date.parse(b.pinnedAt ?? '') - Date.parse(a.pinnedAt ?? '');
        if (pinned) return pinned;
      }
      return b.updatedAt - a.updatedAt || compareIds(a.id, b.id);
    });
  }
  return sessions;
}

function compareIds(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function sessionList(ctx: MockContext, command: Record<string, unknown>): Record<string, unknown> {
  ctx.state.listCounters.list++;
  let maxItems: number | undefined;
  if (command.maxItems !== undefined) {
    const value = command.maxItems;
    if (typeof value !== 'number' || !Number.isSafeInteger(value) || value <= 0) {
      throw new MockFailure('Session list maxItems must be a positive safe integer');
    }
    maxItems = value;
  }
  const all = listedSessions(ctx, readQuery(command));
  const shown = maxItems === undefined ? all : all.slice(0, maxItems);
  return { sessions: shown.map(sessionSummary), totalCount: all.length, truncated: shown.length < all.length };
}

function listRevision(sessions: MockSession[]): string {
  return digest64(sessions.map((session) => `${session.id}|${session.name}|${session.updatedAt}|${session.isPinned}|${session.isArchived}`).join('\n'));
}

const CURSOR_PATTERN = /^mock_([0-9a-f]{64})_(0|[1-9][0-9]{0,8})_([1-9][0-9]?)$/;

export function sessionListPage(ctx: MockContext, command: Record<string, unknown>): Record<string, unknown> {
  ctx.state.listCounters.listPage++;
  const all = listedSessions(ctx, readQuery(command));
  const revision = listRevision(all);
  let offset = 0;
  let limit = LIST_PAGE_MAX;
  const cursor = command.cursor;
  if (cursor !== undefined && cursor !== null && cursor !== '') {
    const match = typeof cursor === 'string' ? CURSOR_PATTERN.exec(cursor) : null;
    if (!match) throw new MockFailure('Mock session list cursor encoding is invalid');
    limit = Number(match[3]);
    if (limit > LIST_PAGE_MAX) throw new MockFailure('Mock session list cursor encoding is invalid');
    if (match[1] !== revision) return { status: 'stale-cursor', currentRevision: revision };
    offset = Number(match[2]);
  } else if (command.limit !== undefined) {
    const value = command.limit;
    if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < 1 || value > LIST_PAGE_MAX) {
      throw new MockFailure(`Session list page limit must be between 1 and ${LIST_PAGE_MAX}`);
    }
    limit = value;
  }
  const page = all.slice(offset, offset + limit);
  const next = offset + page.length;
  const answer: Record<string, unknown> = {
    status: 'page',
    sessions: page.map(sessionSummary),
    totalCount: all.length,
    revision,
    offset,
    limit,
  };
  if (next < all.length) answer.nextCursor = `mock_${revision}_${next}_${limit}`;
  return answer;
}

/** The `e2eSeedSessions` hook: n general sessions, each a minute older than the one before. */
export function seedSessions(ctx: MockContext, count: number): void {
  if (!Number.isSafeInteger(count) || count < 0) throw new MockFailure('seed count must be a non-negative integer');
  const now = ctx.now();
  for (let number = 1; number <= count; number++) {
    const id = `e2e-session-${number}`;
    if (ctx.state.sessions.has(id)) continue;
    createSession(ctx, {
      id,
      name: `E2E Session ${String(number).padStart(3, '0')}`,
      nameSource: 'user',
      createdAt: now - (number - 1) * MINUTE_MS,
    });
  }
}
