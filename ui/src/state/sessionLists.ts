// Session lists per scope: hydration from the host and the page's own changes.
import { updateState } from './appState';
import { emptyScopeListState, type AppState } from './appState';
import { capRecord, patch } from './messageOps';
import { isPlaceholderName, mergeSessionEntry, sameScope, sortSessions } from './sessionEntries';
import type { ScopeListState, SessionScope, SessionSummary } from './types';

const GENERAL: SessionScope = { kind: 'general' };

export const SESSION_ENTITIES_LIMIT = 5000;
export const TOMBSTONES_LIMIT = 1000;
export const SESSION_LIST_LIMIT = 2000;

export function scopeOf(state: AppState, sessionId: string): SessionScope | undefined {
  return state.sessionEntitiesById[sessionId]?.scope;
}

export function scopeListState(state: AppState, scope: SessionScope): ScopeListState {
  return scope.kind === 'general' ? state.sessionListScopes.general : (state.sessionListScopes.projects[scope.projectPath] ?? emptyScopeListState());
}

function withScopeListState(state: AppState, scope: SessionScope, value: ScopeListState): AppState['sessionListScopes'] {
  if (scope.kind === 'general') return { ...state.sessionListScopes, general: value };
  return { ...state.sessionListScopes, projects: { ...state.sessionListScopes.projects, [scope.projectPath]: value } };
}

function listOf(state: AppState, scope: SessionScope): SessionSummary[] {
  return scope.kind === 'general' ? state.generalSessions : (state.projectSessionsByPath[scope.projectPath] ?? []);
}

/** Replaces one scope's list, and the shown list when that scope is active. */
function withList(state: AppState, scope: SessionScope, list: SessionSummary[]): Partial<AppState> {
  const changes: Partial<AppState> =
    scope.kind === 'general' ? { generalSessions: list } : { projectSessionsByPath: { ...state.projectSessionsByPath, [scope.projectPath]: list } };
  if (sameScope(scope, state.activeScope)) changes.sessions = list;
  return changes;
}

function mergeEntities(state: AppState, entries: SessionSummary[]): Record<string, SessionSummary> {
  const entities = { ...state.sessionEntitiesById };
  for (const entry of entries) entities[entry.id] = mergeSessionEntry(entities[entry.id], entry);
  return capRecord(entities, SESSION_ENTITIES_LIMIT);
}

export function reduceHydrateScope(state: AppState, scope: SessionScope, sessions: SessionSummary[], totalCount: number, truncated: boolean, epoch: number | undefined): AppState {
  const current = scopeListState(state, scope);
  if (epoch !== undefined && epoch !== current.mutationEpoch) return state;
  const seen = new Set<string>();
  const list: SessionSummary[] = [];
  for (const entry of sessions) {
    if (!entry || seen.has(entry.id) || state.sessionTombstonesById[entry.id] || isPlaceholderName(entry.name)) continue;
    seen.add(entry.id);
    list.push(entry);
    if (list.length >= SESSION_LIST_LIMIT) break;
  }
  const sessionEntitiesById = mergeEntities(state, list);
  const merged = list.map((entry) => sessionEntitiesById[entry.id] ?? entry);
  return updateState(state, {
    ...withList(state, scope, merged),
    sessionEntitiesById,
    sessionListScopes: withScopeListState(state, scope, { totalCount, truncated, mutationEpoch: current.mutationEpoch, queryStatus: 'ready' }),
  });
}

/** Entries of every scope at once: one list per scope found, the general one always. */
export function reduceHydrateAll(state: AppState, sessions: SessionSummary[]): AppState {
  const groups = new Map<string, { scope: SessionScope; entries: SessionSummary[] }>([['general', { scope: GENERAL, entries: [] }]]);
  for (const entry of sessions) {
    if (!entry?.id) continue;
    const scope = entry.scope ?? GENERAL;
    const key = scope.kind === 'general' ? 'general' : `project:${scope.projectPath}`;
    if (!groups.has(key)) groups.set(key, { scope, entries: [] });
    groups.get(key)!.entries.push(entry);
  }
  let next = state;
  for (const { scope, entries } of groups.values()) next = reduceHydrateScope(next, scope, entries, entries.length, false, undefined);
  return next;
}

