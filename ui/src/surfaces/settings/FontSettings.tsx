import { useEffect, useRef, useState } from 'react';
import { useSurfaceText } from '../text';
import { addFontFile, FontFileError, listFonts, removeFont, type StoredFont } from '../frame/fontStore';
import type { CustomFonts } from '../frame/preferences';
import { settingsTexts } from './settings.i18n';

export interface FontSettingsProps {
  fonts: CustomFonts | null;
  onChange(fonts: CustomFonts | null): void;
}

const SLOTS = [
  ['sansFont', 'fonts.sans'],
  ['monoFont', 'fonts.mono'],
  ['serifFont', 'fonts.serif'],
] as const;

/** Adding font files and choosing the families the page uses for text, code and serif text. */
export function FontSettings({ fonts, onChange }: FontSettingsProps) {
  const t = useSurfaceText(settingsTexts);
  const [added, setAdded] = useState<StoredFont[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The browser's own file control speaks the browser's language, not the page's; a button of
  // ours opens it instead.
  const picker = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    void listFonts().then((list) => live && setAdded(list));
    return () => {
      live = false;
    };
  }, []);

  const families = [...new Set(added.map((f) => f.family))];
  const choose = (slot: keyof CustomFonts, family: string) => {
    const next: CustomFonts = { ...(fonts ?? {}) };
    if (family === 'default') delete next[slot];
    else next[slot] = family;
    onChange(Object.keys(next).length > 0 ? next : null);
  };

  return (
    <section className="tavro-settings-card tavro-font-settings" data-testid="font-settings">
      <h3>{t('fonts.title')}</h3>
      <div className="tavro-font-add">
        <span id="tavro-font-add-label">{t('fonts.add')}</span>
        <input
          ref={picker}
          type="file"
          className="tavro-visually-hidden"
          tabIndex={-1}
          aria-labelledby="tavro-font-add-label"
          data-testid="font-file"
          accept=".ttf,.otf,.woff,.woff2,font/ttf,font/otf,font/woff,font/woff2"
          disabled={busy}
          onChange={async (e) => {
            const input = e.currentTarget;
            const file = input.files?.[0];
            if (!file) return;
            setBusy(true);
            setError(null);
            try {
              await addFontFile(file);
              setAdded(await listFonts());
            } catch (failure) {
              setError(failure instanceof FontFileError ? failure.message : t('fonts.failed'));
            } finally {
              setBusy(false);
              input.value = '';
            }
          }}
        />
        <button type="button" disabled={busy} aria-describedby="tavro-font-add-label" onClick={() => picker.current?.click()}>
          {t('fonts.choose')}
        </button>
      </div>
      {error && (
        <p className="tavro-font-error" data-testid="font-error" role="alert">
          {error}
        </p>
      )}
      <ul className="tavro-font-list" data-testid="font-list">
        {added.map((font) => (
          <li key={font.id} data-font-id={font.id} data-font-family={font.family}>
            <span style={{ fontFamily: `"${font.family}"` }}>{font.family}</span>
            <span className="tavro-font-file">{font.fileName}</span>
            <button
              type="button"
              onClick={async () => {
                await removeFont(font.id);
                setAdded(await listFonts());
              }}
            >
              {t('fonts.remove')}
            </button>
          </li>
        ))}
      </ul>
      {SLOTS.map(([slot, label]) => (
        <label key={slot} className="tavro-settings-field">
          <span>{t(label)}</span>
          <select data-testid={`font-choice-${slot}`} value={fonts?.[slot] ?? 'default'} onChange={(e) => choose(slot, e.currentTarget.value)}>
            <option value="default">{t('fonts.default')}</option>
            {[...new Set([...families, ...(fonts?.[slot] ? [fonts[slot]] : [])])].map((family) => (
              <option key={family} value={family}>
                {family}
              </option>
            ))}
          </select>
        </label>
      ))}
      <button type="button" className="tavro-settings-secondary" disabled={!fonts} onClick={() => onChange(null)}>
        {t('fonts.reset')}
      </button>
    </section>
  );
}
