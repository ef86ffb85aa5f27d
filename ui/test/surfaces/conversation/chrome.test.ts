import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../../src/state/types';
import { branchSlots } from '../../../src/surfaces/conversation/branchPoints';
import { DisclosureMemory } from '../../../src/surfaces/conversation/disclosure';
import { earlierNotLoaded } from '../../../src/surfaces/conversation/EarlierMessages';
import type { TranscriptTurn } from '../../../src/surfaces/conversation/turns';
import { lineageNodes } from '../../../src/surfaces/runStatus/AssistantChrome';

function message(id: string, extra: Partial<ChatMessage> = {}): ChatMessage {
  return { id, role: 'assistant', text: 'x', thinking: '', tools: [], attachments: [], status: 'done', createdAt: '2026-01-01T00:00:00Z', ...extra };
}

function turn(id: string, messages: ChatMessage[], summary: TranscriptTurn['summary'] = null): TranscriptTurn {
  return { id, items: messages.map((m, messageIndex) => ({ message: m, messageIndex })), lastAssistantMessageId: null, summary };
}

describe('work disclosure memory', () => {
  it('remembers a finished toggle per session, turn and set of run ids', () => {
    const memory = new DisclosureMemory();
    const done = turn('t1', [message('a', { runId: 'r2' }), message('b', { runId: 'r1' }), message('c', { runId: 'r2' })]);
    memory.write('s1', done, false, true);
    expect(memory.read('s1', done, false)).toBe(true);
    // Same runs in another order: the same set.
    expect(memory.read('s1', turn('t1', [message('x', { runId: 'r1' }), message('y', { runId: 'r2' })]), false)).toBe(true);
    expect(memory.read('s2', done, false)).toBeNull();
    // A retried turn (a new run) starts from the default again.
    expect(memory.read('s1', turn('t1', [message('a', { runId: 'r3' })]), false)).toBeNull();
  });

  it('keeps a live toggle while the fold is live and forgets it once the turn finishes', () => {
    const memory = new DisclosureMemory();
    const streaming = turn('t1', [message('a')]);
    memory.write('s', streaming, true, false);
    // The run id arrives while it streams: still the same live fold.
    const withRun = turn('t1', [message('a', { runId: 'r1' })]);
    expect(memory.read('s', withRun, true)).toBe(false);
    expect(memory.read('s', withRun, false)).toBeNull();
    expect(memory.read('s', withRun, true)).toBeNull();
  });
});

describe('earlier messages of a turn', () => {
  const pageSummaries = [
    { turnId: 'u1', startIndex: 0, messageCount: 10 },
    { turnId: 'u2', startIndex: 10, messageCount: 90 },
  ];
  it.each<[string, TranscriptTurn, number | null, number]>([
    ['first message inside a page turn', turn('t', [message('m40')]), 40, 30],
    ['first message at its turn start', turn('t', [message('m10', { role: 'user' })]), 10, 0],
    ['index carried by the message wins', turn('t', [message('m', { transcriptIndex: 15 })]), 60, 5],
    ['own summary with a start wins', turn('t', [message('m')], { turnId: 'u9', startIndex: 95 } as never), 99, 4],
    ['no index known', turn('t', [message('m')]), null, 0],
  ])('%s', (_name, subject, firstIndex, count) => expect(earlierNotLoaded(subject, firstIndex, pageSummaries)).toBe(count));
});

describe('branch slots and lineage', () => {
  it('places every sibling of a split of two or more', () => {
    const slots = branchSlots([
      { parentMessageId: 'p', branches: [{ messageId: 'u1' }, { messageId: 'u2' }, { messageId: 'u3' }] },
      { parentMessageId: 'q', branches: [{ messageId: 'lonely' }] },
      { parentMessageId: 'r', branches: 'broken' },
    ]);
    expect(slots.get('u2')).toEqual({ index: 1, siblings: ['u1', 'u2', 'u3'] });
    expect(slots.has('lonely')).toBe(false);
  });

  it('orders the session tree parents first and skips unreadable nodes', () => {
    const nodes = lineageNodes({
      nodes: [{ sessionId: 'child', parentSessionId: 'root', name: 'Fork' }, { sessionId: 'root', name: 'Root' }, { name: 'no id' }, { sessionId: 'loop', parentSessionId: 'loop' }],
    });
    expect(nodes.map((node) => node.sessionId)).toEqual(['root', 'loop', 'child']);
  });
});