export function reduceHydrateError(state: AppState, scope: SessionScope, error: string): AppState {
  const current = scopeListState(state, scope);
  return updateState(state, { sessionListScopes: withScopeListState(state, scope, { ...current, queryStatus: 'error', queryError: error }) });
}

/** Forgets the lists of projects that are no longer known, keeping the active one. */
export function reduceRetainProjectPaths(state: AppState, paths: string[]): AppState {
  const keep = new Set(paths);
  if (state.projectPath) keep.add(state.projectPath);
  const lists = Object.keys(state.projectSessionsByPath);
  const scopes = Object.keys(state.sessionListScopes.projects);
  if (lists.every((p) => keep.has(p)) && scopes.every((p) => keep.has(p))) return state;
  const projectSessionsByPath: Record<string, SessionSummary[]> = {};
  for (const p of lists) if (keep.has(p)) projectSessionsByPath[p] = state.projectSessionsByPath[p]!;
  const projects: Record<string, ScopeListState> = {};
  for (const p of scopes) if (keep.has(p)) projects[p] = state.sessionListScopes.projects[p]!;
  return updateState(state, { projectSessionsByPath, sessionListScopes: { ...state.sessionListScopes, projects } });
}

function bumpScope(state: AppState, scope: SessionScope, countDelta: number): Partial<AppState> {
  const current = scopeListState(state, scope);
  return {
    sessionListScopes: withScopeListState(state, scope, {
      ...current,
      totalCount: Math.max(0, current.totalCount + countDelta),
      mutationEpoch: current.mutationEpoch + 1,
    }),
    sessionListMutationEpoch: state.sessionListMutationEpoch + 1,
  };
}

function withoutTombstone(state: AppState, id: string): Record<string, true> {
  if (!state.sessionTombstonesById[id]) return state.sessionTombstonesById;
  const next = { ...state.sessionTombstonesById };
  delete next[id];
  return next;
}


/** Puts a new session first in its scope's list; the caller makes it active when none is. */
export function reduceSessionAdd(state: AppState, session: SessionSummary): AppState {
  const scope = session.scope ?? GENERAL;
  const entities = { ...state.sessionEntitiesById, [session.id]: mergeSessionEntry(state.sessionEntitiesById[session.id], session) };
  let next: AppState = updateState(state, { sessionEntitiesById: capRecord(entities, SESSION_ENTITIES_LIMIT), sessionTombstonesById: withoutTombstone(state, session.id) });
  if (!isPlaceholderName(session.name)) {
    const list = listOf(state, scope).filter((s) => s.id !== session.id);
    const counted = list.length === listOf(state, scope).length ? 1 : 0;
    next = updateState(next, { ...withList(next, scope, [next.sessionEntitiesById[session.id]!, ...list].slice(0, SESSION_LIST_LIMIT)), ...bumpScope(next, scope, counted) });
  }
  return next;
}

function removeFromList(list: SessionSummary[], id: string): SessionSummary[] {
  return list.some((s) => s.id === id) ? list.filter((s) => s.id !== id) : list;
}

