// Session lists, projects, creating and opening sessions, and paging through long transcripts.
import { failureText, isTransportLostError } from '../host/failureText';
import type { HostResponse } from '../host/protocol';
import type { Locale } from '../i18n';
import type { Action, HistoryDirection, TranscriptPageInfo } from './actions';
import { record, newIdempotencyKey, type HostClientPort } from './hostPort';
import { isHostRun } from './runRecords';
import { isQueuedTurn } from './runControl';
import { normalizeSessionSummary, sameScope, scopeKey } from './sessionEntries';
import { scopeListState } from './sessionLists';
import type { AppStore } from './store';
import { stateText } from './texts';
import type { HistoryWindow, SessionScope, SessionSummary } from './types';

export const LIST_MAX_ITEMS_LOCAL = 2000;
export const LIST_MAX_ITEMS_REMOTE = 200;
export const PAGE_LIMIT = 50;
export const PAGE_MAX_BYTES = 262_144;
export const HISTORY_PAGE_ITEMS = 49;
export const SEEK_BEFORE = 8;
export const SEEK_AFTER = 41;
export const USER_INDEX_TICKS = 128;
const REMOTE_PROJECT_ID = /^project-[0-9a-f]{24}$/;
const GENERAL_WORKSPACE_SUFFIX = '/.tavro/workspace';
const STALE_CURSOR_TEXT = 'transcript cursor limits do not match';

export interface SessionNavigatorOptions {
  client: HostClientPort;
  store: AppStore;
  locale?: () => Locale;
  /** Notices for the user (errors of paging, trust refusals, the connecting notice). */
  notify?: (text: string) => void;
  /** A session in cold storage was picked; the surface offers to restore it. */
  onColdStorage?: (entry: SessionSummary) => void;
  /** The general workspace path the host reported, if any. */
  generalWorkspacePath?: () => string | null;
  /**
   * A session that cannot be shown here: gone on the host, or of a scope that is neither the
   * general one nor a project. When given, it replaces the notice and nothing is loaded.
   */
  onSessionUnavailable?: (sessionId: string, reason: 'missing' | 'invalid-scope') => void;
}

const isKnownScope = (scope: unknown): boolean => {
  const kind = typeof scope === 'object' && scope !== null ? (scope as { kind?: unknown }).kind : undefined;
  return kind === 'general' || kind === 'project';
};

export interface ListOptions {
  includeArchived?: boolean;
  order?: string;
  allScopes?: boolean;
}

export interface CreateSessionInput {
  scope?: SessionScope;
  sessionName?: string;
  model?: unknown;
  thinkingLevel?: string;
  agentId?: string;
  backendModelId?: string;
  backendEffortId?: string;
  knowledgeBaseIds?: string[];
  disabledMcpServerIds?: string[];
}

export type ProjectOpenResult = { ok: true; projectPath: string; trusted: boolean } | { ok: false; error: string };

export interface SessionNavigator {
  loadSessionList(scope: SessionScope, options?: ListOptions): Promise<void>;
  refreshLists(): Promise<void>;
  openProject(path: string, options?: { autoTrust?: boolean; keepActiveSession?: boolean }): Promise<ProjectOpenResult>;
  /** Trusts the open project on the host; the trust dialog closes when it succeeds. */
  trustProject(): Promise<{ ok: true } | { ok: false; error: string }>;
  createSession(input?: CreateSessionInput): Promise<string | null>;
  openSession(sessionId: string, options?: { refresh?: boolean }): Promise<void>;
  reloadTranscript(options?: { preserveLiveTail?: boolean }): Promise<void>;
  loadQueuedTurns(sessionId: string): Promise<void>;
  loadOlderMessages(): Promise<void>;
  loadHistory(direction: HistoryDirection, keepMessageId?: string): Promise<void>;
  /** Loads the history window around a message; false when another history load was still running. */
  jumpToMessage(messageId: string): Promise<boolean>;
  loadUserMessageIndex(): Promise<void>;
}

function pageOf(value: unknown): TranscriptPageInfo | null {
  const page = record(value);
  return page && typeof page.revision === 'string' ? (page as unknown as TranscriptPageInfo) : null;
}

