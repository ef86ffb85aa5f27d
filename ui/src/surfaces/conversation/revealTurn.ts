// Where the transcript finds a run's turn when something outside it (the review tab) asks to show
// that turn's change card.
import type { ChatMessage } from '../../state/types';
import type { TranscriptTurn } from './turns';

/** Room kept between the revealed turn's end and the viewport's edge. */
export const REVEAL_MARGIN_PX = 24;

/** The index of the turn one of whose messages belongs to the run, or -1. */
export function turnIndexOfRun(turns: readonly TranscriptTurn[], runId: string): number {
  return turns.findIndex((turn) => turn.items.some((item) => item.message.runId === runId));
}

/** Whether the held transcript has any message of the run. */
export function holdsRun(messages: readonly ChatMessage[], runId: string): boolean {
  return messages.some((message) => message.runId === runId);
}

/**
 * The scroll position that shows a turn laid out at `offset` with `height`: its change cards sit at
 * its end, so a turn taller than the viewport shows its end; a shorter one is shown whole from
 * its top.
 */
export function revealScrollTop(offset: number, height: number, viewport: number): number {
  const showTop = offset - REVEAL_MARGIN_PX;
  const showEnd = offset + height - viewport + REVEAL_MARGIN_PX;
  return Math.max(0, Math.round(Math.max(showTop, showEnd)));
}
