// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createInitialAppState } from '../../src/state/appState';
import { reduce } from '../../src/state/reducer';
import { normalizeSessionSummary } from '../../src/state/sessionEntries';
import type { SessionSummary } from '../../src/state/types';
import { T0, assistantMessage, openSession, run, userMessage } from './fixtures';

const GENERAL = { kind: 'general' } as const;

function entry(id: string, name: string, updatedAt: string, extra: Partial<SessionSummary> = {}): SessionSummary {
  return { id, name, updatedAt, scope: GENERAL, ...extra };
}

describe('session lists', () => {
  it('hides placeholder names until a real name arrives, then sorts it first among unpinned', () => {
    let s = reduce(createInitialAppState(), {
      type: 'session/hydrate-scope',
      scope: GENERAL,
      totalCount: 3,
      truncated: false,
      sessions: [
        entry('p', 'Pinned', '2020-01-01T00:00:00Z', { isPinned: true }),
        entry('a', 'Older', '2024-01-01T00:00:00Z'),
        entry('n', 'NEW CHAT', '2023-01-01T00:00:00Z'),
      ],
    });
    expect(s.sessions.map((e) => e.id)).toEqual(['p', 'a']);
    s = reduce(s, { type: 'session/update', session: { id: 'n', name: 'Fix the parser', updatedAt: '2025-01-01T00:00:00Z', scope: GENERAL } });
    expect(s.sessions.map((e) => e.id)).toEqual(['p', 'n', 'a']);
  });

  it('a placeholder never replaces a proper name', () => {
    let s = reduce(createInitialAppState(), { type: 'session/add', session: entry('a', 'Real name', '2024-01-01T00:00:00Z') });
    s = reduce(s, { type: 'session/update', session: { id: 'a', name: 'session-123' } });
    expect(s.sessionEntitiesById.a!.name).toBe('Real name');
  });

  it('deleting the active session clears the transcript; a later update is ignored unless it restores', () => {
    let s = run(
      openSession('a', [userMessage('u1')]),
      { type: 'session/update', session: entry('a', 'Alpha', '2024-01-01T00:00:00Z') },
      { type: 'session/remove', sessionId: 'a' },
    );
    expect(s.activeSessionId).toBeNull();
    expect(s.messages).toEqual([]);
    expect(s.sessions).toEqual([]);
    const ignored = reduce(s, { type: 'session/update', session: { id: 'a', name: 'Alpha again' } });
    expect(ignored).toBe(s);
    s = reduce(s, { type: 'session/update', session: { id: 'a', name: 'Alpha again', scope: GENERAL }, restore: true });
    expect(s.sessions.map((e) => e.id)).toEqual(['a']);
  });

  it('drops a hydration reply whose epoch a local change made stale', () => {
    let s = reduce(createInitialAppState(), { type: 'session/add', session: entry('a', 'Alpha', '2024-01-01T00:00:00Z') });
    const staleEpoch = 0;
    s = reduce(s, { type: 'session/hydrate-scope', scope: GENERAL, sessions: [], totalCount: 0, truncated: false, epoch: staleEpoch });
    expect(s.sessions.map((e) => e.id)).toEqual(['a']);
  });

  it('normalises host records: id fallback, host-path placeholder, model and storage filters', () => {
    const e = normalizeSessionSummary({
      sessionId: ' s9 ',
      name: ' Name ',
      pinned: true,
      projectId: 'project-abc',
      scope: { kind: 'project', projectPath: '/x/[host-path]/y' },
      model: { protocol: 'made-up', providerId: 'p', modelId: 'm' },
      storage: { state: 'local' },
    });
    expect(e).toEqual({ id: 's9', name: 'Name', isPinned: true, scope: { kind: 'project', projectPath: 'project-abc' } });
    expect(normalizeSessionSummary({ name: 'no id' })).toBeNull();
  });
});

