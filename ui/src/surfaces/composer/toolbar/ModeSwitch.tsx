import type { SurfaceText } from '../../text';
import { deferredPopup } from '../../deferredPopup';
import type { composerTexts } from '../composer.i18n';

export interface ModeSwitchProps {
  t: SurfaceText<keyof typeof composerTexts>;
  mode: 'agent' | 'goal';
  goalEnabled: boolean;
  disabled?: boolean;
  onChange(mode: 'agent' | 'goal'): void;
}

/** The chip that opens the mode menu (the menu's target, and its stand-in until the menu is in). */
export function modeChip({ t, mode, disabled }: ModeSwitchProps, onClick?: () => void) {
  return (
    <button type="button" className="tavro-toolbar-chip" data-testid="composer-mode" data-mode={mode} title={t('mode.switch')} disabled={disabled} onClick={onClick}>
      {mode === 'goal' ? t('mode.goal') : t('mode.agent')} ▾
    </button>
  );
}

/** Agent or goal mode; goal mode needs its extension switched on. */
export const ModeSwitch = deferredPopup<ModeSwitchProps>(
  () => import('./ModeSwitchMenu').then((m) => m.ModeSwitchMenu),
  (props) => modeChip(props, props.onOpen),
);
