import { Columns2, Maximize2, Minimize2, Rows2, X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { RenderBoundary } from '../RenderBoundary';
import { useSurfaceText } from '../text';
import type { PresetCount, Size } from './paneLayout';
import { dragRatio, isLeaf, leaves, PRIMARY_PANE_ID, type PaneLeaf, type PaneNode, type PaneSplit } from './paneTree';
import { frameTexts } from './frame.i18n';
import { PaneLayoutMenu, PaneSwitchMenu } from './paneMenus';

export interface PaneSession {
  id: string;
  name: string;
}

export interface PaneStageProps {
  tree: PaneNode;
  activePaneId: string;
  /** The pane shown alone (maximised, or the active one in the phone layout). */
  soloPaneId: string | null;
  maximizedPaneId: string | null;
  primary: ReactNode;
  /** Sessions of the current scope, for pane titles and the switch menu. */
  sessions: readonly PaneSession[];
  /** `empty` takes the session out of the pane (it is gone on the host). */
  renderPane?(sessionId: string, paneId: string, empty: () => void): ReactNode;
  onActivate(paneId: string): void;
  onSplit(paneId: string, orientation: 'row' | 'column'): void;
  onClose(paneId: string): void;
  onBind(paneId: string, sessionId: string | null): void;
  /** Creates a session in the current scope without opening it; resolves to its id. */
  onCreateSession?(): Promise<string | null>;
  onPreset(count: PresetCount): void;
  onToggleMaximized(paneId: string): void;
  /** A divider was dragged to a new ratio (called once, when the drag ends). */
  onRatio(splitId: string, ratio: number): void;
  onSize(size: Size): void;
}

const PRESETS: PresetCount[] = [1, 2, 4, 8];
const SWITCH_LIMIT = 15;

/** The stage: the primary pane with the active conversation, and any further split panes. */
export function PaneStage(props: PaneStageProps) {
  const t = useSurfaceText(frameTexts);
  // The ratio under the pointer while a divider is dragged; the tree is written once at the end.
  const [dragging, setDragging] = useState<{ splitId: string; ratio: number } | null>(null);
  const drag = useRef<{ splitId: string; ratio: number; box: HTMLElement } | null>(null);
  const stage = useRef<HTMLDivElement>(null);
  const [creating, setCreating] = useState<string | null>(null);
  const all = leaves(props.tree);
  const multi = all.length > 1;
  const { onSize } = props;
  // Each pane's body is rendered into an element of its own that moves between the slots of the
  // tree: splitting, closing or resizing other panes reshapes the tree around it without mounting
  // it again (which would open its session anew and flash the transcript's opening state).
  const bodies = useRef(new Map<string, HTMLDivElement>());
  const bodyFor = (paneId: string): HTMLDivElement => {
    let body = bodies.current.get(paneId);
    if (!body) {
      body = document.createElement('div');
      body.className = 'tavro-pane-body';
      bodies.current.set(paneId, body);
    }
    return body;
  };
  const paneIds = all.map((leaf) => leaf.paneId).join('\n');
  useEffect(() => {
    const kept = new Set(paneIds.split('\n'));
    for (const id of [...bodies.current.keys()]) if (!kept.has(id)) bodies.current.delete(id);
  }, [paneIds]);
  const shown = all.filter((leaf) => !props.soloPaneId || leaf.paneId === props.soloPaneId);

  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const report = () => onSize({ width: el.clientWidth, height: el.clientHeight });
    report();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(report);
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [onSize]);

  const nameOf = (sessionId: string | null) => (sessionId ? props.sessions.find((s) => s.id === sessionId)?.name || '' : '');

  const titleOf = (leaf: PaneLeaf, index: number) => {
    if (leaf.paneId === PRIMARY_PANE_ID) return nameOf(leaf.sessionId) || t('pane.cleanSlate');
    if (!leaf.sessionId) return t('pane.emptyTitle');
    return nameOf(leaf.sessionId) || t('pane.chatN', { n: index + 1 });
  };

  const createInto = async (paneId: string) => {
    if (creating || !props.onCreateSession) return;
    setCreating(paneId);
    try {
      const id = await props.onCreateSession();
      if (id) props.onBind(paneId, id);
    } finally {
      setCreating(null);
    }
  };

  const switchMenu = (leaf: PaneLeaf, title: string) => {
    const shownElsewhere = new Set(all.filter((l) => l.paneId !== leaf.paneId && l.sessionId).map((l) => l.sessionId));
    const choices = props.sessions.filter((s) => !shownElsewhere.has(s.id)).slice(0, SWITCH_LIMIT);
    return (
      <PaneSwitchMenu
        t={t}
        title={title}
        sessionId={leaf.sessionId}
        choices={choices}
        canCreate={Boolean(props.onCreateSession)}
        creating={creating !== null}
        onPick={(sessionId) => props.onBind(leaf.paneId, sessionId)}
        onCreate={() => void createInto(leaf.paneId)}
      />
    );
  };

  const layoutMenu = () => <PaneLayoutMenu t={t} presets={PRESETS} onPreset={props.onPreset} onSplit={(orientation) => props.onSplit(PRIMARY_PANE_ID, orientation)} />;

  const divider = (node: PaneSplit) => (
    <div
      className={`tavro-split-divider${dragging?.splitId === node.splitId ? ' is-dragging' : ''}`}
      role="separator"
      aria-orientation={node.orientation === 'row' ? 'vertical' : 'horizontal'}
      data-split-divider={node.splitId}
      data-no-window-drag
      onPointerDown={(e) => {
        const box = (e.currentTarget as HTMLElement).parentElement;
        if (!box) return;
        drag.current = { splitId: node.splitId, ratio: node.ratio, box };
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        document.documentElement.dataset.resizing = 'true';
        setDragging({ splitId: node.splitId, ratio: node.ratio });
      }}
      onPointerMove={(e) => {
        const current = drag.current;
        if (!current) return;
        const rect = current.box.getBoundingClientRect();
        const ratio =
          node.orientation === 'row' ? dragRatio(e.clientX - rect.left, rect.width, 'row') : dragRatio(e.clientY - rect.top, rect.height, 'column');
        current.ratio = ratio;
        setDragging({ splitId: current.splitId, ratio });
      }}
      onPointerUp={() => {
        const done = drag.current;
        drag.current = null;
        delete document.documentElement.dataset.resizing;
        setDragging(null);
        if (done && done.ratio !== node.ratio) props.onRatio(done.splitId, done.ratio);
      }}
    />
  );

  const paneBody = (leaf: PaneLeaf) => {
    if (leaf.paneId === PRIMARY_PANE_ID) return props.primary;
    if (leaf.sessionId) return props.renderPane?.(leaf.sessionId, leaf.paneId, () => props.onBind(leaf.paneId, null)) ?? null;
    return (
      <div className="tavro-pane-empty">
        <button type="button" data-testid="pane-open-here" disabled={creating !== null || !props.onCreateSession} onClick={() => void createInto(leaf.paneId)}>
          {creating === leaf.paneId ? t('pane.creating') : t('pane.openHere')}
        </button>
      </div>
    );
  };

  const header = (leaf: PaneLeaf, index: number) => {
    const primary = leaf.paneId === PRIMARY_PANE_ID;
    const active = leaf.paneId === props.activePaneId;
    const maximized = props.maximizedPaneId === leaf.paneId;
    return (
      <header
        className="tavro-pane-header"
        data-testid="pane-header"
        data-no-window-drag
        title={maximized ? t('pane.restoreHint') : t('pane.maximizeHint')}
        onDoubleClick={(e) => {
          if ((e.target as HTMLElement).closest('button, [role="menuitem"]')) return;
          props.onToggleMaximized(leaf.paneId);
        }}
      >
        <span className="tavro-pane-number">{index + 1}</span>
        {switchMenu(leaf, titleOf(leaf, index))}
        {active && <span className="tavro-pane-active">{t('pane.active')}</span>}
        <span className="tavro-pane-header-spacer" />
        {primary ? (
          layoutMenu()
        ) : (
          <>
            <button type="button" aria-label={t('pane.splitRight')} title={t('pane.splitRight')} onClick={() => props.onSplit(leaf.paneId, 'row')}>
              <Columns2 size={12} aria-hidden />
            </button>
            <button type="button" aria-label={t('pane.splitDown')} title={t('pane.splitDown')} onClick={() => props.onSplit(leaf.paneId, 'column')}>
              <Rows2 size={12} aria-hidden />
            </button>
          </>
        )}
        <button
          type="button"
          aria-label={maximized ? t('pane.restore') : t('pane.maximize')}
          title={maximized ? t('pane.restore') : t('pane.maximize')}
          onClick={() => props.onToggleMaximized(leaf.paneId)}
        >
          {maximized ? <Minimize2 size={12} aria-hidden /> : <Maximize2 size={12} aria-hidden />}
        </button>
        {!primary && (
          <button type="button" aria-label={t('pane.close')} title={t('pane.close')} onClick={() => props.onClose(leaf.paneId)}>
            <X size={12} aria-hidden />
          </button>
        )}
      </header>
    );
  };

  const renderNode = (node: PaneNode): ReactNode => {
    if (isLeaf(node)) {
      if (props.soloPaneId && props.soloPaneId !== node.paneId) return null;
      const index = all.findIndex((l) => l.paneId === node.paneId);
      return (
        <section
          key={node.paneId}
          className={`tavro-pane${node.paneId === props.activePaneId ? ' is-active' : ''}`}
          data-pane-id={node.paneId}
          data-session-id={node.sessionId ?? undefined}
          data-active={node.paneId === props.activePaneId ? 'true' : 'false'}
          tabIndex={-1}
          onFocusCapture={() => props.onActivate(node.paneId)}
          onMouseDown={() => props.onActivate(node.paneId)}
        >
          {multi ? (
            header(node, index)
          ) : (
            <div className="tavro-pane-tools" data-no-window-drag>
              {layoutMenu()}
              <button type="button" aria-label={t('pane.split')} title={t('pane.splitRight')} onClick={() => props.onSplit(node.paneId, 'row')}>
                <Columns2 size={12} aria-hidden />
              </button>
              <button type="button" aria-label={t('pane.split')} title={t('pane.splitDown')} onClick={() => props.onSplit(node.paneId, 'column')}>
                <Rows2 size={12} aria-hidden />
              </button>
            </div>
          )}
          <div
            className="tavro-pane-slot"
            ref={(slot) => {
              const body = slot ? bodyFor(node.paneId) : null;
              if (slot && body && body.parentElement !== slot) slot.appendChild(body);
            }}
          />
        </section>
      );
    }
    const first = renderNode(node.first);
    const second = renderNode(node.second);
    if (!first) return second;
    if (!second) return first;
    const ratio = dragging?.splitId === node.splitId ? dragging.ratio : node.ratio;
    // Grow factors in proportion to the ratio over a zero basis size the parts by the ratio.
    return (
      <div key={node.splitId} className={`tavro-split orientation-${node.orientation}`} data-split-id={node.splitId} data-ratio={ratio.toFixed(3)}>
        <div className="tavro-split-part" style={{ flex: `${ratio} 1 0px` }}>
          {first}
        </div>
        {divider(node)}
        <div className="tavro-split-part" style={{ flex: `${1 - ratio} 1 0px` }}>
          {second}
        </div>
      </div>
    );
  };
  return (
    <div ref={stage} className="tavro-stage" data-testid="stage" data-pane-count={all.length}>
      {renderNode(props.tree)}
      {shown.map((leaf) =>
        createPortal(
          // Pressing or focusing inside the body makes its pane active (the body's events bubble
          // through this portal, not through the pane's section).
          <div className="tavro-pane-body-content" onFocusCapture={() => props.onActivate(leaf.paneId)} onMouseDown={() => props.onActivate(leaf.paneId)}>
            <RenderBoundary surface="pane" resetKey={`${leaf.paneId}:${leaf.sessionId ?? ''}`}>
              {paneBody(leaf)}
            </RenderBoundary>
          </div>,
          bodyFor(leaf.paneId),
          leaf.paneId,
        ),
      )}
    </div>
  );
}
