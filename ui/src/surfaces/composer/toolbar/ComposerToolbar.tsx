import './toolbar.css';
import { MantineContext, MantineProvider } from '@mantine/core';
import { useContext, type ReactNode } from 'react';
import type { HostClient } from '../../../host/client';
import { useAppSelector } from '../../../state/store';
import type { SurfaceText } from '../../text';
import type { composerTexts } from '../composer.i18n';
import type { SkillInfo } from '../composerMenus';
import { BranchSwitcher } from './BranchSwitcher';
import { ContextRing, readUsageReply, StatsLine } from './ContextRing';
import { ModelPicker } from './ModelPicker';
import { ModeSwitch } from './ModeSwitch';
import { PlusMenu, type ComposerSurface } from './PlusMenu';
import { RunModePicker } from './RunModePicker';
import { speechConfigured } from './toolbarLogic';
import { useHostData } from './useHostData';
import type { ToolbarSelection } from './useToolbarSelection';
import { VoiceInput } from './VoiceInput';

type Texts = SurfaceText<keyof typeof composerTexts>;

/** The popovers need Mantine's context; a composer mounted without the page's provider brings its own. */
function WithMantine({ children }: { children: ReactNode }) {
  return useContext(MantineContext) ? <>{children}</> : <MantineProvider>{children}</MantineProvider>;
}

export interface ComposerToolbarProps {
  t: Texts;
  client: HostClient | null;
  sessionId: string | null;
  conversation: boolean;
  selection: ToolbarSelection;
  agentMode: 'agent' | 'goal';
  goalEnabled: boolean;
  skills: SkillInfo[];
  mcpServers: string[];
  onAgentMode(mode: 'agent' | 'goal'): void;
  onAttach(kind: 'image' | 'file'): void;
  onSkill(skill: SkillInfo): void;
  onTranscript(text: string): void;
  onOpenSurface?(surface: ComposerSurface, page?: string): void;
  notify?(text: string): void;
}

/** The controls at the start of the composer's button row. */
export function ComposerToolbar(props: ComposerToolbarProps) {
  const { t, selection } = props;
  const noSession = !props.sessionId;
  return (
    <WithMantine>
      <PlusMenu
        t={t}
        client={props.client}
        sessionId={props.sessionId}
        skills={props.skills}
        mcpServers={props.mcpServers}
        disabled={noSession}
        onAttach={props.onAttach}
        onSkill={props.onSkill}
        onOpenSurface={props.onOpenSurface}
        notify={props.notify}
      />
      {!props.conversation && <ModeSwitch t={t} mode={props.agentMode} goalEnabled={props.goalEnabled} disabled={noSession} onChange={props.onAgentMode} />}
      <ModelPicker t={t} selection={selection} disabled={noSession} />
      {!props.conversation && <RunModePicker t={t} selection={selection} disabled={noSession} notify={props.notify} />}
      {speechConfigured(selection.config) && (
        <VoiceInput t={t} client={props.client} sessionId={props.sessionId} disabled={noSession} onTranscript={props.onTranscript} notify={props.notify} />
      )}
    </WithMantine>
  );
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

const readGeneralWorkspace = (data: unknown): string | null => {
  const path = record(data).generalWorkspacePath;
  return typeof path === 'string' && path ? path : null;
};

export interface ComposerStatusRowProps {
  t: Texts;
  client: HostClient | null;
  sessionId: string | null;
  selection: ToolbarSelection;
  notify?(text: string): void;
}

/** Folder and branch, context ring and the stats line, under the composer's buttons. */
export function ComposerStatusRow({ t, client, sessionId, selection, notify }: ComposerStatusRowProps) {
  const projectPath = useAppSelector((s) => s.projectPath);
  const streaming = useAppSelector((s) => s.streaming);
  const sent = useAppSelector((s) => s.messages.length);
  const general = useHostData(client, projectPath ? null : { type: 'host/status' }, readGeneralWorkspace);
  const folder = projectPath ?? (general.status === 'ready' ? general.value : null);
  // Totals change when a run ends; reading them once per finished run is enough.
  const usage = useHostData(client, sessionId ? { type: 'usage/get-session', sessionId } : null, readUsageReply, streaming ? 'running' : sent, sessionId ?? undefined);
  if (!sessionId) return null;
  return (
    <WithMantine>
      <div className="tavro-composer-status" data-testid="composer-status">
        <BranchSwitcher t={t} client={client} folder={folder} refresh={streaming ? 'running' : sent} notify={notify} />
        <span className="tavro-composer-status-spacer" />
        <StatsLine t={t} usage={usage} />
        <ContextRing t={t} usage={usage} modelWindow={selection.model?.contextWindow} />
      </div>
    </WithMantine>
  );
}
