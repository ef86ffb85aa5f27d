import { useCallback, useMemo, useRef } from 'react';
import type { HostClient } from '../../host/client';
import type { StateRuntime } from '../../state/runtime';
import { AppStoreContext, useAppSelector } from '../../state/store';
import { Composer, type ComposerProps } from '../composer/Composer';
import type { ToolDensity } from '../messages/types';
import { shownPermissionPrompt } from '../../state/permissions';
import { StageHeader } from '../stageHeader/StageHeader';
import { MessageDisplayContext, type MessageDisplay } from '../messages/messageDisplay';
import { useLocalPathOpener } from '../messages/useLocalPathOpener';
import { openDocument, type DocumentRequestTool } from '../../state/documentRequests';
import { ArtifactContext } from '../artifacts/artifactContext';
import { useArtifactEnvironmentValue } from '../artifacts/useArtifactEnvironmentValue';
import type { ErrorPrimaryAction } from '../runStatus/format';
import { PlanSurfaceContext, type PlanSurface } from '../plans/planContext';
import { InspectorProvider } from '../subagents/inspectorSelection';
import { SubagentStopProvider } from '../subagents/SubagentStop';
import { lazySurface } from '../lazySurface';
import { EmptyStage, SessionEmptyState, type EmptyStageProps } from './EmptyStage';
import './conversation.css';

// The transcript (Markdown, tool cards, run status) is shown only once a session is open: it
// loads after the first paint, and until then an open session shows its empty viewport.
const ConversationView = lazySurface(() => import('./ConversationView'), 'ConversationView', {
  fallback: <div className="transcript-viewport" data-testid="transcript-loading" />,
  warm: true,
});
const PermissionBar = lazySurface(() => import('../runStatus/RunStatus'), 'PermissionBar', { warm: true });
// The plan tray and the background-activity pill show only in an open session's column.
const PlanTray = lazySurface(() => import('../plans/PlanTray'), 'PlanTray', { afterPaint: true });
const ActivityPill = lazySurface(() => import('../subagents/ActivityPill'), 'ActivityPill', { afterPaint: true });

export interface ConversationColumnProps {
  runtime: StateRuntime;
  client: HostClient | null;
  density?: ToolDensity;
  showThinking?: boolean;
  /** Long code lines wrap instead of scrolling sideways. */
  codeWrap?: boolean;
  workDetailsExpanded?: 'auto' | 'always' | 'collapsed';
  agentLocatorAnimation?: string;
  notify?(text: string): void;
  composerRef?: React.RefObject<HTMLTextAreaElement | null>;
  emptyState?: React.ReactNode;
  /** A plain conversation session: the composer drops the agent options. */
  conversation?: boolean;
  /** Opens the knowledge or cards surfaces, or a settings page, for the composer. */
  onOpenSurface?: ComposerProps['onOpenSurface'];
  /** The stage header's actions; without them the column has no header (a secondary pane). */
  header?: { onOpenWorkspace(): void; onNewSession(): void };
  /** Where the landing's "Configure →" and "All {n} →" lead. */
  onConfigureEngine?: EmptyStageProps['onConfigureEngine'];
  onShowAllSessions?: EmptyStageProps['onShowAll'];
  /** Artifacts show their code before their preview. */
  artifactCodeFirst?: boolean;
  /** Shows a right-panel view (the artifact canvas). */
  onShowCanvas?(): void;
  /** A secondary pane's column (see the composer's `secondary`). */
  secondary?: ComposerProps['secondary'];
  seedRefs?: ComposerProps['seedRefs'];
  /** Off in side chats: artifacts show as code (or on the canvas) instead of inside the transcript. */
  inlineArtifacts?: boolean;
}

function openDocumentPath(path: string, tool?: DocumentRequestTool): void {
  // What the reply itself recorded is shown when the file cannot be read (clearly labelled).
  openDocument({ path, tool, origin: tool ? 'tool' : 'transcript', transcriptFallback: true });
}

