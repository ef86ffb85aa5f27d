// The theme library of the appearance tab: the host's installed themes (the built-in one with its
// paper and ink faces), choosing the active theme, installing one from a local folder, and the
// light and dark palettes the page paints with.
import { useCallback, useEffect, useState } from 'react';
import type { HostClient } from '../../host/client';
import { defaultColors, type Mode } from '../frame/theme';
import type { DisplayPreferences, StoredThemeColors } from '../frame/preferences';
import { useSurfaceText } from '../text';
import { SettingsCardFrame, TextField } from './fields';
import { isRecord } from './hostConfig';
import { settingsTexts } from './settings.i18n';

interface ThemeEntry {
  id: string;
  name: string;
  builtIn: boolean;
}

export interface ThemeLibraryProps {
  client: HostClient | null;
  prefs: DisplayPreferences;
  onPreference<K extends keyof DisplayPreferences>(key: K, value: DisplayPreferences[K]): void;
}

/** The folder's last name: the id a theme installed from it gets. */
export function themeIdFromFolder(path: string): string {
  return path.trim().replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? '';
}

export function ThemeLibrary({ client, prefs, onPreference }: ThemeLibraryProps) {
  const t = useSurfaceText(settingsTexts);
  const [themes, setThemes] = useState<ThemeEntry[] | null>(null);
  const [active, setActive] = useState<string | null>(null);
  const [folder, setFolder] = useState('');
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ tone: 'ok' | 'error'; text: string } | null>(null);
  const supported = client?.supportsCommand('theme/list') === true;

  const load = useCallback(async () => {
    if (!client || !supported) return;
    const response = await client.request({ type: 'theme/list' });
    if (!response.success || !isRecord(response.data)) {
      setThemes([]);
      setNote({ tone: 'error', text: response.error ?? 'theme/list failed' });
      return;
    }
    const list = Array.isArray(response.data.themes) ? response.data.themes.filter(isRecord) : [];
    setThemes(list.map((e) => ({ id: String(e.id ?? ''), name: String(e.name ?? e.id ?? ''), builtIn: e.builtIn === true })).filter((e) => e.id));
    setActive(typeof response.data.activeThemeId === 'string' ? response.data.activeThemeId : null);
  }, [client, supported]);

  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const request = async (command: { type: string } & Record<string, unknown>, done: string) => {
    if (!client) return;
    setBusy(true);
    const response = await client.request(command);
    setBusy(false);
    setNote(response.success ? { tone: 'ok', text: done } : { tone: 'error', text: response.error ?? `${command.type} failed` });
    if (response.success) await load();
  };

  const choose = (theme: ThemeEntry) => {
    onPreference('lastThemeId', theme.id);
    void request({ type: 'theme/set-active', themeId: theme.id }, t('themes.activated', { name: theme.name }));
  };

  const install = () => {
    const themeId = themeIdFromFolder(folder);
    if (!themeId) {
      setNote({ tone: 'error', text: t('themes.installEmpty') });
      return;
    }
    void request({ type: 'theme/install-local', path: folder.trim(), themeId }, t('themes.installed', { id: themeId }));
  };

  return (
    <>
      <SettingsCardFrame title={t('themes.title')} hint={t('themes.optional')} testId="settings-theme-library">
        {supported && themes === null && <p className="tavro-settings-hint">{t('themes.loading')}</p>}
        {themes && themes.length > 0 && (
          <ul className="tavro-theme-list">
            {themes.map((theme) => (
              <li key={theme.id} data-theme-id={theme.id} data-active={theme.id === active}>
                <span className="tavro-theme-name">
                  <strong>{theme.name}</strong>
                  <code>{theme.id}</code>
                  {theme.builtIn && theme.id === active ? (
                    <span className="tavro-settings-hint">
                      {t('appearance.paper')} · {t('appearance.ink')} — {t('appearance.faces')}
                    </span>
                  ) : (
                    !theme.builtIn && <span className="tavro-settings-hint">{t('themes.tokenOnly')}</span>
                  )}
                </span>
                <button type="button" disabled={busy || theme.id === active} onClick={() => choose(theme)}>
                  {theme.id === active ? t('themes.active') : t('themes.use')}
                </button>
              </li>
            ))}
          </ul>
        )}
        {supported && (
          <div className="tavro-theme-install">
            <TextField label={t('themes.installLabel')} value={folder} disabled={busy} placeholder="~/.tavro/themes/…" onChange={setFolder} />
            <button type="button" disabled={busy} onClick={install}>
              {t('themes.install')}
            </button>
          </div>
        )}
        {note && (
          <p className={`tavro-settings-feedback${note.tone === 'error' ? ' tavro-settings-feedback--error' : ''}`} role={note.tone === 'error' ? 'alert' : 'status'}>
            {note.text}
          </p>
        )}
      </SettingsCardFrame>
      <SettingsCardFrame title={t('palette.title')} hint={t('palette.hint')} testId="settings-palettes">
        <div className="tavro-palettes">
          <PaletteEditor mode="light" value={prefs.lightTheme} onChange={(v) => onPreference('lightTheme', v)} />
          <PaletteEditor mode="dark" value={prefs.darkTheme} onChange={(v) => onPreference('darkTheme', v)} />
        </div>
      </SettingsCardFrame>
    </>
  );
}

const COLOR_KEYS = ['background', 'foreground', 'accent'] as const;

function PaletteEditor({ mode, value, onChange }: { mode: Mode; value: StoredThemeColors | null; onChange(value: StoredThemeColors | null): void }) {
  const t = useSurfaceText(settingsTexts);
  const colors = value ?? defaultColors(mode);
  return (
    <fieldset className="tavro-palette" data-testid={`palette-${mode}`}>
      <legend>{t(mode === 'light' ? 'palette.light' : 'palette.dark')}</legend>
      <label className="tavro-settings-field">
        <span>{t('palette.preset')}</span>
        <select
          value={value && value.preset !== 'default' ? 'custom' : 'default'}
          onChange={(e) => onChange(e.currentTarget.value === 'default' ? null : { ...colors, preset: 'custom' })}
        >
          <option value="default">{t(mode === 'light' ? 'appearance.paper' : 'appearance.ink')}</option>
          <option value="custom">{t('palette.custom')}</option>
        </select>
      </label>
      {COLOR_KEYS.map((key) => (
        <label key={key} className="tavro-palette-color">
          <input type="color" value={colors[key].toLowerCase()} onChange={(e) => onChange({ ...colors, preset: 'custom', [key]: e.currentTarget.value.toUpperCase() })} />
          <span>{t(`palette.${key}`)}</span>
          <code>{colors[key]}</code>
        </label>
      ))}
    </fieldset>
  );
}
