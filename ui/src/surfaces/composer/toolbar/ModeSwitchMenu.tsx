import { Menu } from '@mantine/core';
import '../../../styles/mantinePopups.css';
import type { PopupMountProps } from '../../deferredPopup';
import { modeChip, type ModeSwitchProps } from './ModeSwitch';
import { popupTexts } from './popups.i18n';
import { useSurfaceText } from '../../text';

export function ModeSwitchMenu(props: ModeSwitchProps & PopupMountProps) {
  const { t, mode, goalEnabled, onChange } = props;
  const tp = useSurfaceText(popupTexts);
  return (
    <Menu position="top-start" withinPortal shadow="md" width={300} defaultOpened={props.initiallyOpened}>
      <Menu.Target>{modeChip(props)}</Menu.Target>
      <Menu.Dropdown data-testid="composer-mode-menu">
        <Menu.Label>{t('mode.switch')}</Menu.Label>
        <Menu.Item data-testid="mode-option" data-mode="agent" aria-checked={mode === 'agent'} onClick={() => onChange('agent')}>
          <div className="tavro-toolbar-option-name">{t('mode.agent')}</div>
          <div className="tavro-toolbar-option-description">{tp('mode.agent.description')}</div>
        </Menu.Item>
        <Menu.Item data-testid="mode-option" data-mode="goal" aria-checked={mode === 'goal'} disabled={!goalEnabled} onClick={() => onChange('goal')}>
          <div className="tavro-toolbar-option-name">{t('mode.goal')}</div>
          <div className="tavro-toolbar-option-description">{goalEnabled ? tp('mode.goal.description') : tp('mode.goal.unavailable')}</div>
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
