// Small form controls shared by the settings pages: a labelled choice, a switch and a card frame.
import { useId, type ReactNode } from 'react';

export function SettingsCardFrame({ title, hint, children, testId, section }: { title: string; hint?: string; children: ReactNode; testId?: string; section?: string }) {
  return (
    <section className="tavro-settings-card" data-testid={testId} data-settings-section={section} tabIndex={section ? -1 : undefined}>
      <h3>{title}</h3>
      {hint && <p className="tavro-settings-hint">{hint}</p>}
      {children}
    </section>
  );
}

export function ChoiceField<T extends string>({
  label,
  hint,
  value,
  options,
  onChange,
  disabled,
  testId,
}: {
  label: string;
  hint?: string;
  value: T;
  options: readonly { value: T; label: string }[];
  onChange(value: T): void;
  disabled?: boolean;
  testId?: string;
}) {
  const id = useId();
  return (
    <div className="tavro-settings-field">
      <label htmlFor={id}>{label}</label>
      {hint && <p className="tavro-settings-hint">{hint}</p>}
      <select id={id} data-testid={testId} value={value} disabled={disabled} onChange={(e) => onChange(e.currentTarget.value as T)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}

export function SwitchField({ label, hint, checked, onChange, disabled, testId }: { label: string; hint?: string; checked: boolean; onChange(checked: boolean): void; disabled?: boolean; testId?: string }) {
  return (
    <label className="tavro-settings-switch">
      <input type="checkbox" role="switch" data-testid={testId} checked={checked} disabled={disabled} onChange={(e) => onChange(e.currentTarget.checked)} />
      <span>
        <span>{label}</span>
        {hint && <span className="tavro-settings-hint">{hint}</span>}
      </span>
    </label>
  );
}

export function TextField({
  label,
  hint,
  value,
  onChange,
  disabled,
  placeholder,
  type = 'text',
  testId,
  error,
}: {
  label: string;
  hint?: string;
  value: string;
  onChange(value: string): void;
  disabled?: boolean;
  placeholder?: string;
  type?: 'text' | 'password' | 'number' | 'url';
  testId?: string;
  error?: string | null;
}) {
  const id = useId();
  return (
    <div className="tavro-settings-field">
      <label htmlFor={id}>{label}</label>
      {hint && <p className="tavro-settings-hint">{hint}</p>}
      <input
        id={id}
        type={type}
        data-testid={testId}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        aria-invalid={error ? true : undefined}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => onChange(e.currentTarget.value)}
      />
      {error && (
        <p className="tavro-settings-field-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
