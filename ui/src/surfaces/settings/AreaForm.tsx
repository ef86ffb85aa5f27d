// A form over host configuration fields: edits stay in the form until saved; a save sends the
// edited areas through the host's settings commands and a failed save keeps the form as it was.
import { useState } from 'react';
import { fill, useSurfaceLocale, useSurfaceText } from '../text';
import { areasFromForm, editedDomains, fieldId, fieldText, readKey, type AreaField } from './areaFields';
import { ChoiceField, SwitchField } from './fields';
import { area } from './hostConfig';
import { SaveFeedback } from './SaveFeedback';
import type { SaveOutcome } from './saveOutcome';
import { settingsTexts } from './settings.i18n';
import type { SettingsDomain } from '../../host/vocabulary/settings';
import type { HostSettings } from './useHostSettings';

function initialForm(fields: readonly AreaField[], host: HostSettings): Record<string, string> {
  const form: Record<string, string> = {};
  for (const field of fields) form[fieldId(field)] = fieldText(field, readKey(area(host.config, field.domain), field.key));
  return form;
}

export function AreaForm({ fields, host, testId }: { fields: readonly AreaField[]; host: HostSettings; testId?: string }) {
  const t = useSurfaceText(settingsTexts);
  const locale = useSurfaceLocale();
  const [form, setForm] = useState(() => initialForm(fields, host));
  const [loadedAt, setLoadedAt] = useState(host.generation);
  const [dirty, setDirty] = useState(false);
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<SaveOutcome | null>(null);
  const [errors, setErrors] = useState<ReturnType<typeof areasFromForm>['errors']>({});
  // A new load from the host (another client saved) shows its values unless the user is mid-edit.
  if (loadedAt !== host.generation) {
    setLoadedAt(host.generation);
    if (!dirty) setForm(initialForm(fields, host));
  }

  const edit = (id: string, value: string) => {
    setForm((f) => ({ ...f, [id]: value }));
    setDirty(true);
  };

  const save = async () => {
    const { wanted, errors: found } = areasFromForm(fields, form, (domain) => area(host.config, domain));
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    // Only the areas the user edited are saved (see editedDomains).
    const edited = editedDomains(fields, form, initialForm(fields, host));
    setSaving(true);
    const result = await host.save(Object.fromEntries(Object.entries(wanted).filter(([domain]) => edited.has(domain as SettingsDomain))));
    setSaving(false);
    setOutcome(result);
    if (result.kind === 'saved' || result.kind === 'unchanged') setDirty(false);
  };

  const readOnly = host.viewOnly || saving;
  return (
    <form
      className="tavro-settings-form"
      data-testid={testId}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      {fields.map((field) => {
        const id = fieldId(field);
        const label = fill(field.label, locale);
        const hint = field.hint ? fill(field.hint, locale) : undefined;
        if (field.kind === 'bool') {
          return <SwitchField key={id} label={label} {...(hint ? { hint } : {})} testId={`field-${id}`} checked={form[id] === 'true'} disabled={readOnly} onChange={(on) => edit(id, String(on))} />;
        }
        if (field.kind === 'choice') {
          return (
            <ChoiceField
              key={id}
              label={label}
              {...(hint ? { hint } : {})}
              testId={`field-${id}`}
              value={form[id] ?? ''}
              disabled={readOnly}
              options={field.options.map((option) => ({ value: option.value, label: fill(option.label, locale) }))}
              onChange={(value) => edit(id, value)}
            />
          );
        }
        const error = errors[id];
        return (
          <div key={id} className="tavro-settings-field">
            <label htmlFor={`settings-${id}`}>{label}</label>
            {hint && <p className="tavro-settings-hint">{hint}</p>}
            {field.kind === 'list' || field.kind === 'longText' ? (
              <textarea id={`settings-${id}`} data-testid={`field-${id}`} rows={field.kind === 'longText' ? 6 : 4} value={form[id] ?? ''} disabled={readOnly} spellCheck={false} onChange={(e) => edit(id, e.currentTarget.value)} />
            ) : (
              <input
                id={`settings-${id}`}
                data-testid={`field-${id}`}
                inputMode={field.kind === 'int' ? 'numeric' : undefined}
                value={form[id] ?? ''}
                disabled={readOnly}
                aria-invalid={error ? true : undefined}
                spellCheck={false}
                onChange={(e) => edit(id, e.currentTarget.value)}
              />
            )}
            {error && (
              <p className="tavro-settings-field-error" role="alert">
                {fill(error.error, locale, error.params)}
              </p>
            )}
          </div>
        );
      })}
      <div className="tavro-settings-actions">
        <button type="submit" className="tavro-settings-primary" data-testid="settings-save" disabled={readOnly}>
          {saving ? t('save.saving') : t('save.button')}
        </button>
        <SaveFeedback outcome={outcome} onReload={() => { setDirty(false); host.reload(); }} />
      </div>
    </form>
  );
}
