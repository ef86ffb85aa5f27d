import { Menu } from '@mantine/core';
import '../../../styles/mantinePopups.css';
import type { PopupMountProps } from '../../deferredPopup';
import { modeChip, type ModeSwitchProps } from './ModeSwitch';

export function ModeSwitchMenu(props: ModeSwitchProps & PopupMountProps) {
  const { t, mode, goalEnabled, onChange } = props;
  return (
    <Menu position="top-start" withinPortal shadow="md" width={300} defaultOpened={props.initiallyOpened}>
      <Menu.Target>{modeChip(props)}</Menu.Target>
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
