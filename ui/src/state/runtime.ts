// One place that wires the store to a host client: push router, session navigation, run
// lifecycle and attention. The workspace makes one per installed client and disposes it with it.
import { createContext, useContext } from 'react';
import type { StartupSink } from '../host/startup';
import type { HostPush } from '../host/protocol';
import type { Locale } from '../i18n';
import type { Action } from './actions';
import { startAttentionActivation } from './attention/activation';
import { createAttentionController, type AttentionController, type AttentionNotice } from './attention/controller';
import { trackPresence } from './attention/presence';
import { defaultAttentionShell, type AttentionShell } from './attention/shellPort';
import type { HostClientPort, Timers } from './hostPort';
import type { Branching, BranchingOptions } from './branching';
import { deferredBranching } from './deferredBranching';
import { failureText } from '../host/failureText';
import { record } from './hostPort';
import { createHostRefresh, type HostRefresh } from './hostRefresh';
import { createPushRouter, type PushRouterEffects } from './pushRouter';
import { createRunLifecycle, type RunLifecycle, type RunLifecycleOptions } from './runLifecycle';
import { createSessionNavigator, type SessionNavigator } from './sessionNavigator';
import { createAppStore, type AppStore } from './store';

export interface StateRuntimeOptions {
  client: HostClientPort;
  store?: AppStore;
  locale?: () => Locale;
  /** Notices of the user's own operations and of navigation. */
  notify?: (text: string) => void;
  /** In-app attention notices (with their Jump action). */
  showAttentionNotice?: (notice: AttentionNotice) => void;
  askForegroundChoice?: RunLifecycleOptions['askForegroundChoice'];
  restoreDraft?: RunLifecycleOptions['restoreDraft'];
  onCompactCommand?: RunLifecycleOptions['onCompactCommand'];
  onColdStorage?: Parameters<typeof createSessionNavigator>[0]['onColdStorage'];
  generalWorkspacePath?: () => string | null;
  onSessionUnavailable?: Parameters<typeof createSessionNavigator>[0]['onSessionUnavailable'];
  attentionShell?: AttentionShell;
  /** The window whose focus and visibility make the user present; null follows none. */
  presenceWindow?: Window | null;
  confirmWrites?: BranchingOptions['confirmWrites'];
  confirmBranchSwitch?: BranchingOptions['confirmBranchSwitch'];
  onBranchPoints?: BranchingOptions['onBranchPoints'];
  inlineArtifacts?: BranchingOptions['inlineArtifacts'];
  pushEffects?: Omit<PushRouterEffects, 'onSnapshot' | 'locale'>;
  timers?: Timers;
  /**
   * Runs work once the page has painted: branching's code is fetched then, so it stays out of the
   * page's start-up. Without it the code is fetched at once.
   */
  afterFirstPaint?: (work: () => void) => void;
}

export interface StateRuntime {
  store: AppStore;
  navigator: SessionNavigator;
  lifecycle: RunLifecycle;
  branching: Branching;
  /** Re-reads of jobs, settings and models, and agents; the push router runs them when the host announces a change. */
  refresh: HostRefresh;
  /** Give this to the host start-up sequence as its push router. */
  pushRouter: (push: HostPush) => void;
  /** A start-up sink that reports into the store; the caller adds what it keeps elsewhere. */
  startupSink(extra?: Partial<StartupSink>): StartupSink;
  /** Starts attention (controller, activation) and list refreshes on readiness. */
  start(): void;
  attention(): AttentionController | null;
  /** Settles once the attention controller runs. */
  attentionReady(): Promise<void>;
  dispose(): void;
}

