import { Moon, PanelLeft, PanelRight, Settings, Sun } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { SurfaceLocaleContext, fill, type LocalizedText, type SurfaceLocale } from '../text';
import { COMMANDS, commandForKey, isApplePlatform, isTypingTarget, shortcutLabel, type CommandId, type PaletteEntry } from './commands';
import { clampRightPanel, clampSidebar, closeTab, addTabInstance, layoutModeFor, openTab, parseRightTabs, rightPanelFits, RIGHT_TABS_KEY, type RightTabs, type TabKind } from './layout';
import { NoticeProvider, useNotices, useOptionalNotices } from './Notices';
import { PaneStage, type PaneSession } from './PaneStage';
import { SMALL_NOTICE_MS, usePaneLayout } from './usePaneLayout';
import type { PresetCount } from './paneLayout';
import { leaves } from './paneTree';
import { publishPaneSessions } from '../../state/liveSubscriptions';
import { applyFonts } from './fonts';
import { detectWindowChrome, memoryCare, startPageRuntime } from './pageRuntime';
import { readPreferences, readRaw, safeStorage, writePreference, writeRaw, type DisplayPreferences } from './preferences';
import { RightPanel } from './RightPanel';
import { useTerminalTabs } from './useTerminalTabs';
import type { HostClient } from '../../host/client';
import type { SettingsCard } from '../settings/cards';
import { lazySurface, whenIdle } from '../lazySurface';
import { Sidebar } from './Sidebar';
import type { WorkspaceSession } from './sidebarModel';
import { applyTheme, systemMode, themeFor, type Mode } from './theme';
import { dragRegionHandlers, WindowCaption } from './WindowCaption';
import { frameTexts, type FrameTextKey } from './frame.i18n';
import '../../styles/fonts/default.css';
import './frame.css';

// Opened with its shortcut only; fetched once the page is idle, so the first opening is instant.
const CommandPalette = lazySurface(() => import('./CommandPalette'), 'CommandPalette', { warm: true });

// The settings panel loads the first time it opens.
const SettingsPanel = lazySurface(() => import('../settings/SettingsPanel'), 'SettingsPanel');

export type { WorkspaceSession } from './sidebarModel';
export type { TabKind } from './layout';

/**
 * What the page may open in the frame: a right panel tab, the settings panel (on its general page,
 * or on the page named after "settings/"), or the sidebar's session list with its search focused.
 */
export type SurfaceOpenTarget = TabKind | 'settings' | `settings/${string}` | 'sessions';

function isSettingsTarget(target: SurfaceOpenTarget): target is 'settings' | `settings/${string}` {
  return target === 'settings' || target.startsWith('settings/');
}

export interface ExternalBackend {
  id: string;
  name: string;
}

export interface FrameProps {
  locale: SurfaceLocale;
  onLocaleChange(locale: SurfaceLocale): void;
  /** The conversation column of the primary pane (stage header, transcript, composer). */
  stage: ReactNode;
  sessions: WorkspaceSession[];
  activeSessionId: string | null;
  sessionsLoadFailed?: boolean;
  onRetrySessions?(): void;
  onOpenSession(id: string): void;
  onNewSession(): void;
  onPinSession?(id: string, pinned: boolean): void;
  onArchiveSession?(id: string): void;
  onRestoreSession?(id: string): void;
  onDeleteSession?(id: string): void;
  onDismissSessionState?(id: string): void;
  onStopRun?(): void;
  onFocusComposer?(): void;
  onOpenWorkspace?(): void;
  /** Shown in the title bar beside the app name (for example the host status). */
  titleExtras?: ReactNode;
  /** The project whose pane split is remembered; null for general sessions. */
  projectId?: string | null;
  externalBackends?: ExternalBackend[];
  onNewBackendSession?(backendId: string): void;
  /** True while a theme package from the host owns the appearance. */
  hostThemeActive?: boolean;
  runBusy?: boolean;
  /** A secondary pane's conversation. */
  renderPane?(sessionId: string, paneId: string, empty: () => void): ReactNode;
  /** Sessions of the current scope that panes may show (titles and the switch menu). */
  paneSessions?: readonly PaneSession[];
  /** Creates a session in the current scope for a pane, without opening it in the primary pane. */
  onCreatePaneSession?(): Promise<string | null>;
  renderRightTab?(kind: TabKind, tabId: string, close: () => void): ReactNode;
  /** A right panel tab was closed by the user. */
  onRightTabClosed?(tabId: string): void;
  /** The sessions the stage shows now (the active one and those of the visible panes). */
  onShownSessions?(sessionIds: string[]): void;
  /** The stage's display preferences as they change (density, text sizes, wrap…). */
  onPreferences?(prefs: DisplayPreferences): void;
  /** Receives the function that opens a right panel tab, the settings page or the session list, null when gone. */
  onSurfaceOpener?(open: ((target: SurfaceOpenTarget) => void) | null): void;
  /** The host client the settings panel reads and saves the host configuration through. */
  settingsClient?: HostClient | null;
  /** Cards other features add to the settings pages. */
  settingsCards?: readonly SettingsCard[];
}

