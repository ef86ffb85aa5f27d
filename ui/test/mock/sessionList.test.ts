// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeHarness } from './harness';

type Entry = { id: string; name: string; isPinned?: boolean; updatedAt: string };
type ListAnswer = { sessions: Entry[]; totalCount: number; truncated: boolean };

describe('session lists', () => {
  it('seeds sessions a minute apart and lists them newest first', async () => {
    const h = makeHarness();
    h.backend.seedSessions(3);
    const list = await h.call<ListAnswer>('session/list', { scope: { kind: 'general' } });
    expect(list.sessions.map((entry) => [entry.id, entry.name])).toEqual([
      ['e2e-session-1', 'E2E Session 001'],
      ['e2e-session-2', 'E2E Session 002'],
      ['e2e-session-3', 'E2E Session 003'],
    ]);
    const times = list.sessions.map((entry) => Date.parse(entry.updatedAt));
    expect(times[0]! - times[1]!).toBe(60000);
    expect(times[1]! - times[2]!).toBe(60000);
  });

  it.each(['', 'New Chat', 'NEW SESSION', 'session-12ab', '新会话', 'Clean Slate'])('hides the placeholder name "%s"', async (name) => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    if (name) await h.call('session/rename', { sessionId, name });
    const list = await h.call<ListAnswer>('session/list', {});
    expect(list.sessions).toHaveLength(0);
    await h.call('session/rename', { sessionId, name: 'Real work' });
    expect((await h.call<ListAnswer>('session/list', {})).sessions.map((entry) => entry.name)).toEqual(['Real work']);
  });

  it('orders pinned sessions first, then by update time, and filters scope and archive', async () => {
    const h = makeHarness();
    const ids: Record<string, string> = {};
    for (const name of ['alpha', 'bravo', 'charlie', 'delta']) {
      ids[name] = await h.createSession(name);
      h.clock.advance(1000);
    }
    const project = await h.call<{ sessionId: string }>('session/create', {
      input: { sessionName: 'echo', scope: { kind: 'project', projectPath: '/work/p' } },
    });
    await h.call('session/pin', { sessionId: ids.alpha });
    h.clock.advance(1000);
    await h.call('session/pin', { sessionId: ids.charlie });
    await h.call('session/archive', { sessionId: ids.bravo });
    const names = async (fields: Record<string, unknown>) =>
      (await h.call<ListAnswer>('session/list', fields)).sessions.map((entry) => entry.name);
    expect(await names({ scope: { kind: 'general' } })).toEqual(['charlie', 'alpha', 'delta']);
    expect(await names({ scope: { kind: 'general' }, includeArchived: true })).toEqual(['charlie', 'alpha', 'delta', 'bravo']);
    expect(await names({ scope: { kind: 'project', projectPath: '/work/p' } })).toEqual(['echo']);
    expect(await names({ allScopes: true, order: 'alphabetical', includeArchived: true })).toEqual(['alpha', 'bravo', 'charlie', 'delta', 'echo']);
    expect(project.sessionId).toBeTruthy();
  });

  it.each([0, -1, 1.5, '3', Number.MAX_SAFE_INTEGER + 1])('rejects maxItems %s', async (maxItems) => {
    const h = makeHarness();
    expect(await h.send('session/list', { maxItems })).toMatchObject({
      success: false,
      error: 'Session list maxItems must be a positive safe integer',
    });
  });

  it('truncates to maxItems and reports the total', async () => {
    const h = makeHarness();
    h.backend.seedSessions(5);
    expect(await h.call<ListAnswer>('session/list', { maxItems: 2 })).toMatchObject({ totalCount: 5, truncated: true, sessions: [{}, {}] });
    expect(await h.call<ListAnswer>('session/list', { maxItems: 5 })).toMatchObject({ truncated: false });
  });

  it('pages through 120 sessions 50 at a time and counts list requests', async () => {
    const h = makeHarness();
    h.backend.seedSessions(120);
    const sizes: number[] = [];
    const seen: string[] = [];
    let cursor: string | undefined;
    do {
      const page = await h.call<{ sessions: Entry[]; nextCursor?: string; revision: string }>('session/list-page', cursor ? { cursor } : {});
      sizes.push(page.sessions.length);
      seen.push(...page.sessions.map((entry) => entry.id));
      cursor = page.nextCursor;
      if (cursor) expect(cursor).toMatch(new RegExp(`^mock_${page.revision}_${seen.length}_50$`));
      expect(page.revision).toMatch(/^[0-9a-f]{64}$/);
    } while (cursor);
    expect(sizes).toEqual([50, 50, 20]);
    expect(new Set(seen).size).toBe(120);
    expect(seen[0]).toBe('e2e-session-1');
    await h.call('session/list', {});
    expect(h.backend.diagnostics()).toMatchObject({ sessionListCount: 1, sessionListPageCount: 3 });
  });

  it('answers a stale list cursor after a change and rejects a malformed one', async () => {
    const h = makeHarness();
    h.backend.seedSessions(60);
    const first = await h.call<{ nextCursor: string }>('session/list-page', {});
    await h.call('session/rename', { sessionId: 'e2e-session-7', name: 'Renamed' });
    expect(await h.call('session/list-page', { cursor: first.nextCursor })).toMatchObject({ status: 'stale-cursor' });
    expect(await h.send('session/list-page', { cursor: 'mock_abc_1_2' })).toMatchObject({
      success: false,
      error: 'Mock session list cursor encoding is invalid',
    });
  });
});
