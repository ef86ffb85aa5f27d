// The cards features add to the settings pages. A feature plugs its card in with one entry here;
// the card gets the host client and the host configuration (with its save) as props.
import { useMemo } from 'react';
import type { HostClient } from '../host/client';
import { useAppSelector, type AppStore } from '../state/store';
import { ArtifactSettingsCard } from '../surfaces/artifacts/ArtifactSettingsCard';
import { EngineSettings } from '../surfaces/engineSettings/EngineSettings';
import { PetPanel } from '../surfaces/pet/PetPanel';
import { RemoteHostCard } from '../surfaces/remoteHost/RemoteHostCard';
import type { SettingsCard } from '../surfaces/settings/cards';

function RemoteHostSettings({ store, client }: { store: AppStore; client: HostClient | null }) {
  const hostReady = useAppSelector((s) => s.hostReady, Object.is, store);
  return <RemoteHostCard client={client} hostReady={hostReady} />;
}

export function useSettingsCards(store: AppStore): readonly SettingsCard[] {
  return useMemo(
    () => [
      { page: 'agent-backends', id: 'engines', Card: ({ client }) => <EngineSettings store={store} client={client} /> },
      { page: 'general', tab: 'companion', id: 'companion', Card: ({ client }) => <PetPanel client={client} /> },
      { page: 'general', id: 'remote-host', Card: ({ client }) => <RemoteHostSettings store={store} client={client} /> },
      { page: 'artifact', id: 'artifacts', Card: ({ client }) => <ArtifactSettingsCard store={store} client={client} /> },
    ],
    [store],
  );
}