/** The frame of the main window: title bar, sessions sidebar, stage with panes, right panel, overlays. */
export function Frame(props: FrameProps) {
  // The page may already provide notices (so its own services can post them); one stack is enough.
  const outer = useOptionalNotices();
  const frame = <WorkspaceFrame {...props} />;
  return <SurfaceLocaleContext.Provider value={props.locale}>{outer ? frame : <NoticeProvider>{frame}</NoticeProvider>}</SurfaceLocaleContext.Provider>;
}

const NO_PANE_SESSIONS: readonly PaneSession[] = [];

const LAYOUT_PRESETS: PresetCount[] = [1, 2, 4, 8];

/** "Chat layout: 4 Chats", as the palette lists the layout presets. */
function presetTitle(n: PresetCount): LocalizedText {
  const key = n === 1 ? frameTexts['pane.preset1'] : frameTexts['pane.presetN'];
  return {
    'zh-CN': `${fill(frameTexts['pane.layout'], 'zh-CN')}：${fill(key, 'zh-CN', { n })}`,
    en: `${fill(frameTexts['pane.layout'], 'en')}: ${fill(key, 'en', { n })}`,
  };
}

const PANEL_FOR: Partial<Record<CommandId, TabKind>> = {
  'panel.files': 'files',
  'panel.terminal': 'terminal',
  'panel.review': 'review',
  'panel.browser': 'browser',
  'panel.docPreview': 'docPreview',
  'panel.sideChat': 'sideChat',
};

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setWidth(window.innerWidth);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return width;
}

function useSystemMode(): Mode {
  const [mode, setMode] = useState<Mode>(systemMode);
  useEffect(() => {
    let query: MediaQueryList;
    try {
      query = window.matchMedia('(prefers-color-scheme: light)');
    } catch {
      return;
    }
    const on = () => setMode(query.matches ? 'light' : 'dark');
    query.addEventListener?.('change', on);
    return () => query.removeEventListener?.('change', on);
  }, []);
  return mode;
}

