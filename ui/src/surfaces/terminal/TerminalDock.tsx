// The terminal dock: the sessions sidebar, the working folder and, in the desktop shell, one real
// terminal per session (each session's tab is in the right panel's strip, not here); in a plain
// browser, the line-oriented shell preview.
import { PanelLeft, Plus, RotateCcw, Search, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type FormEvent } from 'react';
import type { HostClient } from '../../host/client';
import { isInShell, shellInvoke } from '../../host/shell';
import { terminalTabs } from '../../state/terminalTabs';
import { useSurfaceText } from '../text';
import { TerminalDockController } from './dockController';
import { isUsableFolder, readFolderPreference, rememberFolder, startFolder, writeFolderPreference, type FolderPreference } from './folders';
import { PreviewShell } from './previewShell';
import { shellPtyBackend } from './ptyBridge';
import { MAX_TERMINAL_SESSIONS, type TerminalSession } from './sessions';
import { terminalTexts } from './terminal.i18n';
import './terminal.css';

export interface TerminalDockProps {
  client: HostClient | null;
  projectPath: string | null;
  projectTrusted: boolean;
}

let pageDock: TerminalDockController | null = null;

/** The page's one dock: its terminals outlive the panel that shows them. */
function dockForPage(): TerminalDockController {
  if (!pageDock) {
    const dock = new TerminalDockController(shellPtyBackend, {
      openLink: (uri) => void shellInvoke('shell_open', { path: uri }).catch((error: unknown) => console.warn('[tavro] failed to open terminal link', error)),
    });
    // A page that goes (reload, navigation) leaves no terminal behind that nobody can see.
    window.addEventListener('pagehide', () => dock.reset());
    // Each session has its own tab in the right panel, whose strip activates, closes and adds sessions.
    dock.subscribe(() => {
      const { list } = dock.getSnapshot();
      terminalTabs.publish(list.sessions, list.activeId);
    });
    terminalTabs.connect({ activate: (id) => dock.activate(id), close: (id) => dock.close(id), add: () => dock.add() });
    pageDock = dock;
  }
  return pageDock;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function TerminalDock({ client, projectPath, projectTrusted }: TerminalDockProps) {
  const t = useSurfaceText(terminalTexts);
  const [preference, setPreference] = useState<FolderPreference>(() => readFolderPreference(storage()));
  const folder = startFolder(preference.lastCwd, projectPath);
  const choose = (chosen: string) => {
    const next = { lastCwd: chosen, recentDirs: rememberFolder(preference.recentDirs, chosen) };
    writeFolderPreference(storage(), next);
    setPreference(next);
  };
  if (projectPath && !projectTrusted) {
    return (
      <div className="tavro-terminal-dock" data-testid="terminal-dock">
        <p className="tavro-terminal-notice">{t('dock.untrusted')}</p>
      </div>
    );
  }
  return isInShell() ? (
    <DesktopDock folder={folder} projectPath={projectPath ?? ''} recent={preference.recentDirs} onChooseFolder={choose} />
  ) : client ? (
    <PreviewDock client={client} folder={folder} projectPath={projectPath ?? ''} />
  ) : null;
}

interface DesktopDockProps {
  folder: string;
  projectPath: string;
  recent: string[];
  onChooseFolder(folder: string): void;
}

function DesktopDock({ folder, projectPath, recent, onChooseFolder }: DesktopDockProps) {
  const t = useSurfaceText(terminalTexts);
  const dock = dockForPage();
  const snapshot = useSyncExternalStore(dock.subscribe, dock.getSnapshot);
  const { list } = snapshot;
  const active = list.sessions.find((s) => s.id === list.activeId) ?? null;
  const [searching, setSearching] = useState(false);
  const [query, setQuery] = useState('');

  useEffect(() => {
    dock.show(folder, projectPath);
  }, [dock, folder, projectPath]);

  const count = list.sessions.length;
  return (
    <div className="tavro-terminal-dock" data-testid="terminal-dock" data-pty-mode="desktop">
      <div className="tavro-terminal-toolbar">
        <button type="button" className="tavro-terminal-icon" aria-label={snapshot.sidebarOpen ? t('dock.hideSessions') : t('dock.manage')} title={snapshot.sidebarOpen ? t('dock.hideSessions') : t('dock.manage')} aria-pressed={snapshot.sidebarOpen} onClick={() => dock.toggleSidebar()}>
          <PanelLeft size={13} aria-hidden />
        </button>
        <span className="tavro-terminal-toolbar-gap" />
        <button type="button" className="tavro-terminal-icon" aria-label={t('dock.newSession')} title={t('dock.newSession')} onClick={() => dock.add()}>
          <Plus size={13} aria-hidden />
        </button>
        {active && (
          <button type="button" className="tavro-terminal-icon" aria-label={t('dock.restart')} title={t('dock.restart')} onClick={() => dock.restart(active.id)}>
            <RotateCcw size={13} aria-hidden />
          </button>
        )}
        <button type="button" className="tavro-terminal-icon" aria-label={t('dock.search')} title={t('dock.search')} aria-pressed={searching} onClick={() => setSearching(!searching)}>
          <Search size={13} aria-hidden />
        </button>
      </div>
      {searching && active && (
        <form
          className="tavro-terminal-search"
          onSubmit={(e) => {
            e.preventDefault();
            dock.widget(active.id)?.find(query);
          }}
        >
          <input value={query} aria-label={t('dock.search')} placeholder={t('dock.search')} onChange={(e) => setQuery(e.currentTarget.value)} autoFocus />
          <button type="button" onClick={() => dock.widget(active.id)?.find(query, true)}>
            {t('dock.searchPrevious')}
          </button>
          <button type="submit">{t('dock.searchNext')}</button>
        </form>
      )}
      {snapshot.limitReached && (
        <p className="tavro-terminal-warning" role="alert">
          {t('dock.limit', { max: MAX_TERMINAL_SESSIONS })}
        </p>
      )}
      <div className="tavro-terminal-main">
        {snapshot.sidebarOpen && (
          <aside className="tavro-terminal-sidebar" data-testid="terminal-sessions-sidebar" aria-label={t('dock.sessions')}>
            <header>
              <span>{t('dock.sessions')}</span>
              <span className="tavro-terminal-count">{t(count === 1 ? 'dock.count.one' : 'dock.count.many', { n: count })}</span>
            </header>
            <ul>
              {list.sessions.map((session) => (
                <li key={session.id} className={session.id === list.activeId ? 'is-active' : undefined}>
                  <button type="button" className="tavro-terminal-sidebar-name" onClick={() => dock.activate(session.id)} title={session.cwd}>
                    <StatusDot session={session} />
                    {session.name}
                  </button>
                  {count > 1 && (
                    <button type="button" className="tavro-terminal-icon" aria-label={t('dock.closeSession', { name: session.name })} title={t('dock.closeSession', { name: session.name })} onClick={() => dock.close(session.id)}>
                      <X size={11} aria-hidden />
                    </button>
                  )}
                </li>
              ))}
            </ul>
            <button type="button" className="tavro-terminal-add" onClick={() => dock.add()}>
              <Plus size={12} aria-hidden /> {t('dock.newSession')}
            </button>
            <FolderChooser folder={folder} recent={recent} onChoose={(chosen) => {
              onChooseFolder(chosen);
              dock.add(chosen, true);
            }} />
          </aside>
        )}
        <div className="tavro-terminal-stage">
          {!active ? (
            <div className="tavro-terminal-empty">
              <p className="tavro-terminal-notice">{t('dock.empty')}</p>
              <button type="button" className="tavro-terminal-add" onClick={() => dock.add()}>
                <Plus size={12} aria-hidden /> {t('dock.newTerminal')}
              </button>
            </div>
          ) : (
            <>
              {active.status === 'error' && active.error && (
                <p className="tavro-terminal-error" role="alert">
                  {active.error}
                </p>
              )}
              {active.status === 'starting' && <p className="tavro-terminal-notice">{t('dock.starting')}</p>}
              <WidgetSlot dock={dock} session={active} />
            </>
          )}
        </div>
      </div>
    </div>
  );
}

function StatusDot({ session }: { session: TerminalSession }) {
  const t = useSurfaceText(terminalTexts);
  if (session.status !== 'error' && session.status !== 'starting' && session.status !== 'exited') return null;
  return <span className={`tavro-terminal-dot is-${session.status}`} role="img" aria-label={t(`dock.status.${session.status}`)} />;
}

/** Lends the session's widget a container; the widget stays alive when the slot goes. */
function WidgetSlot({ dock, session }: { dock: TerminalDockController; session: TerminalSession }) {
  const container = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const widget = dock.widget(session.id);
    if (!widget || !container.current) return;
    const unmount = widget.mount(container.current);
    widget.focus();
    return unmount;
    // A new generation is a new widget.
  }, [dock, session.id, session.generation]);
  // The widget itself offers a right-clicked selection to the context menu.
  return (
    <div
      ref={container}
      className="tavro-terminal-slot"
      data-testid="terminal-slot"
      data-session-id={session.id}
      data-generation={session.generation}
    />
  );
}

