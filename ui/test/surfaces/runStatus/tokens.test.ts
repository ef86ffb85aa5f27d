import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../../src/state/types';
import { estimateRunTokens, TokenCounter } from '../../../src/surfaces/runStatus/format';

function reply(id: string, text: string, thinking = ''): ChatMessage {
  return { id, role: 'assistant', text, thinking, tools: [], attachments: [], status: 'streaming', createdAt: '2026-01-01T00:00:00Z' };
}

/** Feeds `chunks` one by one and checks every step against a count from scratch. */
function streamed(chunks: string[], rewrite?: (text: string) => string): number {
  const counter = new TokenCounter();
  let text = '';
  let last = 0;
  for (const chunk of chunks) {
    text = rewrite ? rewrite(text + chunk) : text + chunk;
    const messages = [reply('u', 'earlier answer'), reply('a1', text, 'think')];
    last = counter.estimate(messages);
    expect(last).toBe(estimateRunTokens(messages));
  }
  return last;
}

describe('incremental token estimate', () => {
  it.each([
    ['ascii', ['Hello ', 'world, ', 'this is a reply.']],
    ['wide characters', ['漢字', 'かな', '한국어 text']],
    ['a surrogate pair split across chunks', ['emoji \ud83d', '\ude00 after', ' \ud83d\ude01']],
  ])('matches a full recount for %s', (_name, chunks) => {
    expect(streamed(chunks)).toBeGreaterThan(0);
  });

  it('recounts a reply whose text got shorter', () => {
    // Retention keeps only the tail of an oversized reply.
    streamed(['a'.repeat(400), 'b'.repeat(400), '漢'], (text) => (text.length > 600 ? text.slice(-300) : text));
  });

  it('counts a split surrogate pair as one character', () => {
    const counter = new TokenCounter();
    counter.estimate([reply('a1', '\ud83d')]);
    // Four emoji and four letters are two tokens; counting the halves of a pair apart gives three.
    const emoji = '\ud83d\ude00';
    counter.estimate([reply('a1', `${emoji}${emoji}${emoji}\ud83d`)]);
    expect(counter.estimate([reply('a1', emoji.repeat(4) + 'abcd')])).toBe(2);
  });
});
