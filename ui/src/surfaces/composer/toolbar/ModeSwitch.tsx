import { Menu } from '@mantine/core';
import type { SurfaceText } from '../../text';
import type { composerTexts } from '../composer.i18n';

export interface ModeSwitchProps {
  t: SurfaceText<keyof typeof composerTexts>;
  mode: 'agent' | 'goal';
  goalEnabled: boolean;
  disabled?: boolean;
  onChange(mode: 'agent' | 'goal'): void;
}

/** Agent or goal mode; goal mode needs its extension switched on. */
export function ModeSwitch({ t, mode, goalEnabled, disabled, onChange }: ModeSwitchProps) {
  return (
    <Menu position="top-start" withinPortal shadow="md" width={300}>
      <Menu.Target>
        <button type="button" className="tavro-toolbar-chip" data-testid="composer-mode" data-mode={mode} title={t('mode.switch')} disabled={disabled}>
          {mode === 'goal' ? t('mode.goal') : t('mode.agent')} ▾
        </button>
      </Menu.Target>
      <Menu.Dropdown data-testid="composer-mode-menu">
        <Menu.Label>{t('mode.switch')}</Menu.Label>
        <Menu.Item data-testid="mode-option" data-mode="agent" aria-checked={mode === 'agent'} onClick={() => onChange('agent')}>
          <div className="tavro-toolbar-option-name">{t('mode.agent')}</div>
          <div className="tavro-toolbar-option-description">{t('mode.agent.description')}</div>
        </Menu.Item>
        <Menu.Item data-testid="mode-option" data-mode="goal" aria-checked={mode === 'goal'} disabled={!goalEnabled} onClick={() => onChange('goal')}>
          <div className="tavro-toolbar-option-name">{t('mode.goal')}</div>
          <div className="tavro-toolbar-option-description">{goalEnabled ? t('mode.goal.description') : t('mode.goal.unavailable')}</div>
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
