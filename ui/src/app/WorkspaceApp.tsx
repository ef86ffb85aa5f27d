import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import type { Locale } from '../i18n';
import type { HostClient } from '../host/client';
import { HostClientHolder } from '../host/clientHolder';
import { createHostClient } from '../host/factory';
import { onRemoteTargetChange } from '../host/remoteTarget';
import { failureText } from '../host/failureText';
import { newIdempotencyKey } from '../host/principal';
import { startHost } from '../host/startup';
import { hostShortStatus, hostStatusTooltip } from '../host/statusText';
import { ConversationColumn } from '../surfaces/conversation/ConversationColumn';
import { usePetPublisher } from '../surfaces/pet/usePetPublisher';
import { ProjectDialogs } from '../surfaces/project/ProjectDialogs';
import { useProjectOpener } from '../surfaces/project/useProjectOpener';
import { restoreComposerDraft } from '../surfaces/composer/Composer';
import { surfaceTarget } from '../surfaces/composer/toolbar/openSurface';
import type { ComposerSurface } from '../surfaces/composer/toolbar/PlusMenu';
import { askForegroundChoice } from '../surfaces/composer/submitDialogs';
import { startLiveSubscriptions } from '../state/liveSubscriptions';
import { sideChatBindings } from '../surfaces/sideChat/sideChatBindings';
import { shownSessionSource } from './shownSessions';
import { createStateRuntime, type StateRuntime } from '../state/runtime';
import { subscribeDocumentRequests } from '../state/documentRequests';
import { createAppStore, useAppSelector, type AppStore } from '../state/store';
import type { SessionSummary } from '../state/types';
import type { SurfaceOpenTarget } from '../surfaces/frame/Frame';
import { useNotices } from '../surfaces/frame/Notices';
import { Frame } from '../surfaces/frame/Frame';
import type { DisplayPreferences } from '../surfaces/frame/preferences';
import { createSidebarSelector, selectSessionsLoadFailed } from '../surfaces/frame/sidebarModel';
import { frameTexts } from '../surfaces/frame/frame.i18n';
import { fill } from '../surfaces/text';
import { gateTexts } from './app.i18n';
import { HostGate } from './HostGate';
import { HostStatusBadge } from './HostStatusBadge';
import { canAttach, initialGate, type GateScreen } from './hostGate';
import { RightTabContent } from './RightTabContent';
import { useSettingsCards } from './settingsCards';
import { setReviewOpener } from '../surfaces/review/reviewOpener';
import { setSubagentNavigation } from '../surfaces/subagents/subagentNavigation';
import { lazySurface, whenIdle } from '../surfaces/lazySurface';
import { DeferredTooltip } from '../surfaces/DeferredTooltip';
import { requestJobLog } from '../surfaces/terminal/jobRequests';
import { createPaneHub } from '../state/paneRuntime';
import { PaneConversation } from '../surfaces/panes/PaneConversation';
import { createScopeSessionsSelector } from '../surfaces/panes/paneSessions';
import { useSideChatActions } from '../surfaces/sideChat/useSideChatActions';

// The context menu shows nothing until a right click: it comes in once the page has painted.
const ContextMenuLayer = lazySurface(() => import('../surfaces/contextActions/ContextMenuLayer'), 'ContextMenuLayer', { afterPaint: true });

// Shown only when something failed; fetched once the page is idle, so it shows at once.
const GlobalError = lazySurface(() => import('./GlobalError'), 'GlobalError', { warm: true });

const SideChatPanel = lazySurface(() => import('../surfaces/sideChat/SideChatPanel'), 'SideChatPanel', { warm: true });

interface Props {
  locale: Locale;
  onLocaleChange(locale: Locale): void;
}

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

interface GateState {
  screen: GateScreen;
  error: string | null;
}

/**
 * The page's assembly: one host client at a time, one store runtime per client, and the frame
 * reading that store (sessions, host status, errors) around the conversation column.
 */
