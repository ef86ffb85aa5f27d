import { Archive, ArchiveRestore, Pin, PinOff, Plus, Search, Trash2 } from 'lucide-react';
import { forwardRef, useRef, useState, type ReactNode } from 'react';
import { useSurfaceText } from '../text';
import { SIDEBAR_DEFAULT, sidebarDrag } from './layout';
import type { SidebarMode } from './preferences';
import type { WorkspaceSession } from './sidebarModel';
import { frameTexts } from './frame.i18n';

export interface SidebarProps {
  sessions: WorkspaceSession[];
  activeSessionId: string | null;
  mode: SidebarMode;
  onModeChange(mode: SidebarMode): void;
  loadFailed?: boolean;
  onRetry?(): void;
  onOpen(id: string): void;
  onNew(): void;
  onPin?(id: string, pinned: boolean): void;
  onArchive?(id: string): void;
  /** Brings a session back from cold storage. */
  onRestore?(id: string): void;
  onDelete?(id: string): void;
  onDismissState?(id: string): void;
  search: string;
  onSearch(text: string): void;
  width: number;
  onWidth(width: number | null): void;
  onClose(): void;
  resizable: boolean;
}

const STATE_TEXT = {
  working: 'session.working',
  waiting: 'session.waiting',
  completed: 'session.completed',
  failed: 'session.failed',
  offloaded: 'session.offloaded',
  packMissing: 'session.packMissing',
} as const;

export const Sidebar = forwardRef<HTMLInputElement, SidebarProps>(function Sidebar(props, searchRef) {
  const t = useSurfaceText(frameTexts);
  // Deleting is permanent, so the first press only arms the button and the second one deletes.
  const [armedDelete, setArmedDelete] = useState<string | null>(null);
  const query = props.search.trim().toLowerCase();
  const inMode = props.sessions.filter((s) => (s.mode ?? 'chat') === props.mode);
  const visible = inMode.filter((s) => !query || s.name.toLowerCase().includes(query) || (s.projectName ?? '').toLowerCase().includes(query));
  const activeHidden = !!props.activeSessionId && inMode.some((s) => s.id === props.activeSessionId) && !visible.some((s) => s.id === props.activeSessionId);
  const pinned = visible.filter((s) => s.pinned);
  const rest = visible.filter((s) => !s.pinned);

  const cold = (s: WorkspaceSession) => s.state === 'offloaded' || s.state === 'packMissing';
  const action = (label: string, icon: ReactNode, run: () => void, extra?: Record<string, string>) => (
    <button
      type="button"
      aria-label={label}
      title={label}
      {...extra}
      onClick={(e) => {
        e.stopPropagation();
        run();
      }}
    >
      {icon}
    </button>
  );

  const row = (s: WorkspaceSession) => (
    <div
      key={s.id}
      className={`tavro-session-row${s.id === props.activeSessionId ? ' is-active' : ''}`}
      data-testid="session-item"
      data-session-id={s.id}
      data-session-state={s.state ?? undefined}
      role="button"
      tabIndex={0}
      onClick={() => props.onOpen(s.id)}
      onKeyDown={(e) => e.key === 'Enter' && props.onOpen(s.id)}
    >
      {s.state && (
        <span
          className={`tavro-session-state state-${s.state}`}
          title={t(STATE_TEXT[s.state])}
          onClick={(e) => {
            if (s.state === 'completed') {
              e.stopPropagation();
              props.onDismissState?.(s.id);
            }
          }}
        />
      )}
      <span className="tavro-session-name">{s.name || t('sidebar.untitled')}</span>
      {cold(s) && <span className="tavro-session-badge">{t(STATE_TEXT[s.state as 'offloaded' | 'packMissing'])}</span>}
      <span className="tavro-session-actions">
        {props.onPin && !cold(s) && action(s.pinned ? t('session.unpin') : t('session.pin'), s.pinned ? <PinOff size={12} aria-hidden /> : <Pin size={12} aria-hidden />, () => props.onPin?.(s.id, !s.pinned))}
        {props.onArchive && !cold(s) && action(t('session.archive'), <Archive size={12} aria-hidden />, () => props.onArchive?.(s.id))}
        {props.onRestore && cold(s) && action(t('session.restore'), <ArchiveRestore size={12} aria-hidden />, () => props.onRestore?.(s.id))}
        {props.onDelete &&
          (armedDelete === s.id
            ? action(t('session.deleteConfirm'), <Trash2 size={12} aria-hidden />, () => {
                setArmedDelete(null);
                props.onDelete?.(s.id);
              }, { 'data-armed': 'true' })
            : action(t('session.delete'), <Trash2 size={12} aria-hidden />, () => setArmedDelete(s.id)))}
      </span>
    </div>
  );

  return (
    <nav className="tavro-sidebar" data-testid="session-list" data-sidebar-mode={props.mode} style={{ width: props.width }}>
      <div className="tavro-sidebar-modes" role="tablist">
        {(['chat', 'code'] as const).map((m) => (
          <button key={m} type="button" role="tab" aria-selected={props.mode === m} data-mode={m} onClick={() => props.onModeChange(m)}>
            {t(m === 'chat' ? 'sidebar.chat' : 'sidebar.code')}
          </button>
        ))}
      </div>
      <button type="button" className="tavro-new-session" data-testid="new-session" onClick={props.onNew}>
        <Plus size={14} aria-hidden /> {t('session.new')}
      </button>
      <label className="tavro-sidebar-search">
        <Search size={13} aria-hidden />
        <input
          ref={searchRef}
          data-testid="session-search"
          placeholder={t('sidebar.search')}
          value={props.search}
          onChange={(e) => props.onSearch(e.currentTarget.value)}
          onKeyDown={(e) => e.key === 'Escape' && props.onSearch('')}
        />
      </label>
      {activeHidden && <p className="tavro-sidebar-note">{t('sidebar.searchHidesActive')}</p>}
      <div className="tavro-sidebar-list">
        {props.loadFailed ? (
          <div className="tavro-sidebar-error">
            <span>{t('sidebar.loadFailed')}</span>
            <button type="button" onClick={props.onRetry}>
              {t('sidebar.retry')}
            </button>
          </div>
        ) : (
          <>
            {pinned.length > 0 && (
              <section>
                <h3 className="tavro-sidebar-section">{t('sidebar.pinned')}</h3>
                {pinned.map(row)}
              </section>
            )}
            <section>
              <h3 className="tavro-sidebar-section">{t(props.mode === 'code' ? 'sidebar.projects' : 'sidebar.sessions')}</h3>
              {rest.length === 0 && pinned.length === 0 && <p className="tavro-sidebar-note">{t('sidebar.empty')}</p>}
              {rest.map(row)}
            </section>
          </>
        )}
      </div>
      {props.resizable && <ResizeHandle side="right" width={props.width} onWidth={props.onWidth} onClose={props.onClose} hint={t('sidebar.resizeHint')} decide={(w) => sidebarDrag(w, window.innerWidth)} resetTo={SIDEBAR_DEFAULT} />}
    </nav>
  );
});

