import { Columns2, Rows2, X } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import { RenderBoundary } from '../RenderBoundary';
import { useSurfaceText } from '../text';
import { dragRatio, isLeaf, PRIMARY_PANE_ID, type PaneNode, type PaneSplit } from './paneTree';
import { frameTexts } from './frame.i18n';

export interface PaneStageProps {
  tree: PaneNode;
  activePaneId: string;
  maximizedPaneId: string | null;
  primary: ReactNode;
  renderPane?(sessionId: string | null, paneId: string): ReactNode;
  onActivate(paneId: string): void;
  onSplit(paneId: string, orientation: 'row' | 'column'): void;
  onClose(paneId: string): void;
  /** A divider was dragged to a new ratio (called once, when the drag ends). */
  onRatio(splitId: string, ratio: number): void;
}

/** The stage: the primary pane with the active conversation, and any further split panes. */
export function PaneStage(props: PaneStageProps) {
  const t = useSurfaceText(frameTexts);
  // The ratio under the pointer while a divider is dragged; the tree is written once at the end.
  const [dragging, setDragging] = useState<{ splitId: string; ratio: number } | null>(null);
  const drag = useRef<{ splitId: string; ratio: number; box: HTMLElement } | null>(null);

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

  const renderNode = (node: PaneNode): ReactNode => {
    if (isLeaf(node)) {
      if (props.maximizedPaneId && props.maximizedPaneId !== node.paneId) return null;
      const primary = node.paneId === PRIMARY_PANE_ID;
      return (
        <section
          key={node.paneId}
          className={`tavro-pane${node.paneId === props.activePaneId ? ' is-active' : ''}`}
          data-pane-id={node.paneId}
          data-session-id={node.sessionId ?? undefined}
          onFocusCapture={() => props.onActivate(node.paneId)}
          onMouseDown={() => props.onActivate(node.paneId)}
        >
          <div className="tavro-pane-tools" data-no-window-drag>
            <button type="button" aria-label={t('pane.split')} title={t('pane.split')} onClick={() => props.onSplit(node.paneId, 'row')}>
              <Columns2 size={12} aria-hidden />
            </button>
            <button type="button" aria-label={t('pane.split')} title={t('pane.split')} onClick={() => props.onSplit(node.paneId, 'column')}>
              <Rows2 size={12} aria-hidden />
            </button>
            {!primary && (
              <button type="button" aria-label={t('pane.close')} title={t('pane.close')} onClick={() => props.onClose(node.paneId)}>
                <X size={12} aria-hidden />
              </button>
            )}
          </div>
          <RenderBoundary surface="pane" resetKey={`${node.paneId}:${node.sessionId ?? ''}`}>
            {primary ? props.primary : (props.renderPane?.(node.sessionId, node.paneId) ?? <p className="tavro-pane-empty">{t('pane.empty')}</p>)}
          </RenderBoundary>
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
  return <div className="tavro-stage" data-testid="stage">{renderNode(props.tree)}</div>;
}