export function createSessionNavigator(options: SessionNavigatorOptions): SessionNavigator {
  const { client, store } = options;
  const locale = () => options.locale?.() ?? 'zh-CN';
  const notify = (text: string) => options.notify?.(text);
  const dispatch = (action: Action) => store.dispatch(action);
  const listGenerations = new Map<string, number>();
  const creations = new Map<string, Promise<string | null>>();
  let navigationTicket = 0;
  let historyLoading = false;

  const remote = () => client.getTransport() === 'remote';
  const shownFailure = (response: HostResponse) => failureText(response, locale()) ?? response.error ?? '';

  const isGeneralWorkspace = (path: string) => {
    const general = options.generalWorkspacePath?.();
    return (general !== null && general !== undefined && path === general) || path.endsWith(GENERAL_WORKSPACE_SUFFIX);
  };

  async function loadSessionList(scope: SessionScope, list: ListOptions = {}): Promise<void> {
    const key = scopeKey(scope);
    const generation = (listGenerations.get(key) ?? 0) + 1;
    listGenerations.set(key, generation);
    const epoch = scopeListState(store.getState(), scope).mutationEpoch;
    const command: Record<string, unknown> & { type: string } = {
      type: 'session/list',
      maxItems: remote() ? LIST_MAX_ITEMS_REMOTE : LIST_MAX_ITEMS_LOCAL,
    };
    if (list.includeArchived) command.includeArchived = true;
    if (list.order) command.order = list.order;
    if (remote()) {
      if (list.allScopes) command.scopeRef = { kind: 'all-authorized' };
      else if (scope.kind === 'general') command.scopeRef = { kind: 'general' };
      else if (REMOTE_PROJECT_ID.test(scope.projectPath)) command.scopeRef = { kind: 'project', projectId: scope.projectPath };
      else {
        dispatch({ type: 'session/hydrate-scope', scope, sessions: [], totalCount: 0, truncated: false, epoch });
        return;
      }
    } else {
      command.scope = scope.kind === 'general' ? { kind: 'general' } : { kind: 'project', projectPath: scope.projectPath };
      if (list.allScopes) command.allScopes = true;
    }
    const response = await client.request(command);
    if (listGenerations.get(key) !== generation) return;
    if (!response.success) {
      const error = response.error ?? '';
      if (isTransportLostError(error)) return;
      dispatch({ type: 'session/hydrate-error', scope, error });
      dispatch({ type: 'error', error: stateText(locale(), 'session.load-failed', { error: shownFailure(response) }) });
      return;
    }
    const data = record(response.data);
    const raw = Array.isArray(data?.sessions) ? data.sessions : [];
    const sessions = raw.map(normalizeSessionSummary).filter((s): s is SessionSummary => s !== null);
    dispatch({
      type: 'session/hydrate-scope',
      scope,
      sessions,
      totalCount: typeof data?.totalCount === 'number' ? data.totalCount : sessions.length,
      truncated: data?.truncated === true,
      epoch,
    });
  }

  async function refreshLists(): Promise<void> {
    const state = store.getState();
    const work = [loadSessionList({ kind: 'general' })];
    if (state.projectPath) work.push(loadSessionList({ kind: 'project', projectPath: state.projectPath }));
    await Promise.all(work);
  }

  async function openProjectLocal(path: string, autoTrust: boolean): Promise<ProjectOpenResult> {
    const opened = await client.request({ type: 'project/open', projectPath: path, path });
    if (!opened.success) return { ok: false, error: shownFailure(opened) };
    const data = record(opened.data);
    const project = record(data?.project) ?? data;
    const projectPath = typeof project?.path === 'string' ? project.path : path;
    let trusted = project?.trusted === true || project?.trust === 'trusted' || isGeneralWorkspace(projectPath);
    if (!trusted && autoTrust) {
      const trust = await client.request({ type: 'project/trust', projectPath, path: projectPath });
      trusted = trust.success;
    }
    return { ok: true, projectPath, trusted };
  }

  async function openProjectRemote(pathOrId: string): Promise<ProjectOpenResult> {
    if (REMOTE_PROJECT_ID.test(pathOrId)) {
      const list = await client.request({ type: 'project/list' });
      if (!list.success) return { ok: false, error: shownFailure(list) };
      const projects = Array.isArray(record(list.data)?.projects) ? (record(list.data)!.projects as unknown[]) : [];
      const project = projects.map(record).find((p) => p?.path === pathOrId || p?.projectId === pathOrId);
      if (project?.trust === 'trusted') return { ok: true, projectPath: pathOrId, trusted: true };
      const trust = await client.request({ type: 'project/trust', projectId: pathOrId });
      if (!trust.success) return { ok: false, error: stateText(locale(), 'session.remote-untrusted') };
      return { ok: true, projectPath: pathOrId, trusted: true };
    }
    const opened = await client.request({ type: 'project/open', projectPath: pathOrId, path: pathOrId });
    if (!opened.success) return { ok: false, error: shownFailure(opened) };
    const data = record(opened.data);
    const project = record(data?.project) ?? data;
    const id = typeof project?.projectId === 'string' ? project.projectId : typeof project?.path === 'string' && REMOTE_PROJECT_ID.test(project.path) ? project.path : null;
    if (!id) return { ok: false, error: stateText(locale(), 'session.remote-no-project-id') };
    return { ok: true, projectPath: id, trusted: project?.trust === 'trusted' || project?.trusted === true };
  }

  async function openProject(path: string, opts: { autoTrust?: boolean; keepActiveSession?: boolean } = {}): Promise<ProjectOpenResult> {
    const trimmed = path.trim();
    if (trimmed === '') return { ok: false, error: stateText(locale(), 'session.open-project-first') };
    const result = remote() ? await openProjectRemote(trimmed) : await openProjectLocal(trimmed, opts.autoTrust !== false);
    if (!result.ok) {
      notify(result.error);
      return result;
    }
    dispatch({ type: 'project/set', projectPath: result.projectPath, trusted: result.trusted });
    if (!result.trusted) {
      // A caller that leaves trust to the user (a folder the user picked) asks in the trust dialog;
      // otherwise, and always for a remote project, trust is a matter for the host's machine.
      if (opts.autoTrust === false && !remote()) dispatch({ type: 'project/trust-dialog', open: true });
      else notify(stateText(locale(), 'session.project-untrusted-yet'));
    }
    void refreshLists();
    return result;
  }

  async function trustProject(): Promise<{ ok: true } | { ok: false; error: string }> {
    const projectPath = store.getState().projectPath;
    if (!projectPath) return { ok: false, error: stateText(locale(), 'session.open-project-first') };
    const response = remote()
      ? await client.request({ type: 'project/trust', projectId: projectPath })
      : await client.request({ type: 'project/trust', projectPath, path: projectPath });
    if (!response.success) return { ok: false, error: shownFailure(response) };
    // The user may have opened another project while the host answered.
    if (store.getState().projectPath !== projectPath) return { ok: true };
    dispatch({ type: 'project/trusted', trusted: true });
    dispatch({ type: 'project/trust-dialog', open: false });
    return { ok: true };
  }

  function createSession(input: CreateSessionInput = {}): Promise<string | null> {
    const state = store.getState();
    const scope = input.scope ?? state.activeScope;
    const key = scopeKey(scope);
    const running = creations.get(key);
    if (running) return running;
    const work = (async () => {
      if (scope.kind === 'project') {
        if (!state.projectPath) {
          notify(stateText(locale(), 'session.open-project-first'));
          return null;
        }
        if (!state.projectTrusted) {
          dispatch({ type: 'project/trust-dialog', open: true });
          return null;
        }
      }
      const commandInput: Record<string, unknown> = {
        scope:
          scope.kind === 'general'
            ? { kind: 'general' }
            : remote()
              ? { kind: 'project', projectId: scope.projectPath }
              : { kind: 'project', projectPath: scope.projectPath },
      };
      for (const field of ['sessionName', 'model', 'thinkingLevel', 'agentId', 'backendModelId', 'backendEffortId', 'knowledgeBaseIds', 'disabledMcpServerIds'] as const) {
        if (input[field] !== undefined) commandInput[field] = input[field];
      }
      const response = await client.request({ type: 'session/create', input: commandInput }, { idempotencyKey: newIdempotencyKey() });
      if (!response.success) {
        notify(shownFailure(response));
        return null;
      }
      const data = record(response.data);
      const sessionId = typeof data?.sessionId === 'string' ? data.sessionId : null;
      if (!sessionId) return null;
      const entry = normalizeSessionSummary(record(data?.session) ?? { id: sessionId, name: input.sessionName ?? '', scope });
      const summary: SessionSummary = { ...(entry ?? { id: sessionId, name: '' }), scope: entry?.scope ?? scope };
      if (input.sessionName && summary.name) {
        dispatch({ type: 'session/add', session: summary });
      } else {
        dispatch({ type: 'session/set', sessionId, ifIdle: true });
        dispatch({ type: 'session/update', session: summary });
        // A new session that took over the page gets the context meter too, as an opened one does.
        if (store.getState().activeSessionId === sessionId) dispatch({ type: 'context-telemetry/select', sessionId, hostInstanceId: client.getHostInstanceId() });
      }
      return sessionId;
    })().finally(() => creations.delete(key));
    creations.set(key, work);
    return work;
  }

  async function loadQueuedTurns(sessionId: string): Promise<void> {
    if (!client.supportsCommand('session/queued-turn-list')) return;
    const response = await client.request({ type: 'session/queued-turn-list', sessionId });
    if (!response.success) return;
    const data = record(response.data);
    const turns = Array.isArray(data?.queuedTurns) ? data.queuedTurns.filter(isQueuedTurn) : [];
    dispatch({ type: 'session/queued-turns-hydrate', sessionId, queueRevision: typeof data?.queueRevision === 'number' ? data.queueRevision : 0, queuedTurns: turns });
  }

  function pauseCheckpointOf(value: unknown) {
    const c = record(value);
    if (!c) return null;
    const checkpoint: { checkpointId?: string; runId?: string; active?: boolean } = {};
    if (typeof c.checkpointId === 'string') checkpoint.checkpointId = c.checkpointId;
    const runId = typeof c.sourceRunId === 'string' ? c.sourceRunId : typeof c.runId === 'string' ? c.runId : undefined;
    if (runId) checkpoint.runId = runId;
    if (typeof c.active === 'boolean') checkpoint.active = c.active;
    return checkpoint;
  }

  async function switchProjectFor(scope: SessionScope | undefined, ticket: number): Promise<boolean> {
    const state = store.getState();
    if (!scope || scope.kind === 'general') {
      if (state.projectPath) dispatch({ type: 'project/clear' });
      return true;
    }
    if (state.projectPath === scope.projectPath) return true;
    const opened = await openProject(scope.projectPath, { keepActiveSession: true });
    if (ticket !== navigationTicket) return false;
    if (!opened.ok || !opened.trusted) {
      notify(stateText(locale(), 'session.project-untrusted'));
      // The session is not opened: nothing stays loading, and an untrusted project asks for trust.
      if (store.getState().activeSessionId !== null) dispatch({ type: 'session/clear-active' });
      if (opened.ok) dispatch({ type: 'project/trust-dialog', open: true });
      return false;
    }
    return true;
  }

  async function loadSideData(sessionId: string, ticket: number): Promise<void> {
    if (!store.getState().hostReady) return;
    const summaries = await client.request({ type: 'session/model-context-summary', sessionId });
    if (ticket === navigationTicket && summaries.success) {
      const list = record(summaries.data)?.summaries;
      if (Array.isArray(list)) dispatch({ type: 'context-summary/store', summaries: list.map((s) => record(s) ?? {}) });
    }
    if (!client.supportsCommand('plan/get')) return;
    const plan = await client.request({ type: 'plan/get', sessionId });
    if (ticket !== navigationTicket) return;
    if (plan.success) dispatch({ type: 'plan/updated', sessionId, plan: (record(record(plan.data)?.plan) ?? null) as never });
    else if (!(plan.error ?? '').includes('mock client does not implement') && !/remote/i.test(plan.error ?? '')) {
      notify(stateText(locale(), 'session.plan-restore-failed', { error: plan.error ?? '' }));
    }
  }

  async function openSession(sessionId: string, opts: { refresh?: boolean } = {}): Promise<void> {
    const before = store.getState();
    if (remote() && !before.hostReady) {
      notify(failureText({ command: 'session/resume', error: 'Host transport is not open' }, locale()) ?? '');
      return;
    }
    if (before.activeSessionId === sessionId && !opts.refresh) return;
    const ticket = ++navigationTicket;
    const entry = before.sessionEntitiesById[sessionId];
    if (entry?.storage && (entry.storage.state === 'offloaded' || entry.storage.state === 'missing-pack')) {
      options.onColdStorage?.(entry);
      return;
    }
    dispatch({ type: 'session/set', sessionId, awaitTranscript: true });
    dispatch({ type: 'context-telemetry/select', sessionId, hostInstanceId: client.getHostInstanceId() });
    if (!(await switchProjectFor(entry?.scope, ticket))) return;
    void loadSideData(sessionId, ticket);

    const resumed = await client.request({ type: 'session/resume', sessionId });
    if (ticket !== navigationTicket) return;
    if (!resumed.success && resumed.problem?.code === 'session-not-found' && options.onSessionUnavailable) {
      // The side data still on its way belongs to a session that is not there: it is dropped.
      navigationTicket++;
      dispatch({ type: 'session/load-messages', sessionId, messages: [] });
      options.onSessionUnavailable(sessionId, 'missing');
      return;
    }
    if (!resumed.success) {
      const error = resumed.error ?? '';
      const text = isTransportLostError(error) ? shownFailure(resumed) : `${shownFailure(resumed)}${stateText(locale(), 'session.resume-failed-suffix')}`;
      notify(text);
      dispatch({ type: 'context-telemetry/invalidate', sessionId });
      dispatch({ type: 'session/load-messages', sessionId, messages: [] });
      return;
    }
    const data = record(resumed.data) ?? {};
    if (options.onSessionUnavailable && data.scope !== undefined && !isKnownScope(data.scope)) {
      navigationTicket++;
      dispatch({ type: 'session/load-messages', sessionId, messages: [] });
      options.onSessionUnavailable(sessionId, 'invalid-scope');
      return;
    }
    if (isHostRun(data.activeRun)) dispatch({ type: 'run/updated', run: data.activeRun });
    const resumedEntry = normalizeSessionSummary({ ...data, id: sessionId });
    if (resumedEntry?.scope && !sameScope(resumedEntry.scope, entry?.scope)) {
      if (!(await switchProjectFor(resumedEntry.scope, ticket))) return;
    }
    if (resumedEntry) {
      const update: Partial<SessionSummary> & { id: string } = { id: sessionId };
      if (resumedEntry.name) update.name = resumedEntry.name;
      if (resumedEntry.scope) update.scope = resumedEntry.scope;
      if (resumedEntry.model) update.model = resumedEntry.model;
      if (resumedEntry.thinkingLevel) update.thinkingLevel = resumedEntry.thinkingLevel;
      if (resumedEntry.backend) update.backend = resumedEntry.backend;
      dispatch({ type: 'session/update', session: update });
    }
    const snapshot = record(data.contextSnapshot);
    if (snapshot && typeof snapshot.sessionId === 'string' && typeof snapshot.revision === 'number') {
      dispatch({ type: 'context-telemetry/snapshot', snapshot: snapshot as never, source: 'resume' });
    }
    if (data.lastRequestUsage !== undefined) dispatch({ type: 'context-telemetry/last-request', sessionId, usage: data.lastRequestUsage });
    const capabilities = record(data.backendCapabilities);
    if (capabilities) dispatch({ type: 'session/backend-hydrated', sessionId, capabilities });
    if (client.supportsCommand('session/list-children')) {
      void client.request({ type: 'session/list-children', sessionId }).then((children) => {
        if (ticket !== navigationTicket || !children.success) return;
        const list = record(children.data)?.children;
        if (!Array.isArray(list)) return;
        for (const child of list) {
          const rec = record(child);
          if (rec) dispatch({ type: 'subagent/updated', sessionId, record: { parentSessionId: sessionId, ...rec } });
        }
      });
    }

    let messages = Array.isArray(data.messages) ? data.messages : [];
    const page = pageOf(data.transcriptPage);
    if (messages.length === 0 && !page) {
      const all = await client.request({ type: 'session/messages', sessionId });
      if (ticket !== navigationTicket) return;
      if (all.success) messages = Array.isArray(record(all.data)?.messages) ? (record(all.data)!.messages as unknown[]) : [];
    }
    dispatch({
      type: 'session/load-messages',
      sessionId,
      messages,
      transcriptPage: page,
      outline: Array.isArray(data.outline) ? (data.outline as never) : null,
      contextUsage: (record(data.contextUsage) as never) ?? null,
      pauseCheckpoint: pauseCheckpointOf(data.pauseCheckpoint),
    });
    await loadQueuedTurns(sessionId);
  }

  async function reloadTranscript(opts: { preserveLiveTail?: boolean } = {}): Promise<void> {
    const sessionId = store.getState().activeSessionId;
    if (!sessionId) return;
    const ticket = navigationTicket;
    const response = await client.request({ type: 'session/messages', sessionId });
    if (ticket !== navigationTicket || store.getState().activeSessionId !== sessionId || !response.success) return;
    const messages = record(response.data)?.messages;
    dispatch({ type: 'session/load-messages', sessionId, messages: Array.isArray(messages) ? messages : [], preserveLiveTail: opts.preserveLiveTail !== false });
    await loadQueuedTurns(sessionId);
  }

  async function requestPage(sessionId: string, cursor: string | undefined): Promise<HostResponse> {
    const query: Record<string, unknown> = { sessionId, limit: PAGE_LIMIT, maximumBytes: PAGE_MAX_BYTES };
    if (cursor) query.beforeCursor = cursor;
    return client.request({ type: 'session/transcript-page', query });
  }

  const isStale = (response: HostResponse) =>
    (response.success && record(response.data)?.status === 'stale-cursor') || (!response.success && (response.error ?? '').includes(STALE_CURSOR_TEXT));

  async function loadOlderMessages(): Promise<void> {
    const state = store.getState();
    const sessionId = state.activeSessionId;
    const window = state.transcriptWindow;
    if (!sessionId || state.historyView || !window?.olderCursor || window.cacheLimitReached) {
      await loadHistory('older');
      return;
    }
    const ticket = navigationTicket;
    const response = await requestPage(sessionId, window.olderCursor);
    if (ticket !== navigationTicket) return;
    if (isStale(response)) {
      const tail = await requestPage(sessionId, undefined);
      if (ticket !== navigationTicket) return;
      const data = record(tail.data);
      if (!tail.success || data?.status !== 'page') {
        notify(tail.success ? 'Transcript page remained stale after one tail restart' : shownFailure(tail));
        return;
      }
      dispatch({ type: 'session/load-messages', sessionId, messages: (data.messages as unknown[]) ?? [], transcriptPage: pageOf(data.page), preserveLiveTail: true });
      return;
    }
    if (!response.success) {
      notify(shownFailure(response));
      return;
    }
    const data = record(response.data);
    const page = pageOf(data?.page);
    if (data?.status !== 'page' || !page) return;
    dispatch({ type: 'session/prepend-messages', sessionId, messages: Array.isArray(data.messages) ? data.messages : [], page });
  }

  async function windowRequest(anchorMessageId: string, beforeItems: number, afterItems: number): Promise<{ messages: unknown[]; window: HistoryWindow } | null> {
    const sessionId = store.getState().activeSessionId;
    if (!sessionId) return null;
    const response = await client.request({
      type: 'session/transcript-window',
      query: { sessionId, anchorMessageId, beforeItems, afterItems, maximumBytes: PAGE_MAX_BYTES },
    });
    if (!response.success) {
      notify(shownFailure(response));
      return null;
    }
    const data = record(response.data);
    const window = record(data?.window);
    if (data?.status !== 'window' || !window) return null;
    return { messages: Array.isArray(data.messages) ? data.messages : [], window: window as unknown as HistoryWindow };
  }

  async function loadHistory(direction: HistoryDirection, keepMessageId?: string): Promise<void> {
    if (historyLoading) return;
    const state = store.getState();
    const sessionId = state.activeSessionId;
    const shown = state.historyView?.messages ?? state.messages;
    const edge = direction === 'older' ? shown[0] : shown[shown.length - 1];
    if (!sessionId || !edge) return;
    const epoch = state.userMessageIndexEpoch;
    historyLoading = true;
    try {
      const result = await windowRequest(edge.id, direction === 'older' ? HISTORY_PAGE_ITEMS : 0, direction === 'newer' ? HISTORY_PAGE_ITEMS : 0);
      if (!result) return;
      const action: Action = { type: 'session/page-history', sessionId, epoch, direction, anchorMessageId: edge.id, ...result };
      if (keepMessageId) action.keepMessageId = keepMessageId;
      dispatch(action);
    } finally {
      historyLoading = false;
    }
  }

  async function jumpToMessage(messageId: string): Promise<boolean> {
    if (historyLoading) return false;
    const state = store.getState();
    const sessionId = state.activeSessionId;
    if (!sessionId) return true;
    const epoch = state.userMessageIndexEpoch;
    historyLoading = true;
    try {
      const result = await windowRequest(messageId, SEEK_BEFORE, SEEK_AFTER);
      if (result) dispatch({ type: 'session/seek-messages', sessionId, epoch, anchorMessageId: messageId, ...result });
      return true;
    } finally {
      historyLoading = false;
    }
  }

  async function loadUserMessageIndex(): Promise<void> {
    const state = store.getState();
    const sessionId = state.activeSessionId;
    if (!sessionId) return;
    const epoch = state.userMessageIndexEpoch;
    const response = await client.request({ type: 'session/user-message-index', query: { sessionId, maximumTicks: USER_INDEX_TICKS } });
    if (response.success) dispatch({ type: 'session/user-message-index', sessionId, epoch, index: response.data });
  }

  return {
    loadSessionList,
    refreshLists,
    openProject,
    trustProject,
    createSession,
    openSession,
    reloadTranscript,
    loadQueuedTurns,
    loadOlderMessages,
    loadHistory,
    jumpToMessage,
    loadUserMessageIndex,
  };
}
