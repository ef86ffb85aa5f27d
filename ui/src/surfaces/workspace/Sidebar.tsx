import { Archive, Pin, PinOff, Plus, Search } from 'lucide-react';
import { forwardRef, useRef, useState } from 'react';
import { useSurfaceText } from '../text';
import { SIDEBAR_DEFAULT, sidebarDrag } from './layout';
import type { SidebarMode } from './preferences';
import { workspaceTexts } from './workspace.i18n';

export type SessionRowState = 'working' | 'waiting' | 'completed' | 'failed' | null;

export interface WorkspaceSession {
  id: string;
  name: string;
  /** `code` for project and external-agent sessions, `chat` for general ones. */
  mode?: SidebarMode;
  pinned?: boolean;
  state?: SessionRowState;
  projectName?: string;
}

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
} as const;

export const Sidebar = forwardRef<HTMLInputElement, SidebarProps>(function Sidebar(props, searchRef) {
  const t = useSurfaceText(workspaceTexts);
  const query = props.search.trim().toLowerCase();
  const inMode = props.sessions.filter((s) => (s.mode ?? 'chat') === props.mode);
  const visible = inMode.filter((s) => !query || s.name.toLowerCase().includes(query) || (s.projectName ?? '').toLowerCase().includes(query));
  const activeHidden = !!props.activeSessionId && inMode.some((s) => s.id === props.activeSessionId) && !visible.some((s) => s.id === props.activeSessionId);
  const pinned = visible.filter((s) => s.pinned);
  const rest = visible.filter((s) => !s.pinned);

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
      <span className="tavro-session-actions">
        {props.onPin && (
          <button
            type="button"
            aria-label={s.pinned ? t('session.unpin') : t('session.pin')}
            onClick={(e) => {
              e.stopPropagation();
              props.onPin?.(s.id, !s.pinned);
            }}
          >
            {s.pinned ? <PinOff size={12} aria-hidden /> : <Pin size={12} aria-hidden />}
          </button>
        )}
        {props.onArchive && (
          <button
            type="button"
            aria-label={t('session.archive')}
            onClick={(e) => {
              e.stopPropagation();
              props.onArchive?.(s.id);
            }}
          >
            <Archive size={12} aria-hidden />
          </button>
        )}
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
