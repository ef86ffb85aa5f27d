// The cards features add to the settings pages. A feature plugs its card in with one entry here;
// the card gets the host client and the host configuration (with its save) as props.
import { useMemo } from 'react';
import type { HostClient } from '../host/client';
import type { AppStore } from '../state/store';
import { OAuthPage } from '../surfaces/accounts/OAuthPage';
import { ArtifactSettingsCard } from '../surfaces/artifacts/ArtifactSettingsCard';
import { EngineSettings } from '../surfaces/engineSettings/EngineSettings';
import { ModelsPage } from '../surfaces/modelSettings/ModelsPage';
import { NotificationSettings } from '../surfaces/notificationSettings/NotificationSettings';
import { PetPanel } from '../surfaces/pet/PetPanel';
import { RemoteHostCard } from '../surfaces/remoteHost/RemoteHostCard';
import { ArchivePage } from '../surfaces/sessionHousekeeping/ArchivePage';
import { ColdStoragePage } from '../surfaces/sessionHousekeeping/ColdStoragePage';
import type { SettingsCard } from '../surfaces/settings/cards';
import { UsagePage } from '../surfaces/usage/UsagePage';

// One component for the page's lifetime: a card made anew with each store would lose what it
// shows (the outcome of a test) when that test switches the page to a new client.
function RemoteHostSettings({ client }: { client: HostClient | null }) {
  return <RemoteHostCard client={client} />;
}

export function useSettingsCards(store: AppStore): readonly SettingsCard[] {
  return useMemo(
    () => [
      { page: 'agent-backends', id: 'engines', Card: ({ client }) => <EngineSettings store={store} client={client} /> },
      { page: 'general', tab: 'companion', id: 'companion', Card: ({ client }) => <PetPanel client={client} /> },
      { page: 'general', id: 'remote-host', Card: RemoteHostSettings },
      { page: 'artifact', id: 'artifacts', Card: ({ client }) => <ArtifactSettingsCard store={store} client={client} /> },
      { page: 'models', id: 'providers', Card: ModelsPage },
      { page: 'notifications', id: 'notifications', Card: () => <NotificationSettings /> },
      { page: 'oauth', id: 'oauth', Card: OAuthPage },
      { page: 'usage', id: 'usage', Card: UsagePage },
      { page: 'cold-storage', id: 'cold-storage', Card: ColdStoragePage },
      { page: 'archive', id: 'archive', Card: ArchivePage },
    ],
    [store],
  );
}
