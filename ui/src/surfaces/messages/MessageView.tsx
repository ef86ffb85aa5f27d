import './messages.css';
import { memo, useState } from 'react';
import type { DocumentRequestTool } from '../../state/documentRequests';
import { RenderBoundary } from '../RenderBoundary';
import { useSurfaceText } from '../text';
import { Markdown, type ArtifactOptions } from './Markdown';
import { useMessageDisplay } from './messageDisplay';
import { messageTexts } from './messages.i18n';
import { isPlanTool } from '../plans/planModel';
import { SubagentCard } from '../subagents/SubagentCard';
import { isHiddenSubagentTool, isSubagentTool } from '../subagents/subagentModel';
import { readActivityRecord } from '../subagents/activityRecord';
import { SubagentActivityCard } from '../subagents/SubagentActivityCard';
import { groupTools } from './toolBatch';
import { GoalToolCard } from '../goal/GoalToolCard';
import { GeneratedMedia } from './GeneratedMedia';
import { mediaItems } from './mediaAttachments';
import { goalCard } from '../goal/goalModel';
import { ToolBatchCapsule } from './ToolBatchCapsule';
import { ToolCard, type HostRequest } from './ToolCard';
import type { ChatMessageLike, ToolDensity } from './types';

export interface MessageViewProps {
  message: ChatMessageLike;
  density?: ToolDensity;
  showThinking?: boolean;
  codeWrap?: boolean;
  projectPath?: string | null;
  artifactOptions?: ArtifactOptions;
  hostRequest?: HostRequest;
  onOpenDocument?(path: string, tool?: DocumentRequestTool): void;
  onOpenFile?(path: string): void;
  loadToolOutput?: (toolCallId: string) => Promise<string | null>;
}

/** One transcript entry, inside its own error boundary so a broken message never blanks the rest. */
export const MessageView = memo(function MessageView(props: MessageViewProps) {
  const { message } = props;
  return (
    <RenderBoundary surface="message" resetKey={`${message.id}:${message.status}:${message.text.length}:${message.tools?.length ?? 0}:${message.attachments?.length ?? 0}`}>
      <MessageBody {...props} />
    </RenderBoundary>
  );
});

function MessageBody(props: MessageViewProps) {
  const display = useMessageDisplay();
  const { message, density, showThinking = true, artifactOptions, hostRequest, loadToolOutput } = props;
  // Props win over what the transcript shares, so a message drawn elsewhere can open paths its own way.
  const codeWrap = props.codeWrap ?? display.codeWrap;
  const projectPath = props.projectPath ?? display.projectPath;
  const onOpenFile = props.onOpenFile ?? display.onOpenFile;
  const onOpenDocument = props.onOpenDocument ?? display.onOpenDocument;
  const t = useSurfaceText(messageTexts);
  const [thinkingOpen, setThinkingOpen] = useState(false);
  const streaming = message.status === 'streaming';
  const activity = message.role === 'assistant' ? readActivityRecord(message.subagentActivity) : null;
  if (message.role === 'user') {
    return (
      <div className="tavro-message role-user" data-message-id={message.id} data-role="user">
        <div className="tavro-user-bubble">{message.text}</div>
      </div>
    );
  }
  return (
    <div className={`tavro-message role-assistant status-${message.status}`} data-message-id={message.id} data-role="assistant">
      {showThinking && message.thinking && (
        <div className="tavro-thinking" data-activity-id="thinking" data-activity-animation={streaming && !message.text ? 'asterisk-breath' : 'none'}>
          <button type="button" className="tavro-thinking-toggle" aria-expanded={thinkingOpen} onClick={() => setThinkingOpen(!thinkingOpen)}>
            {t('thinking.label')}
          </button>
          {thinkingOpen && <div className="tavro-thinking-body">{message.thinking}</div>}
        </div>
      )}
      {activity && <SubagentActivityCard record={activity} />}
      {(message.tools ?? []).filter(isSubagentTool).map((tool) => (
        <RenderBoundary key={tool.toolCallId} surface="tool" resetKey={`${tool.toolCallId}:${tool.status}`}>
          <SubagentCard tool={tool} />
        </RenderBoundary>
      ))}
      {(message.tools ?? []).map((tool) => {
        const card = goalCard(tool);
        return card ? (
          <RenderBoundary key={tool.toolCallId} surface="tool" resetKey={`${tool.toolCallId}:${tool.status}`}>
            <GoalToolCard tool={tool} card={card} />
          </RenderBoundary>
        ) : null;
      })}
      {groupTools((message.tools ?? []).filter((tool) => !isPlanTool(tool) && !isSubagentTool(tool) && !isHiddenSubagentTool(tool) && !goalCard(tool))).map((group) =>
        group.kind === 'batch' ? (
          <ToolBatchCapsule
            key={group.id}
            tools={group.tools}
            density={density}
            projectPath={projectPath}
            hostRequest={hostRequest}
            onOpenFile={onOpenFile}
            onOpenDocument={onOpenDocument}
            loadOutput={loadToolOutput}
          />
        ) : (
          <RenderBoundary key={group.tool.toolCallId} surface="tool" resetKey={`${group.tool.toolCallId}:${group.tool.status}:${group.tool.output?.length ?? 0}`}>
            <ToolCard
              tool={group.tool}
              density={density}
              projectPath={projectPath}
              hostRequest={hostRequest}
              onOpenFile={onOpenFile}
              onOpenDocument={onOpenDocument}
              loadOutput={loadToolOutput}
            />
          </RenderBoundary>
        ),
      )}
      <GeneratedMedia items={mediaItems(message.attachments)} />
      {message.text && (
        <Markdown
          text={message.text}
          phase={streaming ? 'streaming' : 'completed'}
          showCaret={streaming}
          citations={message.searchEvidence?.citations}
          artifactOptions={artifactOptions}
          messageId={message.id}
          projectPath={projectPath}
          codeWrap={codeWrap}
          onOpenDocument={onOpenDocument}
          onOpenFile={onOpenFile}
        />
      )}
      {message.status === 'error' && message.error && <p className="tavro-message-error">{message.error}</p>}
    </div>
  );
}