function FolderChooser({ folder, recent, onChoose }: { folder: string; recent: string[]; onChoose(folder: string): void }) {
  const t = useSurfaceText(terminalTexts);
  const [value, setValue] = useState(folder);
  const [invalid, setInvalid] = useState(false);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!isUsableFolder(value)) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    onChoose(value.trim());
  };
  return (
    <form className="tavro-terminal-folder" onSubmit={submit}>
      <label>
        <span>{t('dock.folder')}</span>
        <input value={value} list="tavro-terminal-recent" placeholder={t('dock.folderPlaceholder')} aria-invalid={invalid} onChange={(e) => setValue(e.currentTarget.value)} />
      </label>
      <datalist id="tavro-terminal-recent" aria-label={t('dock.recent')}>
        {recent.map((dir) => (
          <option key={dir} value={dir} />
        ))}
      </datalist>
      {invalid && <p className="tavro-terminal-error">{t('dock.folderInvalid')}</p>}
      <button type="submit">{t('dock.folderOpen')}</button>
    </form>
  );
}

const previews = new WeakMap<HostClient, PreviewShell>();

function previewFor(client: HostClient): PreviewShell {
  let preview = previews.get(client);
  if (!preview) {
    preview = new PreviewShell(client);
    previews.set(client, preview);
  }
  return preview;
}

