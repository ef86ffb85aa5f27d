// The general page: basic preferences, appearance, the shortcut table and the companion tab.
import { useState, type KeyboardEvent } from 'react';
import type { HostClient } from '../../host/client';
import { useSurfaceText, type SurfaceLocale } from '../text';
import type { DisplayPreferences } from '../frame/preferences';
import { AppearanceTab } from './AppearanceTab';
import { cardsFor, type GeneralTab, type SettingsCard } from './cards';
import type { SettingsPageId } from './pages';
import { BasicTab } from './BasicTab';
import { ShortcutsTab } from './ShortcutsTab';
import { settingsTexts } from './settings.i18n';
import type { HostSettings } from './useHostSettings';

export interface GeneralPageProps {
  prefs: DisplayPreferences;
  onPreference<K extends keyof DisplayPreferences>(key: K, value: DisplayPreferences[K]): void;
  locale: SurfaceLocale;
  onLocaleChange(locale: SurfaceLocale): void;
  client: HostClient | null;
  host: HostSettings;
  cards: readonly SettingsCard[];
  openPage(page: SettingsPageId): void;
  initialTab?: GeneralTab;
}

const TABS: readonly GeneralTab[] = ['general', 'appearance', 'shortcuts', 'companion'];

export function GeneralPage(props: GeneralPageProps) {
  const t = useSurfaceText(settingsTexts);
  const companionReady = props.client?.supportsCommand('pet/list') === true;
  const [tab, setTab] = useState<GeneralTab>(() => (props.initialTab === 'companion' && !companionReady ? 'general' : (props.initialTab ?? 'general')));
  const enabled = (id: GeneralTab) => id !== 'companion' || companionReady;

  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
    event.preventDefault();
    const open = TABS.filter(enabled);
    const next = open[(open.indexOf(tab) + (event.key === 'ArrowRight' ? 1 : open.length - 1)) % open.length]!;
    setTab(next);
    event.currentTarget.querySelector<HTMLElement>(`[data-tab="${next}"]`)?.focus();
  };

  const plugged = cardsFor(props.cards, 'general', tab).map(({ id, Card }) => <Card key={id} client={props.client} host={props.host} openPage={props.openPage} />);
  return (
    <div className="tavro-settings-general">
      <div className="tavro-settings-tabs" role="tablist" onKeyDown={onTabKey}>
        {TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-tab={id}
            aria-selected={tab === id}
            tabIndex={tab === id ? 0 : -1}
            disabled={!enabled(id)}
            onClick={() => setTab(id)}
          >
            {t(`tab.${id}`)}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="tavro-settings-tabpanel">
        {tab === 'general' && (
          <BasicTab
            prefs={props.prefs}
            onPreference={props.onPreference}
            locale={props.locale}
            onLocaleChange={props.onLocaleChange}
            client={props.client}
            remoteCardPlugged={props.cards.some((card) => card.id === 'remote-host')}
          />
        )}
        {tab === 'appearance' && <AppearanceTab client={props.client} prefs={props.prefs} onPreference={props.onPreference} />}
        {tab === 'shortcuts' && <ShortcutsTab />}
        {plugged}
      </div>
    </div>
  );
}
