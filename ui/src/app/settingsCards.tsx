// The cards features add to the settings pages. A feature plugs its card in with one entry here;
// the card gets the host client and the host configuration (with its save) as props.
import { useMemo } from 'react';
import type { HostClient } from '../host/client';
import { useAppSelector, type AppStore } from '../state/store';
import { OAuthPage } from '../surfaces/accounts/OAuthPage';
import { AgentWorkflowsLink } from '../surfaces/agentWorkflows/AgentWorkflowsLink';
import { PermissionRulesCard } from '../surfaces/agentWorkflows/PermissionRulesCard';
import { PromptTemplatesCard } from '../surfaces/agentWorkflows/PromptTemplatesCard';
import { ScheduledTasksCard } from '../surfaces/agentWorkflows/ScheduledTasksCard';
import { ArtifactSettingsCard } from '../surfaces/artifacts/ArtifactSettingsCard';
import { EngineSettings } from '../surfaces/engineSettings/EngineSettings';
import { KnowledgeBasesCard } from '../surfaces/knowledgeBases/KnowledgeBasesCard';
import { ModelsPage } from '../surfaces/modelSettings/ModelsPage';
import { NotificationSettings } from '../surfaces/notificationSettings/NotificationSettings';
import { PetPanel } from '../surfaces/pet/PetPanel';
import { ProjectPermissionsCard } from '../surfaces/projectPermissions/ProjectPermissionsCard';
import { RemoteHostCard } from '../surfaces/remoteHost/RemoteHostCard';
import { ArchivePage } from '../surfaces/sessionHousekeeping/ArchivePage';
import { ColdStoragePage } from '../surfaces/sessionHousekeeping/ColdStoragePage';
import type { SettingsCard } from '../surfaces/settings/cards';
import { UsagePage } from '../surfaces/usage/UsagePage';

function RemoteHostSettings({ store, client }: { store: AppStore; client: HostClient | null }) {
  const hostReady = useAppSelector((s) => s.hostReady, Object.is, store);
  return <RemoteHostCard client={client} hostReady={hostReady} />;
}

export function useSettingsCards(store: AppStore): readonly SettingsCard[] {
  return useMemo(
    () => [
      { page: 'agent-backends', id: 'engines', Card: ({ client }) => <EngineSettings store={store} client={client} /> },
      { page: 'general', tab: 'companion', id: 'companion', Card: ({ client }) => <PetPanel client={client} onActivePet={(pet) => store.dispatch({ type: 'pet/state', pet })} /> },
      { page: 'general', id: 'remote-host', Card: ({ client }) => <RemoteHostSettings store={store} client={client} /> },
      { page: 'agent', id: 'permission-rules', placement: 'after', Card: PermissionRulesCard },
      { page: 'agent', id: 'scheduled-tasks', placement: 'after', Card: ScheduledTasksCard },
      { page: 'agent', id: 'prompt-templates', placement: 'after', Card: PromptTemplatesCard },
      { page: 'hooks', id: 'agent-workflows-link', placement: 'after', Card: AgentWorkflowsLink },
      { page: 'permissions', id: 'agent-workflows-link', placement: 'after', Card: AgentWorkflowsLink },
      { page: 'artifact', id: 'artifacts', Card: ({ host }) => <ArtifactSettingsCard host={host} /> },
      { page: 'knowledge', id: 'knowledge-bases', Card: KnowledgeBasesCard },
      { page: 'models', id: 'providers', Card: ModelsPage },
      { page: 'notifications', id: 'notifications', Card: () => <NotificationSettings /> },
      { page: 'oauth', id: 'oauth', Card: OAuthPage },
      { page: 'permissions', id: 'project-permissions', placement: 'after', Card: ProjectPermissionsCard },
      { page: 'usage', id: 'usage', Card: UsagePage },
      { page: 'cold-storage', id: 'cold-storage', Card: ColdStoragePage },
      { page: 'archive', id: 'archive', Card: ArchivePage },
    ],
    [store],
  );
}
