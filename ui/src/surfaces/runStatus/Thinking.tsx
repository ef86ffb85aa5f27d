import { useEffect, useReducer, useState } from 'react';
import type { ChatMessage } from '../../state/types';
import { activityEntry } from '../messages/activityCatalog';
import { fill, useSurfaceLocale, useSurfaceText } from '../text';
import { formatElapsed } from './format';
import { runStatusTexts } from './runStatus.i18n';

export type ThinkingChoice = 'user-open' | 'user-closed';

/**
 * The user's open/closed choice per message id, for the page's lifetime (the virtual list unmounts
 * turns while scrolling). A message without a choice is automatic: open while its thinking streams.
 */
const choices = new Map<string, ThinkingChoice>();
const CHOICES_KEPT = 2_000;

export function thinkingChoice(messageId: string): ThinkingChoice | null {
  return choices.get(messageId) ?? null;
}

export function setThinkingChoice(messageId: string, choice: ThinkingChoice): void {
  choices.delete(messageId);
  choices.set(messageId, choice);
  while (choices.size > CHOICES_KEPT) choices.delete(choices.keys().next().value!);
}

/** Whether the thinking of a message is still arriving: the message streams and its thinking has not ended. */
export function thinkingLive(message: Pick<ChatMessage, 'status' | 'thinkingEndedAt'>): boolean {
  return message.status === 'streaming' && !message.thinkingEndedAt;
}

export function thinkingOpen(live: boolean, choice: ThinkingChoice | null): boolean {
  if (choice) return choice === 'user-open';
  return live;
}

/** How long the model thought, from its thinking timestamps; null when they are not both known. */
export function thoughtDuration(message: Pick<ChatMessage, 'thinkingStartedAt' | 'thinkingEndedAt'>): number | null {
  const { thinkingStartedAt: start, thinkingEndedAt: end } = message;
  if (typeof start !== 'number' || typeof end !== 'number' || end < start) return null;
  return end - start;
}

function useTicking(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

/** The disclosure row of an assistant message's thinking: "Thinking" with a live timer, then "Thoughts". */
export function ThinkingRow({ message }: { message: ChatMessage }) {
  const t = useSurfaceText(runStatusTexts);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const live = thinkingLive(message);
  const now = useTicking(live && typeof message.thinkingStartedAt === 'number');
  const open = thinkingOpen(live, thinkingChoice(message.id));
  const duration = live
    ? typeof message.thinkingStartedAt === 'number'
      ? Math.max(0, now - message.thinkingStartedAt)
      : null
    : thoughtDuration(message);
  return (
    <div className="tavro-thinking-row" data-testid="thinking-row" data-live={live ? 'true' : 'false'} data-activity-id="thinking" data-activity-animation={live ? 'asterisk-breath' : 'none'}>
      <button
        type="button"
        className="tavro-thinking-toggle"
        aria-expanded={open}
        onClick={() => {
          setThinkingChoice(message.id, open ? 'user-closed' : 'user-open');
          redraw();
        }}
      >
        <span className="tavro-thinking-label">{live ? t('thinking.live') : t('thinking.done')}</span>
        {duration !== null && <span className="tavro-thinking-time">{formatElapsed(duration)}</span>}
      </button>
      {open && <pre className="tavro-thinking-body">{message.thinking}</pre>}
    </div>
  );
}

/** While a streaming message has neither text nor tools, the tool call the model is writing. */
export function ToolComposeRow({ message }: { message: ChatMessage }) {
  const t = useSurfaceText(runStatusTexts);
  const locale = useSurfaceLocale();
  const progress = message.toolArgsProgress;
  if (message.status !== 'streaming' || message.text || message.tools.length > 0 || !progress) return null;
  const entry = activityEntry('tool.compose');
  return (
    <div className="tavro-tool-compose" data-testid="tool-compose-row" data-activity-id={entry.id} data-activity-animation={entry.animation} role="status">
      <span className="tavro-tool-compose-label">{fill(entry.label, locale)}</span>
      {progress.toolName && <code>{progress.toolName}</code>}
      <span className="tavro-tool-compose-count">{t('compose.chars', { n: progress.argumentCharCount })}</span>
    </div>
  );
}
