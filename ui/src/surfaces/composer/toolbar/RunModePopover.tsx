import { Popover } from '@mantine/core';
import '../../../styles/mantinePopups.css';
import { useState } from 'react';
import type { PopupMountProps } from '../../deferredPopup';
import { runModeChip, type RunModePickerProps } from './RunModePicker';
import { RUN_MODE_SETTINGS, RUN_PRESETS } from './toolbarLogic';
import { popupTexts } from './popups.i18n';
import { useSurfaceText } from '../../text';

export function RunModePopover(props: RunModePickerProps & PopupMountProps) {
  const { t, selection, notify } = props;
  const tp = useSurfaceText(popupTexts);
  const [opened, setOpened] = useState(props.initiallyOpened ?? false);
  const [saving, setSaving] = useState(false);
  const { preset, defaultPreset } = selection;
  return (
    <Popover opened={opened} onChange={setOpened} position="top-start" withinPortal shadow="md" width={300}>
      <Popover.Target>{runModeChip(props, () => setOpened((open) => !open))}</Popover.Target>
      <Popover.Dropdown data-testid="run-mode-picker" className="tavro-toolbar-dropdown">
        <div className="tavro-toolbar-group">{t('run.title')}</div>
        {RUN_PRESETS.map((option) => (
          <button
            type="button"
            key={option}
            role="menuitemradio"
            aria-checked={option === preset}
            className={`tavro-toolbar-option${option === preset ? ' is-selected' : ''}`}
            data-testid="run-mode-option"
            data-preset={option}
            data-mode={RUN_MODE_SETTINGS[option].mode}
            onClick={() => {
              selection.setPreset(option);
              setOpened(false);
            }}
          >
            <span className="tavro-toolbar-option-name">
              {t(`run.${option}`)}
              {option === defaultPreset && <em className="tavro-toolbar-badge">{tp('run.isDefault')}</em>}
            </span>
            <span className="tavro-toolbar-option-description">{tp(`run.${option}.description`)}</span>
          </button>
        ))}
        <button
          type="button"
          className="tavro-toolbar-action"
          data-testid="run-mode-set-default"
          disabled={saving || preset === defaultPreset}
          onClick={() => {
            setSaving(true);
            void selection.saveDefaultPreset().then((error) => {
              setSaving(false);
              notify?.(error ? tp('run.defaultFailed', { error }) : tp('run.defaultSaved', { mode: t(`run.${preset}`) }));
            });
          }}
        >
          {tp('run.setDefault')}
        </button>
      </Popover.Dropdown>
    </Popover>
  );
}
