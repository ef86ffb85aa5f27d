// What the inline inspector shows of a child: the transcript loaded from the host merged with the
// child's live stream, so finished segments appear before the next load and the message being
// streamed is drawn live instead of from its stale loaded copy.
import type { ChatMessage, SubagentStream } from '../../state/types';

export interface InspectorMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  thinking: string;
  tools: ChatMessage['tools'];
  status: 'streaming' | 'done' | 'error';
}

const fromLoaded = (message: ChatMessage): InspectorMessage => ({
  id: message.id,
  role: message.role === 'user' ? 'user' : 'assistant',
  text: message.text,
  thinking: message.thinking,
  tools: message.tools,
  status: message.status === 'streaming' ? 'streaming' : message.status === 'error' ? 'error' : 'done',
});

export function inspectorMessages(loaded: readonly ChatMessage[], stream: SubagentStream | undefined): InspectorMessage[] {
  const live = stream?.current ?? null;
  const streaming = stream?.streaming === true && live !== null;
  const shown = loaded.filter((message) => !(streaming && message.id === live.id)).map(fromLoaded);
  const ids = new Set(loaded.map((message) => message.id));
  for (const segment of stream?.segments ?? []) {
    if (ids.has(segment.messageId)) continue;
    ids.add(segment.messageId);
    shown.push({ id: segment.messageId, role: 'assistant', text: segment.text, thinking: segment.thinking, tools: segment.tools, status: 'done' });
  }
  if (live && (streaming || ((live.text !== '' || live.thinking !== '' || live.tools.length > 0) && !ids.has(live.id)))) {
    shown.push({ ...fromLoaded(live), status: streaming ? 'streaming' : 'done' });
  }
  return shown;
}

/**
 * When the loaded transcript is out of date: every completed stream segment is a new message on
 * the host. A stream that is live but has completed nothing yet gives no reason to load again.
 */
export function reloadKey(stream: SubagentStream | undefined): string {
  // The segment list is capped, so its length alone stops moving on a long run.
  const segments = stream?.segments ?? [];
  return `${segments.length}:${segments.at(-1)?.messageId ?? ''}`;
}

/** Within this distance of the bottom the inspector keeps following new output. */
export const FOLLOW_SLACK_PX = 80;
