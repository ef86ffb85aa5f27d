import { describe, expect, it } from 'vitest';
import type { ChatMessage, ToolCall } from '../../../src/state/types';
import { onScrollEvent, type FollowState } from '../../../src/surfaces/conversation/followState';
import { estimateTurnHeight, groupTurns, growingTextRows, textRows, TurnHeightCache, visibleMessages, workFold } from '../../../src/surfaces/conversation/turns';
import { formatElapsed, modelDisplayName } from '../../../src/surfaces/runStatus/format';

function msg(id: string, role: 'user' | 'assistant', extra: Partial<ChatMessage> = {}): ChatMessage {
  return { id, role, text: '', thinking: '', tools: [], attachments: [], status: 'done', createdAt: '2026-01-01T00:00:00Z', ...extra };
}
function tool(id: string, status: ToolCall['status'] = 'done'): ToolCall {
  return { toolCallId: id, toolName: 'bash', status, output: '', outputRetainedBytes: 0, outputTruncated: false };
}

describe('turns', () => {
  it('groups by user message, keeps remembered ids and resolves collisions', () => {
    const messages = [msg('u1', 'user'), msg('a1', 'assistant', { text: 'x' }), msg('u2', 'user'), msg('a2', 'assistant', { turnSummary: { turnId: 'T' } })];
    const first = groupTurns(messages);
    expect(first.turns.map((t) => t.id)).toEqual(['turn-u1', 'T']);
    expect(first.turns[0]!.lastAssistantMessageId).toBe('a1');
    const dup = groupTurns([msg('x', 'user', { turnSummary: { turnId: 'T' } }), msg('y', 'user', { turnSummary: { turnId: 'T' } })]);
    expect(dup.turns.map((t) => t.id)).toEqual(['T', 'T~2']);
    const again = groupTurns([...messages, msg('a3', 'assistant')], first.turnIdByMessage);
    expect(again.turns.map((t) => t.id)).toEqual(['turn-u1', 'T']);
  });

  it('hides waiting queued turns and adds the pending assistant placeholder while streaming', () => {
    const queued = msg('q', 'user', { instructionDelivery: { kind: 'queued-turn', instructionId: 'i', status: 'pending', revision: 1 } });
    const shown = visibleMessages([msg('u', 'user'), queued], { streaming: true, conversation: true, now: 0 });
    expect(shown.map((m) => m.id)).toEqual(['u', 'pending-assistant-u']);
    expect(shown[1]!.status).toBe('streaming');
  });

  it.each([
    [45, true],
    [10, false],
  ])('a turn ending in work with %i tools and one failure folds: %s', (count, folds) => {
    const tools = Array.from({ length: count }, (_, i) => tool(`t${i}`, i === 0 ? 'error' : 'done'));
    const turn = groupTurns([msg('u', 'user'), msg('a1', 'assistant', { tools: tools.slice(0, 5), error: 'boom' }), msg('a2', 'assistant', { tools: tools.slice(5) })]).turns[0]!;
    expect(workFold(turn, {}, false) !== null).toBe(folds);
  });

  it('folds work before an answer, never while live', () => {
    const turn = groupTurns([msg('u', 'user'), msg('a1', 'assistant', { tools: [tool('t')] }), msg('a2', 'assistant', { text: 'answer' })]).turns[0]!;
    expect(workFold(turn, {}, false)?.messageIds).toEqual(['a1']);
    expect(workFold(turn, {}, true)).toBeNull();
  });

  it('estimates heights and rejects out-of-range cached values', () => {
    const turn = groupTurns([msg('u', 'user'), msg('a', 'assistant', { text: 'x'.repeat(200) })]).turns[0]!;
    expect(estimateTurnHeight(turn)).toBe(56 + 88 + 72 + 3 * 25);
    expect(estimateTurnHeight(undefined)).toBe(140);
    const cache = new TurnHeightCache();
    cache.set('s', 't', 10);
    expect(cache.get('s', 't')).toBeUndefined();
    cache.set('s', 't', 90_000);
    expect(cache.get('s', 't')).toBe(32_000);
  });
});

describe('following the tail', () => {
  const base: FollowState = { following: true, userDetached: false, lastTop: 1000, lastHeight: 2000 };
  it.each([
    ['a 5 px user scroll up detaches', { scrollTop: 995, scrollHeight: 2000, clientHeight: 1000 }, false, 'detach'],
    ['growth with a short position snaps back', { scrollTop: 1000, scrollHeight: 2300, clientHeight: 1000 }, true, 'snap'],
    ['programmatic move with growth stays', { scrollTop: 990, scrollHeight: 2300, clientHeight: 1000 }, true, 'snap'],
  ] as const)('%s', (_name, sample, programmatic, verdict) => {
    expect(onScrollEvent(base, sample, programmatic).verdict).toBe(verdict);
  });
});

describe('run status figures', () => {
  it.each([
    [59_000, '59s'],
    [60_000, '1m 00s'],
    [3_600_000, '1h 00m'],
  ])('%i ms reads %s', (ms, text) => expect(formatElapsed(ms)).toBe(text));

  it.each([
    ['anthropic/claude-sonnet-4-5-20250929', 'Sonnet 4.5'],
    ['gemini-2.5-pro-latest', 'Gemini 2.5 Pro'],
    ['gpt-4o-mini', 'GPT-4o mini'],
    ['deepseek-reasoner', 'DeepSeek R1'],
    ['claude-3-5-haiku-20241022-latest', 'Haiku 3.5'],
  ])('%s → %s', (id, name) => expect(modelDisplayName(id)).toBe(name));
});

describe('row count of a growing reply', () => {
  it('matches a full count at every step, also when another long text comes between', () => {
    const reply = Array.from({ length: 400 }, (_, i) => `${'word '.repeat(i % 37)}行${i}`).join('\n\n');
    const other = 'x'.repeat(5_000) + '\nshort';
    for (let end = 0; end <= reply.length; end += 97) {
      const text = reply.slice(0, end);
      expect(growingTextRows(text)).toBe(textRows(text));
      if (end % (97 * 50) === 0) expect(growingTextRows(other)).toBe(textRows(other));
    }
    expect(growingTextRows('edited\n' + reply)).toBe(textRows('edited\n' + reply));
  });
});