function ColumnBody(props: ConversationColumnProps) {
  const { runtime } = props;
  const sessionId = useAppSelector((s) => s.activeSessionId);
  const prompt = useAppSelector(shownPermissionPrompt);
  const moreCount = useAppSelector((s) => Math.max(0, s.permissionQueue.length - 1));
  const origin = useAppSelector((s) => {
    if (!prompt || prompt.sessionId === s.activeSessionId) return null;
    const child: Record<string, unknown> | undefined = s.subagentChildren[prompt.sessionId];
    return typeof child?.name === 'string' ? child.name : prompt.sessionId;
  });
  const projectPath = useAppSelector((s) => s.projectPath);
  const columnRef = useRef<HTMLDivElement>(null);
  const openPath = useLocalPathOpener(projectPath);
  const codeWrap = props.codeWrap ?? false;
  // Paths (chips in replies, local links, file pills on tool cards, plan files) open in the
  // preview panel; the file manager is the fallback where no preview is offered.
  const { client } = props;
  // The reader comes with the first picture a transcript shows, not with the first screen.
  const readMedia = useMemo(
    () => (client ? (session: string, assetId: string) => import('../../host/vocabulary/mediaRead').then((m) => m.readMediaAsset(client, client, session, assetId)) : undefined),
    [client],
  );
  const display = useMemo<MessageDisplay>(
    () => ({ codeWrap, projectPath, onOpenFile: openPath, onOpenDocument: openDocumentPath, sessionId, client, ...(readMedia ? { readMedia } : {}) }),
    [codeWrap, projectPath, openPath, sessionId, client, readMedia],
  );
  const artifactMedia = useMemo(
    () => (readMedia && sessionId ? async (assetId: string) => (await readMedia(sessionId, assetId))?.dataUrl ?? null : undefined),
    [readMedia, sessionId],
  );
  const inline = props.inlineArtifacts ?? true;
  const artifacts = useArtifactEnvironmentValue({
    codeFirst: props.artifactCodeFirst ?? false,
    inline,
    showCanvas: props.onShowCanvas,
    notify: props.notify,
    readMedia: artifactMedia,
  });
  const { onOpenSurface } = props;
  const onErrorAction = useCallback(
    (action: ErrorPrimaryAction) => {
      if (action === 'settings') onOpenSurface?.('settings', 'models');
      // The model picker lives in this column's composer toolbar.
      if (action === 'switch-model') columnRef.current?.querySelector<HTMLButtonElement>('[data-testid="composer-model"]')?.click();
    },
    [onOpenSurface],
  );
  return (
    <div ref={columnRef} className="tavro-conversation-column" data-testid="conversation-column">
      {props.header && <StageHeader store={runtime.store} onOpenWorkspace={props.header.onOpenWorkspace} onNewSession={props.header.onNewSession} />}
      {sessionId ? (
        <MessageDisplayContext.Provider value={display}>
          <ArtifactContext.Provider value={artifacts}>
            <ConversationView
              runtime={runtime}
              client={props.client}
              density={props.density}
              showThinking={props.showThinking}
              workDetailsExpanded={props.workDetailsExpanded}
              agentLocatorAnimation={props.agentLocatorAnimation}
              notify={props.notify}
              onErrorAction={onErrorAction}
              inlineArtifacts={inline}
              emptyState={<SessionEmptyState />}
            />
          </ArtifactContext.Provider>
        </MessageDisplayContext.Provider>
      ) : (
        (props.emptyState ?? <EmptyStage runtime={runtime} onConfigureEngine={props.onConfigureEngine} onShowAll={props.onShowAllSessions} />)
      )}
      {prompt && (
        <PermissionBar
          prompt={prompt}
          moreCount={moreCount}
          origin={origin ? { kind: 'subagent', name: origin } : null}
          projectPath={projectPath}
          onDecide={(id, decision, scope) => void runtime.lifecycle.resolvePermission(id, decision, scope)}
        />
      )}
      <PlanTray />
      <ActivityPill />
      <Composer
        runtime={runtime}
        client={props.client}
        notify={props.notify}
        inputRef={props.composerRef}
        conversation={props.conversation}
        onOpenSurface={props.onOpenSurface}
        secondary={props.secondary}
        seedRefs={props.seedRefs}
        inlineArtifacts={inline}
      />
    </div>
  );
}

/** Transcript, permission bar and composer of the active session, over the runtime's store. */
export function ConversationColumn(props: ConversationColumnProps) {
  const { runtime, client } = props;
  const conversation = props.conversation ?? false;
  const planSurface = useMemo<PlanSurface>(() => ({ runtime, client, conversation }), [runtime, client, conversation]);
  const decidePermission = useCallback(
    (requestId: string, decision: 'allow' | 'deny', scope?: 'once' | 'session' | 'project') => void runtime.lifecycle.resolvePermission(requestId, decision, scope),
    [runtime],
  );
  return (
    <AppStoreContext.Provider value={props.runtime.store}>
      <PlanSurfaceContext.Provider value={planSurface}>
        <SubagentStopProvider client={client}>
          <InspectorProvider client={client} decidePermission={decidePermission}>
            <ColumnBody {...props} />
          </InspectorProvider>
        </SubagentStopProvider>
      </PlanSurfaceContext.Provider>
    </AppStoreContext.Provider>
  );
}
