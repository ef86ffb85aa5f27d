// The general tab: language, chat display, the agent locator animation, the remote host target
// and the host's capabilities.
import { useEffect, useState } from 'react';
import type { HostClient } from '../../host/client';
import { useSurfaceText, type SurfaceLocale } from '../text';
import type { DisplayPreferences, LocatorAnimation, ToolCallDensity, WorkDetails } from '../frame/preferences';
import { ChoiceField, SettingsCardFrame, SwitchField } from './fields';
import { isRecord } from './hostConfig';
import { settingsTexts } from './settings.i18n';

export interface BasicTabProps {
  prefs: DisplayPreferences;
  onPreference<K extends keyof DisplayPreferences>(key: K, value: DisplayPreferences[K]): void;
  locale: SurfaceLocale;
  onLocaleChange(locale: SurfaceLocale): void;
  client: HostClient | null;
  /** True when a remote host card is plugged in; the placeholder below then stays away. */
  remoteCardPlugged: boolean;
}

const LOCATORS: readonly LocatorAnimation[] = ['radial-bellow', 'asterisk-breath', 'breath-dot', 'none'];

export function BasicTab({ prefs, onPreference, locale, onLocaleChange, client, remoteCardPlugged }: BasicTabProps) {
  const t = useSurfaceText(settingsTexts);
  return (
    <>
      <SettingsCardFrame title={t('general.prefs')} testId="settings-general-prefs">
        <ChoiceField
          label={t('general.language')}
          testId="settings-locale"
          value={locale}
          options={[
            { value: 'zh-CN', label: '简体中文' },
            { value: 'en', label: 'English' },
          ]}
          onChange={(value) => onLocaleChange(value === 'en' ? 'en' : 'zh-CN')}
        />
        <h4>{t('general.chat')}</h4>
        <ChoiceField
          label={t('appearance.density')}
          value={prefs.toolCallDensity}
          options={(['compact', 'comfortable', 'detailed'] as const).map((value) => ({ value, label: t(`density.${value}`) }))}
          onChange={(value: ToolCallDensity) => onPreference('toolCallDensity', value)}
        />
        <ChoiceField
          label={t('appearance.workDetails')}
          value={prefs.workDetailsExpanded}
          options={(['auto', 'always', 'collapsed'] as const).map((value) => ({ value, label: t(`workDetails.${value}`) }))}
          onChange={(value: WorkDetails) => onPreference('workDetailsExpanded', value)}
        />
        <SwitchField label={t('appearance.verbose')} hint={t('appearance.verboseHint')} checked={prefs.verboseAgentChat} onChange={(on) => onPreference('verboseAgentChat', on)} />
        <ChoiceField
          label={t('general.locator')}
          hint={t('general.locatorHint')}
          testId="settings-locator"
          value={prefs.agentLocatorAnimation}
          options={LOCATORS.map((value) => ({ value, label: t(`locator.${value}`) }))}
          onChange={(value) => onPreference('agentLocatorAnimation', value)}
        />
      </SettingsCardFrame>
      {!remoteCardPlugged && <RemoteHostStatus client={client} />}
      <HostCapabilities client={client} locale={locale} />
    </>
  );
}

/** Which host this window talks to. Connecting to another host is done from the host choice screen. */
function RemoteHostStatus({ client }: { client: HostClient | null }) {
  const t = useSurfaceText(settingsTexts);
  const transport = client?.getTransport();
  const status = !client || !client.isReady() ? t('remote.statusNone') : transport === 'remote' ? t('remote.statusRemote') : t('remote.statusLocal');
  const target = client?.getRemoteTarget()?.endpoint;
  return (
    <SettingsCardFrame title={t('remote.title')} hint={t('remote.pending')} testId="settings-remote-host">
      <p className="tavro-settings-status" data-testid="settings-remote-status">
        {status}
        {target ? ` · ${target}` : ''}
      </p>
    </SettingsCardFrame>
  );
}

function HostCapabilities({ client, locale }: { client: HostClient | null; locale: SurfaceLocale }) {
  const t = useSurfaceText(settingsTexts);
  const [capabilities, setCapabilities] = useState<[string, unknown][] | null>(null);
  useEffect(() => {
    if (!client) return;
    let live = true;
    void client.request({ type: 'host/status' }).then((response) => {
      if (!live) return;
      const caps = response.success && isRecord(response.data) && isRecord(response.data.capabilities) ? response.data.capabilities : {};
      setCapabilities(Object.entries(caps).sort(([a], [b]) => a.localeCompare(b, locale)));
    });
    return () => {
      live = false;
    };
  }, [client, locale]);
  return (
    <details className="tavro-settings-card tavro-settings-capabilities" data-testid="settings-capabilities">
      <summary>{t('caps.title')}</summary>
      {capabilities && capabilities.length === 0 && <p className="tavro-settings-hint">{t('caps.none')}</p>}
      <ul>
        {capabilities?.map(([name, value]) => {
          const available = value !== false && value !== null && value !== undefined && value !== 0;
          const note = typeof value === 'boolean' ? t(available ? 'caps.available' : 'caps.unavailable') : Array.isArray(value) ? `${value.length}` : String(value);
          return (
            <li key={name} data-available={available}>
              <span aria-hidden>{available ? '●' : '○'}</span> <code>{name}</code> <span className="tavro-settings-hint">{note}</span>
            </li>
          );
        })}
      </ul>
    </details>
  );
}
