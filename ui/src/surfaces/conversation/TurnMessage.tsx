// One message of a turn with what is drawn around it: the user prompt's bubble and actions, the
// answer's header, thinking row and actions, and tool cards that fetch their output on demand.
import { memo, useMemo } from 'react';
import type { StateRuntime } from '../../state/runtime';
import type { ChatMessage } from '../../state/types';
import { MessageView } from '../messages/MessageView';
import type { ToolDensity } from '../messages/types';
import { RenderBoundary } from '../RenderBoundary';
import { AnswerActions, type LineageNode } from '../runStatus/AssistantChrome';
import { BranchSwitcher, UserMessage, type BranchSwitcherModel } from '../runStatus/MessageChrome';
import { ThinkingRow, ToolComposeRow } from '../runStatus/Thinking';
import { useBranchSlot } from './branchPoints';
import { toolOutputLoader, type ToolOutputMemo } from './toolOutput';
import type { TranscriptTurn } from './turns';

/** What every turn shares: the session, host helpers and the callbacks of the answer actions. */
export interface TurnChrome {
  sessionId: string | null;
  streaming: boolean;
  toolOutput: ToolOutputMemo | null;
  /** Id of the newest user prompt of the transcript. */
  lastPromptId: string | null;
  /** Id of the last turn: retrying its answer keeps the previous attempt. */
  lastTurnId: string | null;
  forkCount: number;
  fork(messageId: string): Promise<boolean>;
  lineage(): Promise<LineageNode[] | null>;
  openSession(sessionId: string): void;
}

export interface TurnMessageProps {
  message: ChatMessage;
  turn: TranscriptTurn;
  live: boolean;
  chrome: TurnChrome;
  runtime: StateRuntime;
  density?: ToolDensity;
  showThinking: boolean;
  notify?(text: string): void;
  onEditMessage?(message: ChatMessage): void;
}

export const TurnMessage = memo(function TurnMessage(props: TurnMessageProps) {
  const { message, turn, chrome, runtime } = props;
  const slot = useBranchSlot(message.id);
  const branch: BranchSwitcherModel | null = useMemo(
    () =>
      slot
        ? {
            index: slot.index,
            count: slot.siblings.length,
            disabled: chrome.streaming,
            go: (offset) => {
              const target = slot.siblings[slot.index + offset];
              if (target) void runtime.branching.switchBranch(target);
            },
          }
        : null,
    [slot, chrome.streaming, runtime],
  );
  const loadToolOutput = useMemo(() => toolOutputLoader(chrome.toolOutput, chrome.sessionId, message.id), [chrome.toolOutput, chrome.sessionId, message.id]);
  const firstUser = turn.items.find((item) => item.message.role === 'user')?.message;
  const finishedAnswer = !props.live && message.id === turn.lastAssistantMessageId && message.status !== 'streaming' && message.text.trim() !== '';
  return (
    <div className="tavro-turn-message" data-testid={`message-${message.role}`} data-message-id={message.id} data-status={message.status}>
      <RenderBoundary surface="message" resetKey={`${message.id}:${message.status}:${message.text.length}`}>
        {message.role === 'user' ? (
          <UserMessage
            message={message}
            runtime={runtime}
            lastPrompt={message.id === chrome.lastPromptId}
            streaming={chrome.streaming}
            branch={branch}
            notify={props.notify}
            onEdit={props.onEditMessage}
          />
        ) : (
          <>
            {props.showThinking && message.thinking && <ThinkingRow message={message} />}
            <ToolComposeRow message={message} />
            <MessageView message={message as never} density={props.density} showThinking={false} loadToolOutput={loadToolOutput} />
            {finishedAnswer && (
              <AnswerActions
                message={message}
                forkCount={chrome.forkCount}
                canRegenerate={Boolean(firstUser) && !chrome.streaming}
                activeSessionId={chrome.sessionId}
                notify={props.notify}
                onRegenerate={() => firstUser && void runtime.branching.retry(firstUser.id, turn.id === chrome.lastTurnId)}
                onFork={chrome.fork}
                loadLineage={chrome.lineage}
                onOpenSession={chrome.openSession}
              />
            )}
            {branch && (
              <div className="tavro-answer-branch">
                <BranchSwitcher branch={branch} />
              </div>
            )}
          </>
        )}
      </RenderBoundary>
    </div>
  );
});