function WorkspaceFrame(props: FrameProps) {
  const { locale } = props;
  const t = useCallback((key: FrameTextKey, params?: Record<string, string | number>) => fill(frameTexts[key], locale, params), [locale]);
  const notices = useNotices();
  const [prefs, setPrefs] = useState<DisplayPreferences>(() => readPreferences());
  const chrome = useMemo(() => detectWindowChrome(), []);
  const width = useWindowWidth();
  const layout = layoutModeFor(width);
  const overlayMode = layout !== 'desktop';
  const sysMode = useSystemMode();
  const mode: Mode = prefs.appearanceMode === 'system' ? sysMode : prefs.appearanceMode;

  const [sidebarOpen, setSidebarOpen] = useState(() => !overlayMode);
  const [rightOpen, setRightOpen] = useState(false);
  const [rightExpanded, setRightExpanded] = useState(false);
  const [rightTabs, setRightTabs] = useState<RightTabs>(() => parseRightTabs(readRaw(safeStorage('session'), RIGHT_TABS_KEY)));
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsPage, setSettingsPage] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const searchInput = useRef<HTMLInputElement>(null);
  const projectId = props.projectId ?? null;
  const overlaysOpen = useRef(false);
  useEffect(() => {
    overlaysOpen.current = settingsOpen || paletteOpen;
  }, [settingsOpen, paletteOpen]);
  const panes = usePaneLayout({
    projectId,
    activeSessionId: props.activeSessionId,
    phone: layout === 'phone',
    keysBlocked: () => overlaysOpen.current || document.querySelector('[role="dialog"][aria-modal="true"]') !== null,
    onRefused: (refusal) =>
      refusal === 'limit'
        ? notices.show({ tone: 'warning', message: t('pane.limit') })
        : notices.show({ tone: 'warning', message: t('pane.small'), ttlMs: SMALL_NOTICE_MS }),
  });

  const { onShownSessions } = props;
  const shownSessions = useMemo(
    () => leaves(panes.layout.tree).filter((leaf) => !panes.soloPaneId || leaf.paneId === panes.soloPaneId).map((leaf) => leaf.sessionId).filter((id): id is string => id !== null).join('\n'),
    [panes.layout.tree, panes.soloPaneId],
  );
  useEffect(() => {
    const ids = shownSessions ? shownSessions.split('\n') : [];
    onShownSessions?.(ids);
    // The sessions shown in panes are watched live, as the active one is.
    publishPaneSessions(ids);
  }, [shownSessions, onShownSessions]);

  useLayoutEffect(() => startPageRuntime(), []);
  useEffect(() => {
    memoryCare.runBusy = () => props.runBusy === true;
  }, [props.runBusy]);
  useLayoutEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);
  useLayoutEffect(() => applyFonts(prefs.customFonts), [prefs.customFonts]);
  useEffect(() => {
    // Fonts the user added live in IndexedDB; they are registered again on every start, once the
    // page has painted (reading the database takes longer than a frame anyway). The store's code
    // comes with the settings that add fonts.
    whenIdle(() => void import('./fontStore').then((store) => store.restoreFonts()));
  }, []);
  useLayoutEffect(() => {
    applyTheme(themeFor(mode, mode === 'light' ? prefs.lightTheme : prefs.darkTheme));
  }, [mode, prefs.lightTheme, prefs.darkTheme]);
  const { onPreferences } = props;
  useEffect(() => onPreferences?.(prefs), [prefs, onPreferences]);

  const setPref = useCallback(<K extends keyof DisplayPreferences>(key: K, value: DisplayPreferences[K]) => {
    writePreference(key, value);
    setPrefs((p) => (p[key] === value ? p : { ...p, [key]: value }));
  }, []);

  const sidebarWidth = clampSidebar(prefs.sidebarWidth, width);
  const rightWidth = clampRightPanel(prefs.rightPanelWidth, width, !overlayMode && sidebarOpen ? sidebarWidth : 0);

  const updateTabs = useCallback((next: (tabs: RightTabs) => RightTabs) => {
    setRightTabs((tabs) => {
      const value = next(tabs);
      if (value !== tabs) writeRaw(safeStorage('session'), RIGHT_TABS_KEY, JSON.stringify(value));
      return value;
    });
  }, []);

  const terminalTabs = useTerminalTabs(rightTabs, updateTabs);
  const openTerminal = terminalTabs.open;

  const showRight = useCallback(
    (kind?: TabKind) => {
      if (kind) updateTabs((tabs) => (kind === 'terminal' ? openTerminal(tabs) : null) ?? openTab(tabs, kind));
      else updateTabs((tabs) => (tabs.openTabs.length === 0 ? openTab(tabs, 'files') : tabs));
      setRightOpen(true);
      // One overlay at a time; in columns the panel opens only where the stage keeps its room.
      if (overlayMode || (sidebarOpen && !rightPanelFits(width, sidebarWidth, rightWidth))) setSidebarOpen(false);
    },
    [overlayMode, updateTabs, openTerminal, sidebarOpen, width, sidebarWidth, rightWidth],
  );

  const showSessions = useCallback(() => {
    setSidebarOpen(true);
    if (overlayMode) setRightOpen(false);
    requestAnimationFrame(() => searchInput.current?.focus());
  }, [overlayMode]);

  const registerOpener = props.onSurfaceOpener;
  useEffect(() => {
    if (!registerOpener) return;
    registerOpener((target) => {
      if (target === 'sessions') return showSessions();
      if (isSettingsTarget(target)) {
        setSettingsPage(target === 'settings' ? null : target.slice('settings/'.length));
        setSettingsOpen(true);
        return;
      }
      showRight(target);
    });
    return () => registerOpener(null);
  }, [registerOpener, showRight, showSessions]);

  // A project that opens shows its sessions: they are listed in the sidebar's code mode.
  const openedProject = useRef(projectId);
  useEffect(() => {
    if (projectId && projectId !== openedProject.current) setPref('sidebar-mode', 'code');
    openedProject.current = projectId;
  }, [projectId, setPref]);

  const toggleTheme = useCallback(() => {
    if (props.hostThemeActive) {
      notices.notify({ level: 'warning', message: t('theme.packageOwns') });
      return;
    }
    setPref('appearanceMode', mode === 'dark' ? 'light' : 'dark');
  }, [mode, notices, props.hostThemeActive, setPref, t]);

  const applyPanePreset = panes.preset;
  const run = useCallback(
    (id: string) => {
      const panel = PANEL_FOR[id as CommandId];
      if (panel) {
        showRight(panel);
        return;
      }
      if (id.startsWith('backend:')) {
        props.onNewBackendSession?.(id.slice('backend:'.length));
        return;
      }
      const preset = LAYOUT_PRESETS.find((n) => id === `layout:${n}`);
      if (preset) {
        applyPanePreset(preset);
        return;
      }
      switch (id as CommandId) {
        case 'palette.open':
          setPaletteOpen(true);
          break;
        case 'run.stop':
          props.onStopRun?.();
          break;
        case 'session.new':
          props.onNewSession();
          break;
        case 'session.search':
          showSessions();
          break;
        case 'composer.focus':
          props.onFocusComposer?.();
          break;
        case 'inspector.toggle':
          if (rightOpen && rightTabs.activeTab && rightTabs.activeTab.startsWith('files')) setRightOpen(false);
          else showRight('files');
          break;
        case 'terminal.open':
          showRight('terminal');
          break;
        case 'sidebar.toggle':
          setSidebarOpen((open) => !open);
          if (overlayMode) setRightOpen(false);
          break;
        case 'rightPanel.toggle':
          if (rightOpen) setRightOpen(false);
          else showRight();
          break;
        case 'settings.open':
          setSettingsPage(null);
          setSettingsOpen(true);
          break;
        case 'workspace.open':
          props.onOpenWorkspace?.();
          break;
      }
    },
    [overlayMode, props, rightOpen, rightTabs.activeTab, showRight, showSessions, applyPanePreset],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.isComposing) return;
      const id = commandForKey(e, isTypingTarget(e.target));
      if (!id) return;
      e.preventDefault();
      run(id);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [run]);

  const mac = isApplePlatform();
  const paletteEntries = useMemo<PaletteEntry[]>(
    () => [
      ...COMMANDS.filter((c) => c.id !== 'palette.open').map((c) => ({ id: c.id, title: c.title, group: c.group, keywords: c.keywords, shortcut: shortcutLabel(c, mac) })),
      ...(props.externalBackends ?? []).map((b) => ({
        id: `backend:${b.id}`,
        title: { 'zh-CN': fill(frameTexts['palette.newBackendSession'], 'zh-CN', { name: b.name }), en: fill(frameTexts['palette.newBackendSession'], 'en', { name: b.name }) },
        group: 'session' as const,
        keywords: [b.id, b.name.toLowerCase()],
      })),
      ...LAYOUT_PRESETS.map((n) => ({ id: `layout:${n}`, title: presetTitle(n), group: 'workspace' as const, keywords: ['layout', 'pane', 'split', 'grid', String(n)] })),
    ],
    [mac, props.externalBackends],
  );

  const drag = dragRegionHandlers(chrome === 'windows-caption');
  const overlayOpen = overlayMode && (sidebarOpen || rightOpen);

  return (
    <div
      className={`tavro-workspace layout-${layout} width-${prefs.conversationWidth} text-${prefs.assistantTextSize} code-${prefs.codeTextSize}`}
      data-testid="workspace"
      data-window-chrome={chrome}
      data-layout-mode={layout}
      data-sidebar-open={sidebarOpen ? 'true' : 'false'}
      data-right-panel-open={rightOpen ? 'true' : 'false'}
    >
      <header className="tavro-titlebar" data-testid="titlebar" {...drag}>
        <button type="button" className="tavro-icon-button" aria-label={t('sidebar.toggle')} title={t('sidebar.toggle')} onClick={() => run('sidebar.toggle')}>
          <PanelLeft size={15} aria-hidden />
        </button>
        <strong className="tavro-app-title">{t('app.title')}</strong>
        <div className="tavro-title-extras">{props.titleExtras}</div>
        <div className="tavro-title-spacer" />
        <button
          type="button"
          className="tavro-icon-button"
          data-testid="theme-toggle"
          aria-label={mode === 'dark' ? t('theme.toLight') : t('theme.toDark')}
          title={mode === 'dark' ? t('theme.toLight') : t('theme.toDark')}
          onClick={toggleTheme}
        >
          {mode === 'dark' ? <Sun size={15} aria-hidden /> : <Moon size={15} aria-hidden />}
        </button>
        <select
          className="tavro-locale-select"
          aria-label={t('settings.language')}
          data-testid="locale-select"
          value={locale}
          onChange={(e) => props.onLocaleChange(e.currentTarget.value === 'en' ? 'en' : 'zh-CN')}
        >
          <option value="zh-CN">简体中文</option>
          <option value="en">English</option>
        </select>
        <button type="button" className="tavro-icon-button" data-testid="settings-open" aria-label={t('settings.open')} title={`${t('settings.open')} (${shortcutLabel(COMMANDS.find((c) => c.id === 'settings.open')!, mac)})`} onClick={() => run('settings.open')}>
          <Settings size={15} aria-hidden />
        </button>
        <button type="button" className="tavro-icon-button" aria-label={t('right.toggle')} title={t('right.toggle')} onClick={() => run('rightPanel.toggle')}>
          <PanelRight size={15} aria-hidden />
        </button>
        {chrome === 'windows-caption' && <WindowCaption />}
      </header>
      <div className="tavro-body">
        {sidebarOpen && (
          <div className={overlayMode ? 'tavro-overlay-left' : 'tavro-column-left'}>
            <Sidebar
              ref={searchInput}
              sessions={props.sessions}
              activeSessionId={props.activeSessionId}
              mode={prefs['sidebar-mode']}
              onModeChange={(m) => setPref('sidebar-mode', m)}
              loadFailed={props.sessionsLoadFailed}
              onRetry={props.onRetrySessions}
              onOpen={(id) => {
                props.onOpenSession(id);
                if (overlayMode) setSidebarOpen(false);
              }}
              onNew={props.onNewSession}
              onPin={props.onPinSession}
              onArchive={props.onArchiveSession}
              onRestore={props.onRestoreSession}
              onDelete={props.onDeleteSession}
              onDismissState={props.onDismissSessionState}
              search={search}
              onSearch={setSearch}
              width={overlayMode ? Math.min(sidebarWidth, width - 24) : sidebarWidth}
              onWidth={(w) => setPref('sidebarWidth', w ?? 300)}
              onClose={() => setSidebarOpen(false)}
              resizable={!overlayMode}
            />
          </div>
        )}
        <PaneStage
          tree={panes.layout.tree}
          activePaneId={panes.layout.activePaneId}
          soloPaneId={panes.soloPaneId}
          maximizedPaneId={panes.layout.maximizedPaneId}
          primary={props.stage}
          sessions={props.paneSessions ?? NO_PANE_SESSIONS}
          renderPane={props.renderPane}
          onActivate={panes.focus}
          onSplit={panes.split}
          onClose={panes.close}
          onBind={panes.bind}
          onCreateSession={props.onCreatePaneSession}
          onPreset={panes.preset}
          onToggleMaximized={panes.toggleMaximized}
          onRatio={panes.ratio}
          onSize={panes.onStageSize}
        />
        {rightOpen && (
          <div className={overlayMode ? 'tavro-overlay-right' : 'tavro-column-right'}>
            <RightPanel
              tabs={rightTabs}
              width={overlayMode ? Math.min(rightWidth, width - 24) : rightWidth}
              expanded={rightExpanded && (!overlayMode || width > 450)}
              sidebarWidth={sidebarOpen && !overlayMode ? sidebarWidth : 0}
              resizable={!overlayMode}
              terminalNames={terminalTabs.names}
              onActivate={(id) => {
                updateTabs((tabs) => (tabs.activeTab === id ? tabs : { ...tabs, activeTab: id }));
                terminalTabs.activated(id);
              }}
              onCloseTab={(id) => {
                updateTabs((tabs) => closeTab(tabs, id));
                terminalTabs.closed(rightTabs, id);
                props.onRightTabClosed?.(id);
              }}
              onAdd={(kind) => {
                if (kind !== 'terminal' || !terminalTabs.added()) updateTabs((tabs) => addTabInstance(tabs, kind));
              }}
              onWidth={(w) => setPref('rightPanelWidth', w ?? 280)}
              onClose={() => setRightOpen(false)}
              onToggleExpanded={() => setRightExpanded((x) => !x)}
              renderTab={props.renderRightTab}
            />
          </div>
        )}
        {overlayOpen && (
          <button
            type="button"
            className="tavro-scrim"
            aria-label={t('panel.close')}
            onClick={() => {
              setSidebarOpen(false);
              setRightOpen(false);
            }}
          />
        )}
      </div>
      {paletteOpen && <CommandPalette entries={paletteEntries} onRun={run} onClose={() => setPaletteOpen(false)} />}
      {settingsOpen && (
        <SettingsPanel
          prefs={prefs}
          onPreference={setPref}
          locale={locale}
          onLocaleChange={props.onLocaleChange}
          onBack={() => setSettingsOpen(false)}
          page={settingsPage}
          client={props.settingsClient ?? null}
          cards={props.settingsCards ?? []}
        />
      )}
    </div>
  );
}

