// A conversation pane beside the primary one (a split pane or a side chat) keeps its own store:
// its active session is the pane's session, so the same reducer, lifecycle and surfaces serve it.
// Host pushes reach every pane's store through one hub; readiness follows the main store.
import type { HostPush } from '../host/protocol';
import type { Locale } from '../i18n';
import { createInitialAppState, type AppState } from './appState';
import type { HostClientPort } from './hostPort';
import type { RunLifecycleOptions } from './runLifecycle';
import { createStateRuntime, type StateRuntime } from './runtime';
import { createAppStore, type AppStore } from './store';

export interface PaneHub {
  /** Hands a host push to every pane's router. */
  route(push: HostPush): void;
  add(router: (push: HostPush) => void): () => void;
  /** How many panes are listening (for diagnostics and tests). */
  size(): number;
}

export function createPaneHub(): PaneHub {
  const routers = new Set<(push: HostPush) => void>();
  return {
    route(push) {
      for (const router of [...routers]) router(push);
    },
    add(router) {
      routers.add(router);
      return () => {
        routers.delete(router);
      };
    },
    size: () => routers.size,
  };
}

/**
 * The state a pane starts from: empty for everything about a session, and the workspace as the
 * main store sees it (scope, project, session lists, host readiness, configuration, agents), so
 * opening a session of the open project does not open the project again.
 */
export function seedPaneState(main: AppState): AppState {
  const state = createInitialAppState();
  state.activeScope = main.activeScope;
  state.projectPath = main.projectPath;
  state.projectTrusted = main.projectTrusted;
  state.sessions = main.sessions;
  state.generalSessions = main.generalSessions;
  state.projectSessionsByPath = main.projectSessionsByPath;
  state.sessionListScopes = main.sessionListScopes;
  state.sessionEntitiesById = main.sessionEntitiesById;
  state.hostReady = main.hostReady;
  state.hostMock = main.hostMock;
  state.hostConfig = main.hostConfig;
  state.configuredModels = main.configuredModels;
  state.externalAgents = main.externalAgents;
  state.draftAgentId = main.draftAgentId;
  state.activeTheme = main.activeTheme;
  return state;
}

export interface PaneRuntimeOptions {
  client: HostClientPort;
  main: AppStore;
  hub: PaneHub;
  sessionId: string;
  locale?: () => Locale;
  /** Failures of the pane's own operations (shown in its error line). */
  notify?: (text: string) => void;
  restoreDraft?: RunLifecycleOptions['restoreDraft'];
  /** The pane's session is gone (on opening or later) or cannot be shown in a pane. */
  onUnavailable?: (reason: 'missing' | 'invalid-scope') => void;
  /** Whether the pane's transcript shows inline artifacts; yes unless told. */
  inlineArtifacts?: () => boolean;
}

export interface PaneRuntime {
  runtime: StateRuntime;
  store: AppStore;
  dispose(): void;
}

/** A runtime for one pane's session: opens it, follows its pushes and the host's readiness. */
export function createPaneRuntime(options: PaneRuntimeOptions): PaneRuntime {
  const store = createAppStore(seedPaneState(options.main.getState()));
  const runtime = createStateRuntime({
    client: options.client,
    store,
    ...(options.locale ? { locale: options.locale } : {}),
    ...(options.notify ? { notify: options.notify } : {}),
    ...(options.restoreDraft ? { restoreDraft: options.restoreDraft } : {}),
    ...(options.inlineArtifacts ? { inlineArtifacts: options.inlineArtifacts } : {}),
    onSessionUnavailable: (_sessionId, reason) => options.onUnavailable?.(reason),
    // Jobs, settings and agents are the main store's business; a pane only follows its session.
    pushEffects: { reloadJobs: () => {}, rereadSettings: () => {}, refreshAgents: () => {}, syncAgent: () => {} },
    presenceWindow: null,
  });
  const removeRouter = options.hub.add(runtime.pushRouter);
  // The session is opened once the host is ready (at once when it already is).
  let opened = false;
  const open = () => {
    if (opened || !store.getState().hostReady) return;
    opened = true;
    void runtime.navigator.openSession(options.sessionId);
  };
  // A deletion of the session clears the pane store's active session: the pane has nothing left to show.
  const unwatch = store.subscribe((state, previous) => {
    if (opened && previous.activeSessionId === options.sessionId && state.activeSessionId === null) options.onUnavailable?.('missing');
  });
  const unfollow = options.main.subscribe((state, previous) => {
    if (state.hostReady !== previous.hostReady || state.hostMock !== previous.hostMock) {
      store.dispatch({ type: 'host/status', ready: state.hostReady, mock: state.hostMock });
      open();
    }
  });
  open();
  return {
    runtime,
    store,
    dispose() {
      unwatch();
      unfollow();
      removeRouter();
      runtime.dispose();
    },
  };
}
