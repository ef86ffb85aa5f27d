import { Columns2, Rows2, X } from 'lucide-react';
import type { ReactNode } from 'react';
import { RenderBoundary } from '../RenderBoundary';
import { useSurfaceText } from '../text';
import { isLeaf, PRIMARY_PANE_ID, type PaneNode } from './paneTree';
import { workspaceTexts } from './workspace.i18n';

export interface PaneStageProps {
  tree: PaneNode;
  activePaneId: string;
  maximizedPaneId: string | null;
  primary: ReactNode;
  renderPane?(sessionId: string | null, paneId: string): ReactNode;
  onActivate(paneId: string): void;
  onSplit(paneId: string, orientation: 'row' | 'column'): void;
  onClose(paneId: string): void;
}

/** The stage: the primary pane with the active conversation, and any further split panes. */
export function PaneStage(props: PaneStageProps) {
  const t = useSurfaceText(workspaceTexts);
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
    return (
      <div key={node.splitId} className={`tavro-split orientation-${node.orientation}`} data-split-id={node.splitId}>
        <div className="tavro-split-part" style={{ flexBasis: `${node.ratio * 100}%` }}>
          {first}
        </div>
        <div className="tavro-split-part" style={{ flexBasis: `${(1 - node.ratio) * 100}%` }}>
          {second}
        </div>
      </div>
    );
  };
  return <div className="tavro-stage" data-testid="stage">{renderNode(props.tree)}</div>;
}