export interface ResizeHandleProps {
  side: 'left' | 'right';
  width: number;
  hint?: string;
  resetTo: number;
  decide(width: number): { close: true } | { close: false; width: number };
  onWidth(width: number | null): void;
  onClose(): void;
}

/** A column edge the user drags; sets the page-wide resize flag while dragging. */
export function ResizeHandle({ side, width, hint, resetTo, decide, onWidth, onClose }: ResizeHandleProps) {
  const start = useRef<{ x: number; width: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  return (
    <div
      className={`tavro-resize-handle side-${side}${dragging ? ' is-dragging' : ''}`}
      title={hint}
      role="separator"
      aria-orientation="vertical"
      data-no-window-drag
      onDoubleClick={() => onWidth(resetTo)}
      onPointerDown={(e) => {
        start.current = { x: e.clientX, width };
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        document.documentElement.dataset.resizing = 'true';
        setDragging(true);
      }}
      onPointerMove={(e) => {
        if (!start.current) return;
        const delta = side === 'right' ? e.clientX - start.current.x : start.current.x - e.clientX;
        const d = decide(start.current.width + delta);
        if (!d.close) onWidth(d.width);
      }}
      onPointerUp={(e) => {
        const begun = start.current;
        start.current = null;
        delete document.documentElement.dataset.resizing;
        setDragging(false);
        if (!begun) return;
        const delta = side === 'right' ? e.clientX - begun.x : begun.x - e.clientX;
        if (decide(begun.width + delta).close) onClose();
      }}
    />
  );
}