describe('transcript window', () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => (i % 2 ? assistantMessage(`m${i}`) : userMessage(`m${i}`)));

  it('with 170 short messages loaded only the newest 160 are held and cursor paging stops', () => {
    const s = reduce(openSession(), {
      type: 'session/load-messages',
      sessionId: 's1',
      messages: many(170),
      transcriptPage: { revision: 'r', totalCount: 400, startIndex: 230, olderCursor: 'c1' },
    });
    expect(s.messages).toHaveLength(160);
    expect(s.messages[0]!.id).toBe('m10');
    expect(s.transcriptWindow).toMatchObject({ cacheLimitReached: true });
    expect(s.transcriptWindow!.olderCursor).toBeUndefined();
    expect(s.transcriptWindow!.startIndex).toBeUndefined();
    const page = reduce(s, { type: 'session/prepend-messages', sessionId: 's1', messages: [userMessage('old')], page: { revision: 'r', totalCount: 400 } });
    expect(page).toBe(s);
  });

  it('keeps streaming messages past the byte limit and drops older ones', () => {
    const big = 'x'.repeat(400_000);
    const messages = Array.from({ length: 60 }, (_, i) => assistantMessage(`b${i}`, { text: i < 10 ? big : 'small' }));
    const s = reduce(openSession(), { type: 'session/load-messages', sessionId: 's1', messages });
    expect(s.messages.length).toBeLessThan(60);
    expect(s.messages.slice(-50).map((m) => m.id)).toEqual(messages.slice(-50).map((m) => m.id));
  });

  it('prepends a page only when its revision matches the window’s', () => {
    const s = reduce(openSession(), {
      type: 'session/load-messages',
      sessionId: 's1',
      messages: many(4),
      transcriptPage: { revision: 'r1', totalCount: 10, olderCursor: 'c1' },
    });
    const older = [userMessage('o1'), assistantMessage('o2')];
    expect(reduce(s, { type: 'session/prepend-messages', sessionId: 's1', messages: older, page: { revision: 'r2', totalCount: 10 } })).toBe(s);
    const ok = reduce(s, { type: 'session/prepend-messages', sessionId: 's1', messages: older, page: { revision: 'r1', totalCount: 10, olderCursor: 'c0' } });
    expect(ok.messages.map((m) => m.id).slice(0, 2)).toEqual(['o1', 'o2']);
    expect(ok.transcriptWindow!.olderCursor).toBe('c0');
  });

  it('the live window keeps where its first message sits and the turn summaries of every page it took', () => {
    const s = reduce(openSession(), {
      type: 'session/load-messages',
      sessionId: 's1',
      messages: many(4),
      transcriptPage: { revision: 'r1', totalCount: 10, startIndex: 6, olderCursor: 'c1', turnSummaries: [{ turnId: 't2', startIndex: 5, messageCount: 5 }] },
    });
    expect(s.transcriptWindow).toMatchObject({ startIndex: 6, turnSummaries: [{ turnId: 't2' }] });
    const older = [userMessage('o1'), assistantMessage('o2')];
    const page = {
      revision: 'r1',
      totalCount: 10,
      startIndex: 4,
      olderCursor: 'c0',
      turnSummaries: [{ turnId: 't1', startIndex: 2, messageCount: 3 }, { turnId: 't2', startIndex: 5, messageCount: 1 }],
    };
    const ok = reduce(s, { type: 'session/prepend-messages', sessionId: 's1', messages: older, page });
    expect(ok.transcriptWindow).toMatchObject({
      startIndex: 4,
      turnSummaries: [{ turnId: 't1' }, { turnId: 't2', messageCount: 5 }],
    });
  });

  it('switching A → B → A brings A back from the warm cache at once', () => {
    const a = openSession('A', [userMessage('ua'), assistantMessage('aa')]);
    const b = run(a, { type: 'session/set', sessionId: 'B', awaitTranscript: true, at: T0 }, { type: 'session/load-messages', sessionId: 'B', messages: [userMessage('ub')] });
    const back = reduce(b, { type: 'session/set', sessionId: 'A', awaitTranscript: true, at: T0 });
    expect(back.messages.map((m) => m.id)).toEqual(['ua', 'aa']);
    expect(back.messages[0]).toBe(a.messages[0]);
    expect(back.warmSessionCache.order).toEqual(['B']);
    expect(back.foregroundAdmission).toBe('reconciling');
  });

  it('holds at most two other sessions in the warm cache', () => {
    let s = openSession('A', [userMessage('a')]);
    for (const id of ['B', 'C', 'D']) {
      s = run(s, { type: 'session/set', sessionId: id, at: T0 }, { type: 'session/load-messages', sessionId: id, messages: [userMessage(id)] });
    }
    expect(s.warmSessionCache.order).toEqual(['B', 'C']);
  });

  it('loading keeps unchanged messages by identity and normalises streaming to done', () => {
    const s = openSession('s1', [userMessage('u1'), { ...assistantMessage('a1'), status: 'streaming' }]);
    expect(s.messages[1]!.status).toBe('done');
    const again = reduce(s, { type: 'session/load-messages', sessionId: 's1', messages: [userMessage('u1'), assistantMessage('a1')] });
    expect(again.messages[0]).toBe(s.messages[0]);
  });

  it('a load while a run streams keeps the live tail', () => {
    const live = run(
      openSession('s1', [userMessage('u1')]),
      { type: 'user/send', sessionId: 's1', message: userMessage('u2'), at: T0 },
      { type: 'run/accepted', sessionId: 's1', runId: 'r1', at: T0 },
      { type: 'event', sessionId: 's1', event: { type: 'message/start', messageId: 'a2', role: 'assistant', runId: 'r1' }, at: T0 },
      { type: 'event', sessionId: 's1', event: { type: 'message/text_delta', messageId: 'a2', delta: 'partial', runId: 'r1' }, at: T0 },
    );
    const s = reduce(live, { type: 'session/load-messages', sessionId: 's1', messages: [userMessage('u1'), userMessage('u2')], preserveLiveTail: true });
    expect(s.messages.map((m) => m.id)).toEqual(['u1', 'u2', 'a2']);
    expect(s.messages[2]!.text).toBe('partial');
    expect(s.activeRunId).toBe('r1');
  });

  it('a history page is ignored when its anchor is not the current edge or the epoch moved', () => {
    const s = openSession('s1', many(4));
    const page = { sessionId: 's1', direction: 'older' as const, messages: [userMessage('h1')], window: { startIndex: 0, endIndex: 1, totalCount: 9 } };
    expect(reduce(s, { type: 'session/page-history', epoch: s.userMessageIndexEpoch, anchorMessageId: 'm2', ...page })).toBe(s);
    expect(reduce(s, { type: 'session/page-history', epoch: s.userMessageIndexEpoch + 1, anchorMessageId: 'm0', ...page })).toBe(s);
    const ok = reduce(s, { type: 'session/page-history', epoch: s.userMessageIndexEpoch, anchorMessageId: 'm0', ...page });
    expect(ok.historyView!.messages.map((m) => m.id)).toEqual(['h1', 'm0', 'm1', 'm2', 'm3']);
    expect(reduce(ok, { type: 'session/return-to-live' }).historyView).toBeNull();
  });
});
