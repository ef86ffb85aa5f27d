// The content of one settings page: the cards features plug into it, then its own forms.
import type { HostClient } from '../../host/client';
import { fill, useSurfaceLocale, type SurfaceLocale } from '../text';
import type { DisplayPreferences } from '../frame/preferences';
import { AreaForm } from './AreaForm';
import { cardsFor, type GeneralTab, type SettingsCard } from './cards';
import { SettingsCardFrame } from './fields';
import { GeneralPage } from './GeneralPage';
import { PAGE_FORMS } from './pageForms';
import type { SettingsPageId } from './pages';
import type { HostSettings } from './useHostSettings';

export interface SettingsPageBodyProps {
  page: SettingsPageId;
  generalTab?: GeneralTab | undefined;
  prefs: DisplayPreferences;
  onPreference<K extends keyof DisplayPreferences>(key: K, value: DisplayPreferences[K]): void;
  locale: SurfaceLocale;
  onLocaleChange(locale: SurfaceLocale): void;
  client: HostClient | null;
  host: HostSettings;
  cards: readonly SettingsCard[];
  openPage(page: SettingsPageId): void;
}

export function SettingsPageBody(props: SettingsPageBodyProps) {
  const locale = useSurfaceLocale();
  if (props.page === 'general') {
    return (
      <GeneralPage
        prefs={props.prefs}
        onPreference={props.onPreference}
        locale={props.locale}
        onLocaleChange={props.onLocaleChange}
        client={props.client}
        host={props.host}
        cards={props.cards}
        openPage={props.openPage}
        {...(props.generalTab ? { initialTab: props.generalTab } : {})}
      />
    );
  }
  const forms = PAGE_FORMS[props.page] ?? [];
  const cards = cardsFor(props.cards, props.page);
  const render = (placement: 'before' | 'after') =>
    cards.filter((card) => (card.placement ?? 'before') === placement).map(({ id, Card }) => <Card key={id} client={props.client} host={props.host} openPage={props.openPage} />);
  return (
    <>
      {render('before')}
      {forms.map((form, index) => (
        <SettingsCardFrame key={index} title={fill(form.title, locale)}>
          <AreaForm fields={form.fields} host={props.host} testId={`settings-form-${props.page}-${index}`} />
        </SettingsCardFrame>
      ))}
      {render('after')}
    </>
  );
}
