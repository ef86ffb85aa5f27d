import type { SurfaceText } from '../../text';
import { deferredPopup } from '../../deferredPopup';
import type { composerTexts } from '../composer.i18n';
import { effectiveThinkingLevel } from './toolbarLogic';
import type { ToolbarSelection } from './useToolbarSelection';

export interface ModelPickerProps {
  t: SurfaceText<keyof typeof composerTexts>;
  selection: ToolbarSelection;
  disabled?: boolean;
}

/** The chip that opens the model picker (its target, and its stand-in until the picker is in). */
export function modelChip({ t, selection, disabled }: ModelPickerProps, onClick: () => void) {
  const model = selection.model;
  const level = effectiveThinkingLevel(model, selection.thinkingLevel);
  return (
    <button type="button" className="tavro-toolbar-chip" data-testid="composer-model" data-model-key={selection.selectedKey ?? ''} title={t('model.picker')} disabled={disabled} onClick={onClick}>
      {model ? model.name : t(selection.modelsKnown ? 'model.none' : 'model.loading')}
      {level ? ` · ${level}` : ''} ▾
    </button>
  );
}

/** The model list grouped by provider, with a search box, and the effort of the selected model. */
export const ModelPicker = deferredPopup<ModelPickerProps>(
  () => import('./ModelPickerPopover').then((m) => m.ModelPickerPopover),
  (props) => modelChip(props, props.onOpen),
);
