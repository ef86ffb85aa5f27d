import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../../src/state/types';
import { reuseTurns } from '../../../src/surfaces/conversation/turnMemo';
import { estimateTurnHeight, groupTurns } from '../../../src/surfaces/conversation/turns';

function msg(id: string, role: 'user' | 'assistant', text = ''): ChatMessage {
  return { id, role, text, thinking: '', tools: [], attachments: [], status: 'done', createdAt: '2026-01-01T00:00:00Z' };
}

function regroup(previous: ReturnType<typeof groupTurns>['turns'], messages: ChatMessage[]) {
  return reuseTurns(previous, groupTurns(messages).turns);
}

describe('turn reuse', () => {
  const messages = [msg('u1', 'user'), msg('a1', 'assistant', 'short'), msg('u2', 'user'), msg('a2', 'assistant', 'x')];

  it('keeps a turn object while its messages are the same objects, and drops it when one is replaced', () => {
    const first = regroup([], messages);
    const same = regroup(first, [...messages]);
    expect(same[0]).toBe(first[0]);
    expect(same[1]).toBe(first[1]);

    // A streamed delta replaces the message object: that turn is new, with an estimate of the new text.
    const grown = msg('a2', 'assistant', 'line\n'.repeat(40));
    const next = regroup(same, [...messages.slice(0, 3), grown]);
    expect(next[0]).toBe(first[0]);
    expect(next[1]).not.toBe(first[1]);
    expect(next[1]!.items[1]!.message).toBe(grown);
    expect(estimateTurnHeight(next[1])).toBeGreaterThan(estimateTurnHeight(first[1]));
  });

  it.each([
    ['a message joins the turn', [...messages, msg('a3', 'assistant', 'more')]],
    // Retention dropped the first turn: the second keeps its messages but not their places.
    ['the messages move in the list', messages.slice(2)],
  ])('drops the earlier object when %s', (_, changed) => {
    const first = regroup([], messages);
    const next = regroup(first, changed);
    expect(next.find((turn) => turn.id === 'turn-u2')).not.toBe(first[1]);
  });
});
