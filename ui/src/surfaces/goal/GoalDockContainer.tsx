// The goal dock and chip of a composer, over the active session's transcript.
import { useMemo } from 'react';
import { useAppSelector } from '../../state/store';
import type { ChatMessage } from '../../state/types';
import { GoalDock } from './GoalDock';
import { goalTimeline, goalView, isGoalTool } from './goalModel';

/** Only what goal mode reads changes this slice: user prompts and goal tools, not streamed text. */
function goalSources(messages: readonly ChatMessage[]) {
  return messages.map((message) => ({
    id: message.id,
    role: message.role,
    text: message.role === 'user' ? message.text : '',
    createdAt: message.createdAt,
    agentMode: message.agentMode,
    tools: message.tools.filter(isGoalTool).map((tool) => ({ toolCallId: tool.toolCallId, toolName: tool.toolName, status: tool.status, output: tool.output, presentation: tool.presentation })),
  }));
}

const sameJson = <T,>(a: T, b: T) => JSON.stringify(a) === JSON.stringify(b);

export function GoalDockContainer({ goalMode, onStop, onExit }: { goalMode: boolean; onStop(): void; onExit(): void }) {
  const messages = useAppSelector((s) => (goalMode ? goalSources(s.messages) : []), sameJson);
  const streaming = useAppSelector((s) => s.streaming);
  const view = useMemo(() => goalView(messages, goalMode, streaming), [messages, goalMode, streaming]);
  const timeline = useMemo(() => goalTimeline(messages, view), [messages, view]);
  return <GoalDock view={view} timeline={timeline} running={streaming} onAbort={onStop} onExit={onExit} />;
}
