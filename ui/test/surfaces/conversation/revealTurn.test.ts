import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../../src/state/types';
import { holdsRun, REVEAL_MARGIN_PX, revealScrollTop, turnIndexOfRun } from '../../../src/surfaces/conversation/revealTurn';
import { groupTurns } from '../../../src/surfaces/conversation/turns';

function msg(id: string, role: 'user' | 'assistant', runId?: string): ChatMessage {
  return { id, role, text: id, thinking: '', tools: [], attachments: [], status: 'done', createdAt: '2026-01-01T00:00:00Z', ...(runId ? { runId } : {}) };
}

describe('finding a run for a reveal', () => {
  const messages = [msg('u1', 'user', 'r1'), msg('a1', 'assistant', 'r1'), msg('u2', 'user'), msg('a2', 'assistant', 'r2'), msg('a3', 'assistant', 'r3')];
  const turns = groupTurns(messages).turns;

  it.each([
    ['r1', 0],
    // A turn with several runs (a steer, a continue) is found by any of them.
    ['r3', 1],
    ['r-gone', -1],
  ])('run %s is in turn %i', (runId, index) => {
    expect(turnIndexOfRun(turns, runId)).toBe(index);
    expect(holdsRun(messages, runId)).toBe(index >= 0);
  });
});

describe('the scroll position that shows a turn', () => {
  it.each([
    // A turn shorter than the view is shown from its top, its end (and cards) inside the view.
    { offset: 5000, height: 300, viewport: 800, top: 5000 - REVEAL_MARGIN_PX },
    // A turn taller than the view shows its end, where the change cards are.
    { offset: 5000, height: 3000, viewport: 800, top: 5000 + 3000 - 800 + REVEAL_MARGIN_PX },
    // The first turn never asks for a negative position.
    { offset: 0, height: 200, viewport: 800, top: 0 },
  ])('offset $offset, height $height → $top', ({ offset, height, viewport, top }) => {
    expect(revealScrollTop(offset, height, viewport)).toBe(top);
  });
});
