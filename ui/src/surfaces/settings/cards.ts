// The plug-in point of the settings panel: a feature adds a card to a page by adding one entry
// to the list the assembly passes in. The card gets the host client and the host configuration
// with its save function, so it saves through the same queue, revisions and feedback as the pages.
import type { ComponentType } from 'react';
import type { HostClient } from '../../host/client';
import type { SettingsPageId } from './pages';
import type { HostSettings } from './useHostSettings';

/** Tabs of the general page; a card on that page names the tab it belongs to. */
export type GeneralTab = 'general' | 'appearance' | 'shortcuts' | 'companion';

export interface SettingsCardProps {
  client: HostClient | null;
  host: HostSettings;
  /** Opens another page of the panel, such as the hidden one a card links to. */
  openPage(page: SettingsPageId): void;
}

export interface SettingsCard {
  page: SettingsPageId;
  /** Unique among the cards; a card with the id "remote-host" replaces the general page's placeholder. */
  id: string;
  /** On the general page, the tab the card shows in (default "general"). */
  tab?: GeneralTab;
  /** Where the card stands among the page's own forms: before them (default) or after them. */
  placement?: 'before' | 'after';
  Card: ComponentType<SettingsCardProps>;
}

export function cardsFor(cards: readonly SettingsCard[], page: SettingsPageId, tab?: GeneralTab): SettingsCard[] {
  return cards.filter((card) => card.page === page && (page !== 'general' || (card.tab ?? 'general') === tab));
}
