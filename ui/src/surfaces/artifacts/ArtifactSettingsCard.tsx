import { useState } from 'react';
import type { HostClient } from '../../host/client';
import { saveSettings } from '../../host/vocabulary/settings';
import { useAppSelector, type AppStore } from '../../state/store';
import { useSurfaceText } from '../text';
import { artifactTexts } from './artifacts.i18n';
import { readArtifactSettings, type ArtifactSettings } from './settings';
import './artifacts.css';

export interface ArtifactSettingsCardProps {
  store: AppStore;
  client: HostClient | null;
}

type Toggle = { key: keyof typeof artifactTexts; get(s: ArtifactSettings): boolean; set(s: ArtifactSettings, on: boolean): ArtifactSettings };

const TOGGLES: Toggle[] = [
  { key: 'settings.enabled', get: (s) => s.enabled, set: (s, on) => ({ ...s, enabled: on }) },
  { key: 'settings.generalInline', get: (s) => s.scopes.general.inline, set: (s, on) => ({ ...s, scopes: { ...s.scopes, general: { ...s.scopes.general, inline: on } } }) },
  { key: 'settings.generalCanvas', get: (s) => s.scopes.general.canvas, set: (s, on) => ({ ...s, scopes: { ...s.scopes, general: { ...s.scopes.general, canvas: on } } }) },
  { key: 'settings.projectInline', get: (s) => s.scopes.project.inline, set: (s, on) => ({ ...s, scopes: { ...s.scopes, project: { ...s.scopes.project, inline: on } } }) },
  { key: 'settings.projectCanvas', get: (s) => s.scopes.project.canvas, set: (s, on) => ({ ...s, scopes: { ...s.scopes, project: { ...s.scopes.project, canvas: on } } }) },
  { key: 'settings.blockScripts', get: (s) => s.blockExternalScripts, set: (s, on) => ({ ...s, blockExternalScripts: on }) },
  { key: 'settings.blockResources', get: (s) => s.blockExternalResources, set: (s, on) => ({ ...s, blockExternalResources: on }) },
];

/** The artifact settings card: where artifacts show, what they may load, and their size limit. */
export function ArtifactSettingsCard({ store, client }: ArtifactSettingsCardProps) {
  const t = useSurfaceText(artifactTexts);
  const raw = useAppSelector((s) => s.hostConfig?.artifact, Object.is, store);
  const settings = readArtifactSettings(raw);
  const [error, setError] = useState<string | null>(null);
  const [maxBytes, setMaxBytes] = useState<string | null>(null);

  const save = async (next: ArtifactSettings) => {
    if (!client) return;
    setError(null);
    const result = await saveSettings(client, { artifact: { ...(raw && typeof raw === 'object' ? raw : {}), ...next } });
    if (result.status === 'failed') setError(t('settings.saveFailed', { error: result.error }));
  };

  const commitMaxBytes = () => {
    if (maxBytes === null) return;
    const n = Number(maxBytes);
    setMaxBytes(null);
    if (!Number.isSafeInteger(n) || n <= 0) {
      setError(t('settings.saveFailed', { error: maxBytes }));
      return;
    }
    if (n !== settings.maxBytes) void save({ ...settings, maxBytes: n });
  };

  return (
    <section className="tavro-artifact-settings" data-settings-section="artifacts" data-testid="artifact-settings">
      <h3>{t('settings.title')}</h3>
      {TOGGLES.map((toggle) => (
        <label key={toggle.key} className="tavro-artifact-setting">
          <input
            type="checkbox"
            checked={toggle.get(settings)}
            disabled={!client || (toggle.key !== 'settings.enabled' && !settings.enabled)}
            onChange={(e) => void save(toggle.set(settings, e.currentTarget.checked))}
          />{' '}
          {t(toggle.key)}
        </label>
      ))}
      <label className="tavro-artifact-setting">
        {t('settings.maxBytes')}{' '}
        <input
          type="number"
          min={1}
          value={maxBytes ?? String(settings.maxBytes)}
          disabled={!client}
          onChange={(e) => setMaxBytes(e.currentTarget.value)}
          onBlur={commitMaxBytes}
          onKeyDown={(e) => e.key === 'Enter' && commitMaxBytes()}
        />
      </label>
      {error && (
        <p className="tavro-artifact-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