export function WorkspaceApp({ locale, onLocaleChange }: Props) {
  const { t } = useI18n();
  const notices = useNotices();
  const [storage] = useState(pageStorage);
  const [gate, setGate] = useState<GateState | null>(() => {
    const screen = initialGate(storage, canAttach());
    return screen ? { screen, error: null } : null;
  });
  // No client starts while the gate waits for the first choice; each later choice makes a new one.
  const [choice, setChoice] = useState(() => (gate ? 0 : 1));
  const gateShown = gate !== null;
  // A target changed elsewhere (the settings card) switches the client too; while the gate is up,
  // its own answer does that.
  useEffect(() => {
    if (gateShown) return;
    return onRemoteTargetChange(() => setChoice((n) => n + 1));
  }, [gateShown]);
  const [holder] = useState(() => new HostClientHolder());
  // Secondary panes and side chats keep stores of their own; host pushes reach them through this hub.
  const [paneHub] = useState(createPaneHub);
  const client: HostClient | null = useSyncExternalStore(holder.subscribe, holder.snapshot);
  const [runtime, setRuntime] = useState<StateRuntime | null>(null);
  const [idleStore] = useState(() => createAppStore());
  const [displayPrefs, setDisplayPrefs] = useState<DisplayPreferences | null>(null);
  const coldRestore = useRef<((entry: SessionSummary) => Promise<void>) | null>(null);
  const localeRef = useRef(locale);
  const noticesRef = useRef(notices);
  useEffect(() => {
    localeRef.current = locale;
    noticesRef.current = notices;
  }, [locale, notices]);

  useEffect(() => {
    if (choice === 0) return;
    const next = createHostClient();
    holder.install(next);
    const warn = (message: string) => noticesRef.current.notify({ level: 'warning', message });
    const text = (key: Parameters<typeof fill>[0]) => fill(key, localeRef.current);
    let stateRuntime: StateRuntime | null = null;
    const restore = async (entry: SessionSummary) => {
      const response = await next.request(
        { type: 'session/cold-storage-restore', sessionId: entry.id, ...(entry.storage?.packPath ? { packPath: entry.storage.packPath } : {}) },
        { idempotencyKey: newIdempotencyKey() },
      );
      if (!response.success) return warn(failureText(response, localeRef.current) ?? response.error ?? '');
      noticesRef.current.notify({ level: 'success', message: text(frameTexts['session.restored']) });
      stateRuntime?.store.dispatch({ type: 'session/update', session: { id: entry.id }, clearStorage: true });
      void stateRuntime?.navigator.openSession(entry.id);
    };
    coldRestore.current = restore;
    stateRuntime = createStateRuntime({
      client: next,
      afterFirstPaint: whenIdle,
      locale: () => localeRef.current,
      restoreDraft: (sessionId, turn) => restoreComposerDraft(sessionId, turn),
      askForegroundChoice,
      notify: warn,
      showAttentionNotice: (notice) =>
        noticesRef.current.show({
          tone: notice.tone,
          ...(notice.title ? { title: notice.title } : {}),
          message: notice.body,
          action: { label: notice.actionLabel, run: notice.jump },
        }),
      onColdStorage: (entry) => {
        // A missing pack cannot be restored from here: the file has to be put back first.
        if (entry.storage?.state === 'missing-pack') {
          warn(fill(frameTexts['session.packMissingOffer'], localeRef.current, { path: entry.storage.packPath ?? '' }));
          return;
        }
        noticesRef.current.show({
          tone: 'info',
          message: text(frameTexts['session.restoreOffer']),
          action: { label: text(frameTexts['session.restore']), run: () => void restore(entry) },
          ttlMs: 0,
        });
      },
    });
    const rt = stateRuntime;
    setRuntime(rt);
    rt.start();
    const stopSubscriptions = startLiveSubscriptions(next, rt.store, shownSessionSource(sideChatBindings));
    const startup = startHost(
      next,
      rt.startupSink({
        showGlobalError: (error) => {
          // A stored remote target that cannot be reached (or that refuses this page) sends the
          // user back to the connect wall, which shows why.
          if (next.getTransport() === 'remote') {
            console.warn('[tavro] remote Host switch failed', error);
            setGate({ screen: 'connect', error });
          } else rt.store.dispatch({ type: 'error', error });
        },
      }),
      (push) => {
        rt.pushRouter(push);
        paneHub.route(push);
      },
    );
    return () => {
      stopSubscriptions();
      startup.dispose();
      rt.dispose();
      coldRestore.current = null;
      setRuntime(null);
      holder.install(null);
    };
  }, [holder, choice, paneHub]);

  const store: AppStore = runtime?.store ?? idleStore;
  const settingsCards = useSettingsCards(store);
  usePetPublisher(store);
  const [sidebarSelector] = useState(createSidebarSelector);
  const sessions = useAppSelector(sidebarSelector, Object.is, store);
  const loadFailed = useAppSelector(selectSessionsLoadFailed, Object.is, store);
  const activeSessionId = useAppSelector((s) => s.activeSessionId, Object.is, store);
  const hostReady = useAppSelector((s) => s.hostReady, Object.is, store);
  const hostMock = useAppSelector((s) => s.hostMock, Object.is, store);
  const globalError = useAppSelector((s) => s.error, Object.is, store);
  const runBusy = useAppSelector((s) => s.activeRunId !== null || s.streaming, Object.is, store);
  const projectPath = useAppSelector((s) => s.projectPath, Object.is, store);
  const [scopeSessionsSelector] = useState(createScopeSessionsSelector);
  const paneSessions = useAppSelector(scopeSessionsSelector, Object.is, store);

  const reportFailure = useCallback(
    (response: { command: string; error?: string; problem?: { code: string } }) => {
      const text = failureText(response, localeRef.current) ?? response.error ?? '';
      if (text) store.dispatch({ type: 'error', error: text });
    },
    [store],
  );

  const hostCommand = useCallback(
    async (command: { type: string; [field: string]: unknown }, keyed = false) => {
      if (!client) return;
      const response = await client.request(command, keyed ? { idempotencyKey: newIdempotencyKey() } : {});
      if (!response.success) reportFailure(response);
    },
    [client, reportFailure],
  );

  const createSession = async () => {
    if (!runtime) return;
    const { store: state, navigator } = runtime;
    // The empty stage shows at once, while the host makes the session: what the person types
    // meanwhile stays in the composer for the new session instead of going to the one on screen.
    const previous = state.getState().activeSessionId;
    if (previous !== null) state.dispatch({ type: 'session/clear-active' });
    // A new session belongs where the user is: the open project, else the general scope.
    const sessionId = await navigator.createSession({ scope: state.getState().activeScope });
    if (!sessionId) {
      // Nothing was made (the failure is on screen): back to the session that was shown.
      if (previous !== null && state.getState().activeSessionId === null) await navigator.openSession(previous);
      return;
    }
    // Creation only takes over an idle page; a new session the user asked for is opened outright.
    if (state.getState().activeSessionId !== sessionId) await navigator.openSession(sessionId);
  };

  const transport = client?.getTransport() ?? null;
  const mode = client?.getMode() ?? 'sdk';
  const statusLabel = hostReady ? hostShortStatus(mode, hostMock, locale) : t('host.connecting');
  const composerRef = useRef<HTMLTextAreaElement>(null);
  const surfaceOpener = useRef<((target: SurfaceOpenTarget) => void) | null>(null);
  const registerSurfaceOpener = useCallback((open: ((target: SurfaceOpenTarget) => void) | null) => {
    surfaceOpener.current = open;
    setReviewOpener(open ? () => open('review') : null);
  }, []);
  const warnNotice = useCallback((message: string) => notices.notify({ level: 'warning', message }), [notices]);
  const projectOpener = useProjectOpener(runtime, warnNotice);
  const showCanvas = useCallback(() => surfaceOpener.current?.('canvas'), []);
  const openRightTab = useCallback((kind: 'review' | 'sideChat') => surfaceOpener.current?.(kind), []);
  useEffect(() => {
    if (!runtime) return;
    setSubagentNavigation({
      openSession: (id) => void runtime.navigator.openSession(id),
      openTasks: () => surfaceOpener.current?.('tasks'),
      openJobs: (jobId) => {
        if (jobId) requestJobLog(jobId);
        surfaceOpener.current?.('terminal');
      },
    });
    return () => setSubagentNavigation(null);
  }, [runtime]);
  // Every request to open a path shows the document preview panel.
  useEffect(() => subscribeDocumentRequests(() => surfaceOpener.current?.('docPreview')), []);
  const openSurface = (surface: ComposerSurface, page?: string) => {
    surfaceOpener.current?.(surfaceTarget(surface, page));
  };
  const paneDisplay = {
    density: displayPrefs?.toolCallDensity,
    showThinking: displayPrefs?.verboseAgentChat ?? true,
    codeWrap: displayPrefs?.codeWrap ?? false,
    workDetailsExpanded: displayPrefs?.workDetailsExpanded,
    agentLocatorAnimation: displayPrefs?.agentLocatorAnimation,
    artifactCodeFirst: displayPrefs?.artifactCodeFirst,
  };
  // Sessions shown in panes and the side chat on screen count as seen: finishing there asks for no attention.
  const shown = useRef<{ panes: string[]; sideChat: string | null }>({ panes: [], sideChat: null });
  const publishShown = useCallback(() => {
    const { panes, sideChat } = shown.current;
    const sessionIds = sideChat && !panes.includes(sideChat) ? [...panes, sideChat] : panes;
    store.dispatch({ type: 'attention/visible-sessions', sessionIds, conversationCovered: false });
  }, [store]);
  const showSessions = useCallback(
    (sessionIds: string[]) => {
      shown.current.panes = sessionIds;
      publishShown();
    },
    [publishShown],
  );
  const showSideChat = useCallback(
    (sessionId: string | null) => {
      shown.current.sideChat = sessionId;
      publishShown();
    },
    [publishShown],
  );
  const sideChats = useSideChatActions({ client, store, openTab: () => surfaceOpener.current?.('sideChat'), notifyError: (message) => notices.notify({ level: 'error', message }) });

  return (
    <>
      <Frame
        locale={locale}
        onLocaleChange={onLocaleChange}
        sessions={sessions}
        activeSessionId={activeSessionId}
        sessionsLoadFailed={loadFailed}
        onRetrySessions={() => void runtime?.navigator.loadSessionList({ kind: 'general' })}
        onOpenSession={(id) => void runtime?.navigator.openSession(id)}
        onNewSession={() => void createSession()}
        onPinSession={(id, pinned) => void hostCommand({ type: pinned ? 'session/pin' : 'session/unpin', sessionId: id })}
        onArchiveSession={(id) => void hostCommand({ type: 'session/archive', sessionId: id })}
        onRestoreSession={(id) => {
          const entry = store.getState().sessionEntitiesById[id];
          if (entry) void coldRestore.current?.(entry);
        }}
        onDeleteSession={(id) => void hostCommand({ type: 'session/delete', sessionId: id }, true)}
        onDismissSessionState={(id) => store.dispatch({ type: 'session/attention-dismiss', sessionId: id })}
        onStopRun={() => void runtime?.lifecycle.stop()}
        onFocusComposer={() => composerRef.current?.focus()}
        onOpenWorkspace={projectOpener.open}
        projectId={projectPath}
        runBusy={runBusy}
        onPreferences={setDisplayPrefs}
        onSurfaceOpener={registerSurfaceOpener}
        titleExtras={
          <DeferredTooltip label={hostStatusTooltip({ mode, mock: hostMock, ready: hostReady, transport }, locale)}>
            <HostStatusBadge ready={hostReady} transport={transport ?? ''} label={statusLabel} />
          </DeferredTooltip>
        }
        settingsClient={client}
        settingsCards={settingsCards}
        paneSessions={paneSessions}
        onCreatePaneSession={async () => (runtime ? runtime.navigator.createSession({ scope: runtime.store.getState().activeScope }) : null)}
        renderPane={(sessionId, _paneId, empty) => (
          <PaneConversation client={client} main={store} hub={paneHub} sessionId={sessionId} restoreDraft={restoreComposerDraft} display={paneDisplay} onOpenSurface={openSurface} onSessionMissing={empty} />
        )}
        onRightTabClosed={sideChats.onTabClosed}
        onShownSessions={showSessions}
        renderRightTab={(kind, tabId, close) =>
          kind === 'sideChat' ? (
            <SideChatPanel tabId={tabId} client={client} main={store} hub={paneHub} restoreDraft={restoreComposerDraft} display={paneDisplay} notify={warnNotice} onShown={showSideChat} />
          ) : (
            <RightTabContent
              kind={kind}
              tabId={tabId}
              store={store}
              client={client}
              onClose={close}
              onOpenWorkspace={projectOpener.open}
              onOpenSession={(id) => void runtime?.navigator.openSession(id)}
            />
          )
        }
        stage={
          <main className="tavro-conversation">
            {globalError && <GlobalError error={globalError} onDismiss={() => store.dispatch({ type: 'error/clear' })} />}
            {runtime && (
              <ConversationColumn
                runtime={runtime}
                client={client}
                density={displayPrefs?.toolCallDensity}
                showThinking={displayPrefs?.verboseAgentChat ?? true}
                codeWrap={displayPrefs?.codeWrap ?? false}
                workDetailsExpanded={displayPrefs?.workDetailsExpanded}
                agentLocatorAnimation={displayPrefs?.agentLocatorAnimation}
                composerRef={composerRef}
                onOpenSurface={openSurface}
                header={{ onOpenWorkspace: projectOpener.open, onNewSession: () => void createSession() }}
                onConfigureEngine={() => surfaceOpener.current?.('settings/agent-backends')}
                onShowAllSessions={() => surfaceOpener.current?.('sessions')}
                notify={(message) => notices.notify({ level: 'warning', message })}
                artifactCodeFirst={displayPrefs?.artifactCodeFirst}
                onShowCanvas={showCanvas}
              />
            )}
          </main>
        }
      />
      {runtime && <ProjectDialogs runtime={runtime} opener={projectOpener} />}
      <ContextMenuLayer
        capabilities={{
          hasProject: Boolean(projectPath),
          sideChatAvailable: Boolean(activeSessionId) && hostReady && (client?.supportsCommand('side-chat/open') ?? false),
          applyAvailable: client?.supportsCommand('project/read-file') ?? false,
          openChangedFilesAvailable: Boolean(projectPath) && (client?.supportsCommand('project/read-file') ?? false),
          canSendPreset: Boolean(activeSessionId) && hostReady,
          canSaveAs: false,
        }}
        projectPath={projectPath}
        client={client}
        runtime={runtime}
        notify={(level, message) => notices.notify({ level, message })}
        openTab={openRightTab}
        openSideChat={sideChats.openFrom}
      />
      {gate && (
        <HostGate
          screen={gate.screen}
          storage={storage}
          initialError={gate.error}
          onScreen={(screen) => setGate({ screen, error: null })}
          onDone={(done) => {
            if (done.kind === 'remote' && done.tokenStorage === 'file') notices.notify({ level: 'warning', message: fill(gateTexts['gate.tokenInFile'], locale) });
            if (done.kind === 'remote' && done.tokenStorage === 'session-fallback') notices.notify({ level: 'warning', message: fill(gateTexts['gate.secretFailed'], locale) });
            setGate(null);
            setChoice((n) => n + 1);
          }}
        />
      )}
    </>
  );
}
