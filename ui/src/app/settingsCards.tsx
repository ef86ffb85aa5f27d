// The cards features add to the settings pages. A feature plugs its card in with one entry here;
// the card gets the host client and the host configuration (with its save) as props.
import { useMemo } from 'react';
import type { HostClient } from '../host/client';
import type { AppStore } from '../state/store';
import type { SettingsCard } from '../surfaces/settings/cards';
import { lazySurface } from '../surfaces/lazySurface';

// Each card comes with the settings page that shows it, not with the first screen.
const OAuthPage = lazySurface(() => import('../surfaces/accounts/OAuthPage'), 'OAuthPage');
const ArtifactSettingsCard = lazySurface(() => import('../surfaces/artifacts/ArtifactSettingsCard'), 'ArtifactSettingsCard');
const EngineSettings = lazySurface(() => import('../surfaces/engineSettings/EngineSettings'), 'EngineSettings');
const AgentWorkflowsLink = lazySurface(() => import('../surfaces/agentWorkflows/AgentWorkflowsLink'), 'AgentWorkflowsLink');
const PermissionRulesCard = lazySurface(() => import('../surfaces/agentWorkflows/PermissionRulesCard'), 'PermissionRulesCard');
const PromptTemplatesCard = lazySurface(() => import('../surfaces/agentWorkflows/PromptTemplatesCard'), 'PromptTemplatesCard');
const ScheduledTasksCard = lazySurface(() => import('../surfaces/agentWorkflows/ScheduledTasksCard'), 'ScheduledTasksCard');
const KnowledgeBasesCard = lazySurface(() => import('../surfaces/knowledgeBases/KnowledgeBasesCard'), 'KnowledgeBasesCard');
const ModelsPage = lazySurface(() => import('../surfaces/modelSettings/ModelsPage'), 'ModelsPage');
const NotificationSettings = lazySurface(() => import('../surfaces/notificationSettings/NotificationSettings'), 'NotificationSettings');
const PetPanel = lazySurface(() => import('../surfaces/pet/PetPanel'), 'PetPanel');
const ProjectPermissionsCard = lazySurface(() => import('../surfaces/projectPermissions/ProjectPermissionsCard'), 'ProjectPermissionsCard');
const RemoteHostCard = lazySurface(() => import('../surfaces/remoteHost/RemoteHostCard'), 'RemoteHostCard');
const ArchivePage = lazySurface(() => import('../surfaces/sessionHousekeeping/ArchivePage'), 'ArchivePage');
const ColdStoragePage = lazySurface(() => import('../surfaces/sessionHousekeeping/ColdStoragePage'), 'ColdStoragePage');
const WorktreeSettingsCard = lazySurface(() => import('../surfaces/subagents/WorktreeSettingsCard'), 'WorktreeSettingsCard');
const UsagePage = lazySurface(() => import('../surfaces/usage/UsagePage'), 'UsagePage');

// One component for the page's lifetime: a card made anew with each store would lose what it
// shows (the outcome of a test) when that test switches the page to a new client.
function RemoteHostSettings({ client }: { client: HostClient | null }) {
  return <RemoteHostCard client={client} />;
}

export function useSettingsCards(store: AppStore): readonly SettingsCard[] {
  return useMemo(
    () => [
      { page: 'agent-backends', id: 'engines', Card: ({ client }) => <EngineSettings store={store} client={client} /> },
      { page: 'general', tab: 'companion', id: 'companion', Card: ({ client }) => <PetPanel client={client} onActivePet={(pet) => store.dispatch({ type: 'pet/state', pet })} /> },
      { page: 'general', id: 'remote-host', Card: RemoteHostSettings },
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
      { page: 'subagents', id: 'worktree-cleanup', placement: 'after', Card: WorktreeSettingsCard },
      { page: 'usage', id: 'usage', Card: UsagePage },
      { page: 'cold-storage', id: 'cold-storage', Card: ColdStoragePage },
      { page: 'archive', id: 'archive', Card: ArchivePage },
    ],
    [store],
  );
}
