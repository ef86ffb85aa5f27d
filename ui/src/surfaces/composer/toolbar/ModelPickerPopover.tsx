import { Popover } from '@mantine/core';
import '../../../styles/mantinePopups.css';
import { useMemo, useState } from 'react';
import type { PopupMountProps } from '../../deferredPopup';
import { modelChip, type ModelPickerProps } from './ModelPicker';
import { effectiveThinkingLevel, modelKey, searchModels } from './toolbarLogic';
import { popupTexts } from './popups.i18n';
import { useSurfaceText } from '../../text';

export function ModelPickerPopover(props: ModelPickerProps & PopupMountProps) {
  const { t, selection } = props;
  const tp = useSurfaceText(popupTexts);
  const [opened, setOpened] = useState(props.initiallyOpened ?? false);
  const [query, setQuery] = useState('');
  const groups = useMemo(() => searchModels(selection.models.groups, query), [selection.models.groups, query]);
  const model = selection.model;
  const level = effectiveThinkingLevel(model, selection.thinkingLevel);
  const total = selection.models.groups.reduce((n, group) => n + group.models.length, 0);
  return (
    <Popover
      opened={opened}
      onChange={(next) => {
        setOpened(next);
        if (!next) setQuery('');
      }}
      position="top-start"
      withinPortal
      shadow="md"
      width={320}
      trapFocus
    >
      <Popover.Target>{modelChip(props, () => setOpened((open) => !open))}</Popover.Target>
      <Popover.Dropdown data-testid="model-picker" className="tavro-toolbar-dropdown">
        <input
          className="tavro-toolbar-search"
          data-testid="model-search"
          placeholder={tp('model.search')}
          aria-label={tp('model.search')}
          value={query}
          onChange={(event) => setQuery(event.currentTarget.value)}
        />
        <div className="tavro-toolbar-list" role="listbox">
          {selection.modelsError && <div className="tavro-toolbar-note">{tp('model.loadFailed', { error: selection.modelsError })}</div>}
          {!selection.modelsError && total === 0 && <div className="tavro-toolbar-note">{t('model.none')}</div>}
          {total > 0 && groups.length === 0 && <div className="tavro-toolbar-note">{tp('model.noMatch')}</div>}
          {groups.map((group) => (
            <div key={group.providerId} data-testid="model-group" data-provider={group.providerId}>
              <div className="tavro-toolbar-group">{group.providerName}</div>
              {group.models.map((option) => {
                const key = modelKey(option.providerId, option.modelId);
                const selected = key === selection.selectedKey;
                return (
                  <button
                    type="button"
                    role="option"
                    aria-selected={selected}
                    key={key}
                    className={`tavro-toolbar-option${selected ? ' is-selected' : ''}`}
                    data-testid="model-option"
                    data-key={key}
                    onClick={() => {
                      selection.setModel(key);
                      if (option.thinkingLevels.length === 0) setOpened(false);
                    }}
                  >
                    <span className="tavro-toolbar-option-name">{option.name}</span>
                    <span className="tavro-toolbar-option-description">{option.modelId}</span>
                  </button>
                );
              })}
            </div>
          ))}
        </div>
        {model && (
          <div className="tavro-toolbar-effort" data-testid="model-effort">
            <span className="tavro-toolbar-group">{tp('model.effort')}</span>
            {model.thinkingLevels.length === 0 ? (
              <span className="tavro-toolbar-note">{tp('model.noEffort')}</span>
            ) : (
              <div className="tavro-toolbar-segments">
                <button type="button" data-testid="effort-option" data-level="" aria-pressed={!level} onClick={() => selection.setThinkingLevel(null)}>
                  {tp('model.effortDefault')}
                </button>
                {model.thinkingLevels.map((option) => (
                  <button type="button" key={option} data-testid="effort-option" data-level={option} aria-pressed={level === option} onClick={() => selection.setThinkingLevel(option)}>
                    {option}
                  </button>
                ))}
              </div>
            )}
          </div>
        )}
      </Popover.Dropdown>
    </Popover>
  );
}
