// The cards features add to the settings pages. A feature plugs its card in with one entry here;
// the card gets the host client and the host configuration (with its save) as props.
import { useMemo } from 'react';
import type { AppStore } from '../state/store';
import { EngineSettings } from '../surfaces/engineSettings/EngineSettings';
import { PetPanel } from '../surfaces/pet/PetPanel';
import type { SettingsCard } from '../surfaces/settings/cards';

export function useSettingsCards(store: AppStore): readonly SettingsCard[] {
  return useMemo(
    () => [
      { page: 'agent-backends', id: 'engines', Card: ({ client }) => <EngineSettings store={store} client={client} /> },
      { page: 'general', tab: 'companion', id: 'companion', Card: ({ client }) => <PetPanel client={client} /> },
    ],
    [store],
  );
}
