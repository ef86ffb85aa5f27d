// The settings panel: a full page over the workspace with the navigation on the left and the open
// page on the right. Display preferences come from the frame; the host configuration is loaded
// here and handed to the pages and to the cards other features plug in.
import { ArrowLeft, Search } from 'lucide-react';
import { useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { HostClient } from '../../host/client';
import { fill, useSurfaceText, type SurfaceLocale } from '../text';
import type { DisplayPreferences } from '../frame/preferences';
import type { GeneralTab, SettingsCard } from './cards';
import { trapTab, useFocusContainment, useFocusReturn, useLostFocusKeys } from './focusTrap';
import { PAGE_ICONS } from './pageIcons';
import { SettingsPageBody } from './SettingsPageBody';
import { filterSettingsNav, resolveSettingsPage, settingsPageEntry, type SettingsPageId } from './pages';
import { settingsTexts } from './settings.i18n';
import { useHostSettings } from './useHostSettings';
import './settings.css';

export interface SettingsPanelProps {
  prefs: DisplayPreferences;
  onPreference<K extends keyof DisplayPreferences>(key: K, value: DisplayPreferences[K]): void;
  locale: SurfaceLocale;
  onLocaleChange(locale: SurfaceLocale): void;
  onBack(): void;
  /** The page id asked for (older ids included); null opens the general page. */
  page?: string | null;
  client: HostClient | null;
  cards?: readonly SettingsCard[];
}

const GENERAL_TAB_OF: Record<string, GeneralTab> = { appearance: 'appearance', animations: 'appearance', shortcuts: 'shortcuts', pets: 'companion' };

export function SettingsPanel({ prefs, onPreference, locale, onLocaleChange, onBack, page = null, client, cards = [] }: SettingsPanelProps) {
  const t = useSurfaceText(settingsTexts);
  const root = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState<SettingsPageId>(() => resolveSettingsPage(page));
  const [query, setQuery] = useState('');
  const host = useHostSettings(client);
  const nav = useMemo(() => filterSettingsNav(query, locale), [query, locale]);

  useFocusContainment(root);
  useFocusReturn(root, () => root.current?.querySelector<HTMLElement>('[aria-current="page"]') ?? null);
  useLostFocusKeys(root, onBack);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.defaultPrevented) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onBack();
      return;
    }
    if (root.current) trapTab(root.current, event);
  };

  const onNavKey = (event: KeyboardEvent<HTMLElement>) => {
    if (!['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(event.key)) return;
    const items = [...event.currentTarget.querySelectorAll<HTMLButtonElement>('[data-settings-page]')];
    if (items.length === 0) return;
    event.preventDefault();
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const next =
      event.key === 'Home' ? 0 : event.key === 'End' ? items.length - 1 : event.key === 'ArrowDown' ? (at + 1) % items.length : (at - 1 + items.length) % items.length;
    items[next]!.focus();
    setOpen(items[next]!.dataset.settingsPage as SettingsPageId);
  };

  const entry = settingsPageEntry(open);
  return (
    <div ref={root} className="tavro-settings" data-testid="settings-overlay" role="dialog" aria-modal="true" aria-label={t('panel.title')} onKeyDown={onKeyDown}>
      <aside className="tavro-settings-nav">
        <button type="button" className="tavro-settings-back" data-testid="settings-back" onClick={onBack}>
          <ArrowLeft size={14} aria-hidden /> {t('panel.back')}
        </button>
        <div className="tavro-settings-search">
          <Search size={13} aria-hidden />
          <input
            type="search"
            data-testid="settings-search"
            value={query}
            placeholder={t('panel.search')}
            aria-label={t('panel.search')}
            onChange={(e) => setQuery(e.currentTarget.value)}
          />
        </div>
        <nav aria-label={t('panel.nav')} onKeyDown={onNavKey}>
          {nav.length === 0 && <p className="tavro-settings-hint">{t('panel.noMatch')}</p>}
          {nav.map(({ group, pages }) => (
            <div key={group.id} className="tavro-settings-group">
              <h4>{fill(group.label, locale)}</h4>
              <ul>
                {pages.map((item) => {
                  const Icon = PAGE_ICONS[item.id];
                  return (
                    <li key={item.id}>
                      <button
                        type="button"
                        data-settings-page={item.id}
                        aria-current={item.id === open ? 'page' : undefined}
                        tabIndex={item.id === open ? 0 : -1}
                        onClick={() => setOpen(item.id)}
                      >
                        <Icon size={14} aria-hidden /> {fill(item.label, locale)}
                      </button>
                    </li>
                  );
                })}
              </ul>
            </div>
          ))}
        </nav>
      </aside>
      <main className="tavro-settings-page" data-testid="settings-page" data-page={open}>
        <header>
          <h2>{fill(entry.label, locale)}</h2>
          <p className="tavro-settings-root" data-testid="settings-root">
            {t('panel.root')}: <code>{host.root}</code>
          </p>
          {host.viewOnly && host.remote && (
            <div className="tavro-settings-banner" data-testid="settings-view-only" role="status">
              <strong>{t('panel.viewOnly')}</strong> {t('panel.viewOnlyHint')}
            </div>
          )}
        </header>
        {host.status === 'loading' && <p className="tavro-settings-hint" role="status">{t('panel.pageLoading')}</p>}
        {host.status === 'failed' && (
          <div className="tavro-settings-banner tavro-settings-banner--error" role="alert" data-testid="settings-load-error">
            <strong>{t('panel.pageFailed')}</strong> {t('panel.error')}: {host.error}
            <button type="button" onClick={host.reload}>
              {t('panel.retry')}
            </button>
          </div>
        )}
        {host.status === 'ready' && (
          <SettingsPageBody
            key={open}
            page={open}
            generalTab={page ? GENERAL_TAB_OF[page] : undefined}
            prefs={prefs}
            onPreference={onPreference}
            locale={locale}
            onLocaleChange={onLocaleChange}
            client={client}
            host={host}
            cards={cards}
            openPage={setOpen}
          />
        )}
      </main>
    </div>
  );
}
