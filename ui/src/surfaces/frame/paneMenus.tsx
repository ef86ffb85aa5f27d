import { ChevronDown, LayoutGrid } from 'lucide-react';
import { deferredPopup } from '../deferredPopup';
import type { SurfaceText } from '../text';
import type { frameTexts } from './frame.i18n';
import type { PresetCount } from './paneLayout';
import type { PaneSession } from './PaneStage';

type Texts = SurfaceText<keyof typeof frameTexts>;

export interface PaneSwitchMenuProps {
  t: Texts;
  title: string;
  /** The session the pane shows, ticked in the list. */
  sessionId: string | null;
  choices: readonly PaneSession[];
  /** A new session can be made for the pane (and none is being made). */
  canCreate: boolean;
  creating: boolean;
  onPick(sessionId: string): void;
  onCreate(): void;
}

export interface PaneLayoutMenuProps {
  t: Texts;
  presets: readonly PresetCount[];
  onPreset(count: PresetCount): void;
  onSplit(orientation: 'row' | 'column'): void;
}

/** A pane's title, which opens the menu of sessions to show in it. */
export function paneTitleButton({ t, title }: PaneSwitchMenuProps, onClick?: () => void) {
  return (
    <button type="button" className="tavro-pane-title" data-testid="pane-title" title={t('pane.switch')} onClick={onClick}>
      <span>{title}</span>
      <ChevronDown size={12} aria-hidden />
    </button>
  );
}

/** The button of the layout menu (presets and splits). */
export function paneLayoutButton({ t }: PaneLayoutMenuProps, onClick?: () => void) {
  return (
    <button type="button" aria-label={t('pane.layout')} title={t('pane.layout')} data-testid="pane-layout-menu" onClick={onClick}>
      <LayoutGrid size={12} aria-hidden />
    </button>
  );
}

export const PaneSwitchMenu = deferredPopup<PaneSwitchMenuProps>(
  () => import('./PaneMenuPopups').then((m) => m.PaneSwitchMenuPopup),
  (props) => paneTitleButton(props, props.onOpen),
);

export const PaneLayoutMenu = deferredPopup<PaneLayoutMenuProps>(
  () => import('./PaneMenuPopups').then((m) => m.PaneLayoutMenuPopup),
  (props) => paneLayoutButton(props, props.onOpen),
);
