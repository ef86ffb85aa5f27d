import type { SurfaceText } from '../../text';
import { deferredPopup } from '../../deferredPopup';
import type { composerTexts } from '../composer.i18n';
import type { ToolbarSelection } from './useToolbarSelection';

export interface RunModePickerProps {
  t: SurfaceText<keyof typeof composerTexts>;
  selection: ToolbarSelection;
  disabled?: boolean;
  notify?(text: string): void;
}

/** The chip that opens the run mode picker (its target, and its stand-in until the picker is in). */
export function runModeChip({ t, selection, disabled }: RunModePickerProps, onClick: () => void) {
  return (
    <button type="button" className="tavro-toolbar-chip" data-testid="composer-run-mode" data-preset={selection.preset} title={t('run.title')} disabled={disabled} onClick={onClick}>
      {t(`run.${selection.preset}`)} ▾
    </button>
  );
}

/** Ask, auto or yolo for the next sends, and making the current one the host's default. */
export const RunModePicker = deferredPopup<RunModePickerProps>(
  () => import('./RunModePopover').then((m) => m.RunModePopover),
  (props) => runModeChip(props, props.onOpen),
);
