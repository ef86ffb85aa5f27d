import { Maximize2, Minimize2, Plus, X } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { RenderBoundary } from '../RenderBoundary';
import { useSurfaceText } from '../text';
import { PLUS_MENU_KINDS, rightPanelDrag, RIGHT_DEFAULT, tabKind, type RightTabs, type TabKind } from './layout';
import { ResizeHandle } from './Sidebar';
import { frameTexts, type FrameTextKey } from './frame.i18n';

export interface RightPanelProps {
  tabs: RightTabs;
  width: number;
  expanded: boolean;
  sidebarWidth: number;
  resizable: boolean;
  /** Terminal session names by tab id. */
  terminalNames?: Record<string, string>;
  onActivate(id: string): void;
  onCloseTab(id: string): void;
  onAdd(kind: TabKind): void;
  onWidth(width: number | null): void;
  onClose(): void;
  onToggleExpanded(): void;
  /** `close` closes this tab, for content that can end itself. */
  renderTab?(kind: TabKind, tabId: string, close: () => void): ReactNode;
}

export function tabLabelKey(kind: TabKind): FrameTextKey {
  return `tab.${kind}` as FrameTextKey;
}

export function RightPanel(props: RightPanelProps) {
  const t = useSurfaceText(frameTexts);
  const [menuOpen, setMenuOpen] = useState(false);
  const active = props.tabs.activeTab;
  const activeKind = active ? tabKind(active) : null;
  const label = (id: string) => {
    const kind = tabKind(id);
    if (!kind) return id;
    const n = /-(\d+)$/.exec(id)?.[1];
    return kind === 'terminal' ? (props.terminalNames?.[id] ?? `zsh${n ?? ''}`) : `${t(tabLabelKey(kind))}${n ? ` ${n}` : ''}`;
  };
  return (
    <aside className={`tavro-right-panel${props.expanded ? ' is-expanded' : ''}`} data-testid="right-panel" data-active-tab={active ?? undefined} style={props.expanded ? undefined : { width: props.width }}>
      {props.resizable && !props.expanded && (
        <ResizeHandle
          side="left"
          width={props.width}
          resetTo={RIGHT_DEFAULT}
          decide={(w) => rightPanelDrag(w, window.innerWidth, props.sidebarWidth)}
          onWidth={props.onWidth}
          onClose={props.onClose}
        />
      )}
      <div className="tavro-tab-strip" role="tablist">
        {props.tabs.openTabs.map((id) => (
          <div key={id} role="tab" aria-selected={id === active} className={`tavro-tab${id === active ? ' is-active' : ''}`} data-tab-id={id} title={label(id)} onClick={() => props.onActivate(id)}>
            <span>{label(id)}</span>
            <button
              type="button"
              aria-label={t('right.closeTab')}
              onClick={(e) => {
                e.stopPropagation();
                props.onCloseTab(id);
              }}
            >
              <X size={11} aria-hidden />
            </button>
          </div>
        ))}
        <div className="tavro-tab-plus">
          <button type="button" aria-label={t('right.add')} aria-expanded={menuOpen} onClick={() => setMenuOpen(!menuOpen)}>
            <Plus size={13} aria-hidden />
          </button>
          {menuOpen && (
            <div className="tavro-tab-menu" role="menu">
              {PLUS_MENU_KINDS.map((kind) => (
                <button
                  key={kind}
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setMenuOpen(false);
                    props.onAdd(kind);
                  }}
                >
                  {t(tabLabelKey(kind))}
                </button>
              ))}
            </div>
          )}
        </div>
        <button type="button" className="tavro-tab-expand" aria-label={t('right.expand')} onClick={props.onToggleExpanded}>
          {props.expanded ? <Minimize2 size={13} aria-hidden /> : <Maximize2 size={13} aria-hidden />}
        </button>
      </div>
      <div className="tavro-right-body" data-tab-kind={activeKind ?? undefined}>
        {active && activeKind && (
          <RenderBoundary surface={activeKind === 'canvas' ? 'canvas' : 'panel'} resetKey={active}>
            {props.renderTab?.(activeKind, active, () => props.onCloseTab(active)) ?? <p className="tavro-right-empty">{t('right.empty')}</p>}
          </RenderBoundary>
        )}
      </div>
    </aside>
  );
}