export function reduceSessionUpdate(state: AppState, update: Partial<SessionSummary> & { id: string }, restore: boolean, clearStorage: boolean): AppState {
  if (!update?.id) return state;
  if (state.sessionTombstonesById[update.id] && !restore) return state;
  const old = state.sessionEntitiesById[update.id];
  const merged = mergeSessionEntry(old, update, clearStorage);
  const oldScope = old?.scope ?? GENERAL;
  const newScope = merged.scope ?? GENERAL;
  let next: AppState = updateState(state, {
    sessionEntitiesById: capRecord({ ...state.sessionEntitiesById, [merged.id]: merged }, SESSION_ENTITIES_LIMIT),
    sessionTombstonesById: withoutTombstone(state, merged.id),
  });
  if (!sameScope(oldScope, newScope)) {
    const oldList = listOf(next, oldScope);
    const trimmed = removeFromList(oldList, merged.id);
    if (trimmed !== oldList) next = updateState(next, { ...withList(next, oldScope, trimmed), ...bumpScope(next, oldScope, -1) });
  }
  const list = listOf(next, newScope);
  const present = list.some((s) => s.id === merged.id);
  if (present) {
    next = updateState(next, { ...withList(next, newScope, sortSessions(list.map((s) => (s.id === merged.id ? merged : s)))) });
  } else if (!isPlaceholderName(merged.name) && !merged.isArchived) {
    const listState = scopeListState(next, newScope);
    const counted = merged.id === next.activeSessionId && listState.truncated ? 0 : 1;
    next = updateState(next, { ...withList(next, newScope, sortSessions([merged, ...list]).slice(0, SESSION_LIST_LIMIT)), ...bumpScope(next, newScope, counted) });
  }
  if (merged.id === next.activeSessionId) next = updateState(next, { activeSessionArchived: merged.isArchived === true });
  return next;
}

/** Drops the entry from every list and remembers the deletion; the caller clears an active transcript. */
export function reduceSessionRemove(state: AppState, sessionId: string): AppState {
  const scope = state.sessionEntitiesById[sessionId]?.scope ?? GENERAL;
  const entities = { ...state.sessionEntitiesById };
  delete entities[sessionId];
  const tombstones = capRecord({ ...state.sessionTombstonesById, [sessionId]: true as const }, TOMBSTONES_LIMIT);
  const queued = { ...state.queuedTurnsBySession };
  delete queued[sessionId];
  const revisions = { ...state.queuedTurnQueueRevisions };
  delete revisions[sessionId];
  const cache = state.warmSessionCache.byId[sessionId]
    ? (() => {
        const byId = { ...state.warmSessionCache.byId };
        delete byId[sessionId];
        return { byId, order: state.warmSessionCache.order.filter((id) => id !== sessionId) };
      })()
    : state.warmSessionCache;
  let next: AppState = updateState(state, {
    sessionEntitiesById: entities,
    sessionTombstonesById: tombstones,
    queuedTurnsBySession: queued,
    queuedTurnQueueRevisions: revisions,
    warmSessionCache: cache,
  });
  const list = listOf(next, scope);
  const trimmed = removeFromList(list, sessionId);
  next = updateState(next, { ...withList(next, scope, trimmed), ...bumpScope(next, scope, trimmed !== list ? -1 : 0) });
  // An entry may also sit in the shown list of another scope (it moved before the removal).
  const shown = removeFromList(next.sessions, sessionId);
  return shown === next.sessions ? next : updateState(next, { sessions: shown });
}

export function reduceHideFromList(state: AppState, sessionId: string): AppState {
  const general = removeFromList(state.generalSessions, sessionId);
  let projects = state.projectSessionsByPath;
  for (const [path, list] of Object.entries(state.projectSessionsByPath)) {
    const trimmed = removeFromList(list, sessionId);
    if (trimmed !== list) projects = { ...projects, [path]: trimmed };
  }
  return patch(state, { generalSessions: general, projectSessionsByPath: projects, sessions: removeFromList(state.sessions, sessionId) });
}

export function reduceScopeSet(state: AppState, scope: SessionScope): AppState {
  if (sameScope(scope, state.activeScope)) return state;
  return updateState(state, { activeScope: scope, sessions: listOf(state, scope) });
}

export function reduceProjectSet(state: AppState, projectPath: string, trusted: boolean): AppState {
  const scope: SessionScope = { kind: 'project', projectPath };
  return patch(state, {
    projectPath,
    projectTrusted: trusted,
    trustDialogOpen: false,
    activeScope: sameScope(scope, state.activeScope) ? state.activeScope : scope,
    sessions: listOf(state, scope),
  });
}

export function reduceProjectClear(state: AppState): AppState {
  return patch(state, {
    projectPath: null,
    projectTrusted: false,
    trustDialogOpen: false,
    activeScope: state.activeScope.kind === 'general' ? state.activeScope : GENERAL,
    sessions: state.generalSessions,
  });
}
