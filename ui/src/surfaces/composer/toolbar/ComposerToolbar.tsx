import './toolbar.css';
import { MantineContext, MantineProvider } from '@mantine/core';
import { useContext, type ReactNode } from 'react';
import type { HostClient } from '../../../host/client';
import type { SurfaceText } from '../../text';
import type { composerTexts } from '../composer.i18n';
import type { SkillInfo } from '../composerMenus';
import { ModelPicker } from './ModelPicker';
import { ModeSwitch } from './ModeSwitch';
import { PlusMenu, type ComposerSurface } from './PlusMenu';
import { RunModePicker } from './RunModePicker';
import { speechConfigured } from './toolbarLogic';
import type { ToolbarSelection } from './useToolbarSelection';
import { VoiceInput } from './VoiceInput';

export type Texts = SurfaceText<keyof typeof composerTexts>;

/** The popovers need Mantine's context; a composer mounted without the page's provider brings its own. */
export function WithMantine({ children }: { children: ReactNode }) {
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
