import { Menu } from '@mantine/core';
import '../../styles/mantinePopups.css';
import type { PopupMountProps } from '../deferredPopup';
import { chordLabel, isApplePlatform } from './commands';
import { paneLayoutButton, paneTitleButton, type PaneLayoutMenuProps, type PaneSwitchMenuProps } from './paneMenus';

export function PaneSwitchMenuPopup(props: PaneSwitchMenuProps & PopupMountProps) {
  const { t } = props;
  return (
    <Menu position="bottom-start" withinPortal shadow="md" width={240} defaultOpened={props.initiallyOpened}>
      <Menu.Target>{paneTitleButton(props)}</Menu.Target>
      <Menu.Dropdown data-testid="pane-switch-menu">
        <Menu.Label>{t('pane.switch')}</Menu.Label>
        {props.choices.length === 0 && <Menu.Item disabled>{t('pane.noOthers')}</Menu.Item>}
        {props.choices.map((s) => (
          <Menu.Item key={s.id} data-session-id={s.id} onClick={() => props.onPick(s.id)}>
            {(s.name || t('pane.untitled')) + (s.id === props.sessionId ? ' ✓' : '')}
          </Menu.Item>
        ))}
        {props.canCreate && (
          <Menu.Item disabled={props.creating} onClick={props.onCreate}>
            {t('pane.newCleanSlate')}
          </Menu.Item>
        )}
      </Menu.Dropdown>
    </Menu>
  );
}

export function PaneLayoutMenuPopup(props: PaneLayoutMenuProps & PopupMountProps) {
  const { t } = props;
  return (
    <Menu position="bottom-end" withinPortal shadow="md" width={200} defaultOpened={props.initiallyOpened}>
      <Menu.Target>{paneLayoutButton(props)}</Menu.Target>
      <Menu.Dropdown>
        <Menu.Label>{t('pane.presets')}</Menu.Label>
        {props.presets.map((n) => (
          <Menu.Item key={n} onClick={() => props.onPreset(n)}>
            {t(n === 1 ? 'pane.preset1' : 'pane.presetN', { n })}
          </Menu.Item>
        ))}
        <Menu.Divider />
        <Menu.Item onClick={() => props.onSplit('row')} rightSection={chordLabel('d', false, isApplePlatform())}>
          {t('pane.splitRight')}
        </Menu.Item>
        <Menu.Item onClick={() => props.onSplit('column')} rightSection={chordLabel('d', true, isApplePlatform())}>
          {t('pane.splitDown')}
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
