import { useState } from 'react';
import type { SettingsCardProps } from '../settings/cards';
import { SaveFeedback } from '../settings/SaveFeedback';
import type { SaveOutcome } from '../settings/saveOutcome';
import { useSurfaceText } from '../text';
import { artifactTexts } from './artifacts.i18n';
import { readArtifactSettings, type ArtifactSettings } from './settings';
import './artifacts.css';

export type ArtifactSettingsCardProps = Pick<SettingsCardProps, 'host'>;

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

/**
 * The artifact settings card: where artifacts show, what they may load, and their size limit.
 * Each change saves at once through the panel's host settings, with the panel's feedback line.
 */
export function ArtifactSettingsCard({ host }: ArtifactSettingsCardProps) {
  const t = useSurfaceText(artifactTexts);
  const raw = host.config.artifact;
  const settings = readArtifactSettings(raw);
  const [invalid, setInvalid] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<SaveOutcome | null>(null);
  const [maxBytes, setMaxBytes] = useState<string | null>(null);
  const locked = host.viewOnly || host.status !== 'ready';

  const save = async (next: ArtifactSettings) => {
    setInvalid(null);
    setOutcome(await host.save({ artifact: { ...(raw && typeof raw === 'object' ? raw : {}), ...next } }));
  };

  const commitMaxBytes = () => {
    if (maxBytes === null) return;
    const trimmed = maxBytes.trim();
    const n = Number(trimmed);
    if (!/^\d+$/.test(trimmed) || !Number.isSafeInteger(n) || n <= 0) {
      // The field keeps what was typed, so it can be corrected; nothing is saved.
      setInvalid(t('settings.maxBytesInvalid'));
      return;
    }
    setMaxBytes(null);
    if (n !== settings.maxBytes) void save({ ...settings, maxBytes: n });
    else setInvalid(null);
  };

  return (
    <section className="tavro-settings-card" data-settings-section="artifacts" data-testid="artifact-settings">
      <h3>{t('settings.title')}</h3>
      {TOGGLES.map((toggle) => (
        <label key={toggle.key} className="tavro-settings-switch">
          <input
            type="checkbox"
            checked={toggle.get(settings)}
            disabled={locked || (toggle.key !== 'settings.enabled' && !settings.enabled)}
            onChange={(e) => void save(toggle.set(settings, e.currentTarget.checked))}
          />
          <span>{t(toggle.key)}</span>
        </label>
      ))}
      <label className="tavro-settings-field">
        <span>{t('settings.maxBytes')}</span>
        <input
          type="text"
          inputMode="numeric"
          data-testid="artifact-max-bytes"
          value={maxBytes ?? String(settings.maxBytes)}
          disabled={locked}
          aria-invalid={invalid ? true : undefined}
          onChange={(e) => setMaxBytes(e.currentTarget.value)}
          onBlur={commitMaxBytes}
          onKeyDown={(e) => e.key === 'Enter' && commitMaxBytes()}
        />
        {invalid && (
          <span className="tavro-settings-field-error" role="alert">
            {invalid}
          </span>
        )}
      </label>
      <SaveFeedback outcome={outcome} onReload={host.reload} />
    </section>
  );
}
