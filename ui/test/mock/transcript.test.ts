// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fnv1a32 } from '../../src/host/mock/util';
import { makeHarness } from './harness';

type Page = {
  status: string;
  messages: { id: string; text: string }[];
  page: {
    revision: string;
    totalCount: number;
    startIndex: number;
    endIndex: number;
    messageBytes: number;
    olderCursor?: string;
    truncatedMessageIds?: string[];
    turnSummaries: unknown[];
  };
};

async function sessionWithTurns(h: ReturnType<typeof makeHarness>, turns: number) {
  const sessionId = await h.createSession('paging');
  for (let i = 0; i < turns; i++) await h.promptAndFinish(sessionId, `question ${i}`);
  return sessionId;
}

describe('transcript pages', () => {
  it('hashes with 32-bit FNV-1a over UTF-8', () => {
    expect(fnv1a32('')).toBe('811c9dc5');
    expect(fnv1a32('a')).toBe('e40c292c');
    expect(fnv1a32('foobar')).toBe('bf9cf968');
    expect(fnv1a32('é')).not.toBe(fnv1a32('e'));
  });

  it.each([
    [0, 262144],
    [51, 262144],
    [1.5, 262144],
    [50, 16383],
    [50, 524289],
  ])('rejects limit %s with %s bytes', async (limit, maximumBytes) => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    expect(await h.send('session/transcript-page', { query: { sessionId, limit, maximumBytes } })).toMatchObject({
      success: false,
      error: 'Mock transcript page limits are invalid',
    });
  });

  it('walks back with cursors until the first message', async () => {
    const h = makeHarness();
    const sessionId = await sessionWithTurns(h, 60);
    const query = { sessionId, limit: 50, maximumBytes: 262144 };
    const seen: string[] = [];
    let cursor: string | undefined;
    const ranges: [number, number][] = [];
    do {
      const answer: Page = await h.call('session/transcript-page', { query: cursor ? { ...query, beforeCursor: cursor } : query });
      expect(answer.status).toBe('page');
      expect(answer.page.totalCount).toBe(120);
      ranges.push([answer.page.startIndex, answer.page.endIndex]);
      seen.unshift(...answer.messages.map((message) => message.id));
      cursor = answer.page.olderCursor;
      if (cursor) expect(cursor).toBe(`mock.${answer.page.revision}.${answer.page.startIndex}.50.262144`);
    } while (cursor);
    expect(ranges).toEqual([
      [70, 120],
      [20, 70],
      [0, 20],
    ]);
    const all = (await h.call<{ messages: { id: string }[] }>('session/messages', { sessionId })).messages.map((message) => message.id);
    expect(seen).toEqual(all);
  });

  it('summarises the turn a page starts in the middle of, from its real start', async () => {
    const h = makeHarness();
    const sessionId = await sessionWithTurns(h, 4);
    const answer: Page = await h.call('session/transcript-page', { query: { sessionId, limit: 3, maximumBytes: 65536 } });
    expect([answer.page.startIndex, answer.page.endIndex]).toEqual([5, 8]);
    expect(answer.page.turnSummaries.map((summary) => (summary as { startIndex: number }).startIndex)).toEqual([4, 6]);
  });

  it('answers stale-cursor after the transcript changed or with other limits', async () => {
    const h = makeHarness();
    const sessionId = await sessionWithTurns(h, 30);
    const first: Page = await h.call('session/transcript-page', { query: { sessionId, limit: 10, maximumBytes: 65536 } });
    const cursor = first.page.olderCursor as string;
    expect(await h.call('session/transcript-page', { query: { sessionId, limit: 20, maximumBytes: 65536, beforeCursor: cursor } })).toEqual({
      status: 'stale-cursor',
      currentRevision: first.page.revision,
    });
    await h.promptAndFinish(sessionId, 'one more');
    const stale = await h.call<{ status: string; currentRevision: string }>('session/transcript-page', {
      query: { sessionId, limit: 10, maximumBytes: 65536, beforeCursor: cursor },
    });
    expect(stale.status).toBe('stale-cursor');
    expect(stale.currentRevision).not.toBe(first.page.revision);
  });

  it.each(['mock.zz.1.10.65536', 'mock.0000000g.1.10.65536', 'other.00000000.1.10.65536', 'mock.00000000.-1.10.65536', 'mock.00000000.1.10'])(
    'rejects the malformed cursor %s',
    async (beforeCursor) => {
      const h = makeHarness();
      const sessionId = await h.createSession();
      expect(await h.send('session/transcript-page', { query: { sessionId, limit: 10, maximumBytes: 65536, beforeCursor } })).toMatchObject({
        success: false,
        error: 'Mock transcript cursor encoding is invalid',
      });
    },
  );

  it('keeps under the byte limit and shortens a single oversized message', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession('big');
    await h.promptAndFinish(sessionId, 'small one');
    await h.call('session/prompt', { sessionId, input: { text: `big ${'€'.repeat(20000)}`, clientMessageId: 'big-user' } });
    await h.call('session/abort', { sessionId });
    h.clock.runAll();
    // Stopped before any reply: the huge user message is the newest and alone too big for a page.
    const answer: Page = await h.call('session/transcript-page', { query: { sessionId, limit: 50, maximumBytes: 16384 } });
    expect(answer.messages.map((message) => message.id)).toEqual(['big-user']);
    expect(answer.page.truncatedMessageIds).toEqual(['big-user']);
    expect(answer.messages[0]?.text.endsWith('\n[message truncated in UI history; full content remains on Host]')).toBe(true);
    expect(answer.messages[0]?.text.length).toBeGreaterThan(4000);
    const bytes = new TextEncoder().encode(JSON.stringify(answer.messages)).length;
    expect(bytes).toBe(answer.page.messageBytes);
    expect(bytes).toBeLessThanOrEqual(16384);
    const older: Page = await h.call('session/transcript-page', {
      query: { sessionId, limit: 50, maximumBytes: 16384, beforeCursor: answer.page.olderCursor },
    });
    expect(older.messages).toHaveLength(2);
    expect(older.page.truncatedMessageIds).toBeUndefined();
    expect(older.page.olderCursor).toBeUndefined();
  });

  it('returns a window around an anchor and an index of user messages', async () => {
    const h = makeHarness();
    const sessionId = await sessionWithTurns(h, 20);
    const all = (await h.call<{ messages: { id: string }[] }>('session/messages', { sessionId })).messages;
    const anchor = all[10]?.id;
    const window = await h.call<{ messages: { id: string }[]; window: Record<string, unknown> }>('session/transcript-window', {
      query: { sessionId, anchorMessageId: anchor, beforeItems: 8, afterItems: 41, maximumBytes: 262144 },
    });
    expect(window.window).toMatchObject({ startIndex: 2, endIndex: 40, anchorOffset: 8, totalCount: 40, anchorMessageId: anchor });
    expect(window.messages.map((message) => message.id)).toEqual(all.slice(2, 40).map((message) => message.id));
    const index = await h.call<{ ticks: { index: number }[]; userMessageCount: number }>('session/user-message-index', {
      query: { sessionId, maximumTicks: 16 },
    });
    expect(index.userMessageCount).toBe(20);
    expect(index.ticks).toHaveLength(16);
    expect(index.ticks[0]?.index).toBe(0);
    expect(index.ticks.at(-1)?.index).toBe(38);
    expect(await h.send('session/user-message-index', { query: { sessionId, maximumTicks: 15 } })).toMatchObject({ success: false });
  });

  it('resumes with the tail page, and refuses offloaded sessions', async () => {
    const h = makeHarness();
    const sessionId = await sessionWithTurns(h, 30);
    const resumed = await h.call<{ messages: unknown[]; transcriptPage: { startIndex: number }; name: string; contextSnapshot: { phase: string } }>(
      'session/resume',
      { sessionId },
    );
    expect(resumed.messages).toHaveLength(50);
    expect(resumed.transcriptPage.startIndex).toBe(10);
    expect(resumed.name).toBe('paging');
    expect(resumed.contextSnapshot.phase).toBe('measured');
    await h.call('session/archive', { sessionId });
    const plan = await h.call<{ planId: string; confirmationDigest: string; sessionIds: string[] }>('session/cold-storage-plan', {});
    expect(plan.sessionIds).toEqual([sessionId]);
    await h.call('session/cold-storage-execute', { planId: plan.planId, confirmationDigest: plan.confirmationDigest });
    const refused = await h.send('session/resume', { sessionId });
    expect(refused.success).toBe(false);
    expect(refused.error).toMatch(/^session-body-offloaded: /);
  });
});
