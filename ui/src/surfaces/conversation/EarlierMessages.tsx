// A long turn whose beginning lies before the loaded part of the transcript says how much is missing
// and loads it on request.
import { useState } from 'react';
import type { ChatMessage } from '../../state/types';
import { useSurfaceText } from '../text';
import { conversationTexts } from './conversation.i18n';
import type { TranscriptTurn } from './turns';

interface TurnStart {
  turnId?: unknown;
  userMessageId?: unknown;
  startIndex?: unknown;
  messageCount?: unknown;
}

function startOf(summary: unknown): { startIndex: number; end: number } | null {
  const record = (summary ?? null) as TurnStart | null;
  if (!record || typeof record.startIndex !== 'number' || !Number.isInteger(record.startIndex) || record.startIndex < 0) return null;
  const count = typeof record.messageCount === 'number' && record.messageCount > 0 ? record.messageCount : Infinity;
  return { startIndex: record.startIndex, end: record.startIndex + count };
}

/**
 * How many messages of the turn come before its first loaded message: the turn's start comes from
 * its own summary when that records one, else from the page's turn summaries (the one the first
 * message falls in). `firstIndex` is the first message's place in the whole transcript.
 */
export function earlierNotLoaded(turn: TranscriptTurn, firstIndex: number | null, pageSummaries?: readonly unknown[]): number {
  const first: ChatMessage | undefined = turn.items[0]?.message;
  if (!first) return 0;
  const index = typeof first.transcriptIndex === 'number' ? first.transcriptIndex : firstIndex;
  if (index === null || !Number.isInteger(index)) return 0;
  let start = startOf(turn.summary);
  if (!start && pageSummaries) {
    const byId = pageSummaries.find((summary) => {
      const record = summary as TurnStart | null;
      return Boolean(turn.summary && record && record.turnId === turn.summary.turnId);
    });
    start = startOf(byId);
    if (!start) {
      for (const summary of pageSummaries) {
        const span = startOf(summary);
        if (span && span.startIndex <= index && index < span.end && (!start || span.startIndex > start.startIndex)) start = span;
      }
    }
  }
  return start ? Math.max(0, index - start.startIndex) : 0;
}

/** "{n} earlier messages not loaded · Load", with its loading and failed states. */
export function EarlierMessagesButton({ count, onLoad }: { count: number; onLoad(): Promise<boolean> }) {
  const t = useSurfaceText(conversationTexts);
  const [state, setState] = useState<'idle' | 'loading' | 'failed'>('idle');
  const load = () => {
    if (state === 'loading') return;
    setState('loading');
    onLoad().then(
      (ok) => setState(ok ? 'idle' : 'failed'),
      () => setState('failed'),
    );
  };
  return (
    <button type="button" className="turn-earlier-messages" data-testid="turn-earlier-messages" data-state={state} disabled={state === 'loading'} onClick={load}>
      {state === 'loading' ? t('older.loading') : state === 'failed' ? t('older.failed') : t('older.notLoaded', { n: count })}
    </button>
  );
}