function PreviewDock({ client, folder, projectPath }: { client: HostClient; folder: string; projectPath: string }) {
  const t = useSurfaceText(terminalTexts);
  const preview = previewFor(client);
  const snapshot = useSyncExternalStore(preview.subscribe, preview.getSnapshot);
  const [line, setLine] = useState('');
  const output = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = output.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [snapshot.log]);
  const starting = snapshot.status === 'starting';
  const text = snapshot.log.entries.map((entry) => entry.data).join('');
  return (
    <div className="tavro-terminal-dock" data-testid="terminal-dock" data-pty-mode="shell-preview">
      <div className="tavro-terminal-preview" data-testid="pty-output" ref={output}>
        {starting && <p className="tavro-terminal-notice">{t('preview.starting')}</p>}
        {snapshot.error && (
          <p className="tavro-terminal-error" role="alert">
            {snapshot.error}
          </p>
        )}
        {snapshot.status === 'open' && text === '' && <p className="tavro-terminal-notice is-muted">{t('preview.notice')}</p>}
        {text !== '' && <pre>{text}</pre>}
      </div>
      <form
        className="tavro-terminal-input"
        onSubmit={(e) => {
          e.preventDefault();
          const sent = line;
          setLine('');
          void preview.send(sent, folder, projectPath);
        }}
      >
        <span aria-hidden>$</span>
        <input value={line} placeholder={t('preview.placeholder')} aria-label={t('preview.placeholder')} disabled={starting} onChange={(e) => setLine(e.currentTarget.value)} />
        <button type="submit" disabled={starting}>
          {t('preview.send')}
        </button>
      </form>
    </div>
  );
}