export function createStateRuntime(options: StateRuntimeOptions): StateRuntime {
  const store = options.store ?? createAppStore();
  const locale = () => options.locale?.() ?? 'zh-CN';
  const notify = (text: string) => options.notify?.(text);
  const navigator = createSessionNavigator({
    client: options.client,
    store,
    locale,
    notify,
    ...(options.onColdStorage ? { onColdStorage: options.onColdStorage } : {}),
    ...(options.generalWorkspacePath ? { generalWorkspacePath: options.generalWorkspacePath } : {}),
    ...(options.onSessionUnavailable ? { onSessionUnavailable: options.onSessionUnavailable } : {}),
  });
  const lifecycleOptions: RunLifecycleOptions = { client: options.client, store, navigator, locale, notify };
  if (options.timers) lifecycleOptions.timers = options.timers;
  if (options.askForegroundChoice) lifecycleOptions.askForegroundChoice = options.askForegroundChoice;
  if (options.restoreDraft) lifecycleOptions.restoreDraft = options.restoreDraft;
  if (options.onCompactCommand) lifecycleOptions.onCompactCommand = options.onCompactCommand;
  const lifecycle = createRunLifecycle(lifecycleOptions);
  const branchingOptions: BranchingOptions = { client: options.client, store, navigator, locale, notify };
  if (options.timers) branchingOptions.timers = options.timers;
  if (options.confirmWrites) branchingOptions.confirmWrites = options.confirmWrites;
  if (options.confirmBranchSwitch) branchingOptions.confirmBranchSwitch = options.confirmBranchSwitch;
  if (options.onBranchPoints) branchingOptions.onBranchPoints = options.onBranchPoints;
  if (options.askForegroundChoice) branchingOptions.askForegroundChoice = options.askForegroundChoice;
  if (options.inlineArtifacts) branchingOptions.inlineArtifacts = options.inlineArtifacts;
  const branching = deferredBranching(() => import('./branching').then((m) => m.createBranching(branchingOptions)), options.afterFirstPaint);
  const refresh = createHostRefresh({ client: options.client, store, locale });
  const pushRouter = createPushRouter(store, {
    reloadJobs: () => void refresh.reloadJobs(),
    rereadSettings: () => void refresh.rereadSettings(),
    refreshAgents: () => void refresh.refreshAgents(),
    syncAgent: (agentId) => void refresh.syncAgent(agentId),
    ...options.pushEffects,
    locale,
    onSnapshot: () => void lifecycle.checkForeground('catch-up'),
  });
  const cleanups: (() => void)[] = [];
  let attention: AttentionController | null = null;
  let started = false;
  let attentionStarted: () => void = () => {};
  const attentionReady = new Promise<void>((done) => (attentionStarted = done));

  return {
    store,
    navigator,
    lifecycle,
    branching,
    refresh,
    pushRouter,
    startupSink(extra = {}) {
      return {
        dispatch: (action) => store.dispatch(action as unknown as Action),
        keepStatus: () => {},
        keepConfig: (config) => store.dispatch({ type: 'host/config', config: record(config) }),
        keepModels: (response) =>
          store.dispatch(
            response.success
              ? { type: 'host/models-configured', data: response.data }
              : { type: 'host/models-configured', data: null, error: failureText(response, locale()) ?? response.error ?? '' },
          ),
        applyTheme: (theme) => store.dispatch({ type: 'theme/active', theme }),
        keepActivePet: (pet) => store.dispatch({ type: 'pet/state', pet: pet ?? null }),
        showGlobalError: (text) => store.dispatch({ type: 'error', error: text }),
        ...extra,
      };
    },
    start() {
      if (started) return;
      started = true;
      const shell = options.attentionShell ?? defaultAttentionShell();
      const openSession = (sessionId: string) => void navigator.openSession(sessionId);
      // Made at once, not after the first paint: it must see the host's first readiness (a later
      // one is a reconnect to catch up on) and every push from then on.
      attention = createAttentionController({
        client: options.client,
        store,
        shell,
        locale,
        openSession,
        showNotice: (notice) => options.showAttentionNotice?.(notice),
        ...(options.timers ? { timers: options.timers } : {}),
      });
      attentionStarted();
      cleanups.push(() => attention?.dispose());
      cleanups.push(startAttentionActivation({ shell, store, openSession, notify, locale, ...(options.timers ? { timers: options.timers } : {}) }));
      const presenceWindow = options.presenceWindow === undefined ? (typeof window === 'undefined' ? null : window) : options.presenceWindow;
      if (presenceWindow) {
        cleanups.push(
          trackPresence(
            store,
            (presence) => {
              attention?.onPresenceChanged(presence);
              // Pushes may have been missed while the user was away; look at the run again.
              if (presence === 'active') lifecycle.onWindowFocus();
            },
            presenceWindow,
          ),
        );
      }
      cleanups.push(
        store.subscribe((state, previous) => {
          if (state.hostReady && !previous.hostReady) {
            void navigator.refreshLists();
            void refresh.reloadJobs();
          }
        }),
      );
      if (store.getState().hostReady) {
        void navigator.refreshLists();
        void refresh.reloadJobs();
      }
    },
    attention: () => attention,
    attentionReady: () => attentionReady,
    dispose() {
      attentionStarted();
      for (const cleanup of cleanups.splice(0).reverse()) cleanup();
      lifecycle.dispose();
      branching.dispose();
    },
  };
}

export const StateRuntimeContext = createContext<StateRuntime | null>(null);

/** The runtime of the current host client; surfaces call its navigator and lifecycle. */
export function useStateRuntime(): StateRuntime {
  const runtime = useContext(StateRuntimeContext);
  if (!runtime) throw new Error('StateRuntimeContext is missing: provide the runtime of the current host client');
  return runtime;
}
