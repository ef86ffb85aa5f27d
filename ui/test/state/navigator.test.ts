// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { HostCommand, HostResponse } from '../../src/host/protocol';
import { createPushRouter } from '../../src/state/pushRouter';
import { createSessionNavigator } from '../../src/state/sessionNavigator';
import { createAppStore } from '../../src/state/store';
import { createInitialAppState } from '../../src/state/appState';
import { assistantMessage, userMessage } from './fixtures';
import { fail, ok, scriptedPort } from './scriptedPort';

function deferred() {
  const waiting: { command: HostCommand; resolve: (r: HostResponse) => void }[] = [];
  const answer = (command: HostCommand) => new Promise<HostResponse>((resolve) => waiting.push({ command, resolve }));
  return { waiting, answer };
}

describe('session navigation', () => {
  it('opening X then quickly Y drops the replies for X', async () => {
    const resume = deferred();
    const host = scriptedPort({ 'session/resume': resume.answer, 'session/queued-turn-list': (c) => ok(c, { queuedTurns: [], queueRevision: 0 }) });
    const store = createAppStore();
    store.dispatch({ type: 'host/status', ready: true, mock: false });
    const nav = createSessionNavigator({ client: host.port, store });
    const x = nav.openSession('X');
    const y = nav.openSession('Y');
    await new Promise((r) => setImmediate(r));
    const [forX, forY] = resume.waiting;
    forY!.resolve(ok(forY!.command, { messages: [userMessage('y1')], transcriptPage: { revision: 'r', totalCount: 1 } }));
    forX!.resolve(ok(forX!.command, { messages: [userMessage('x1')], transcriptPage: { revision: 'r', totalCount: 1 } }));
    await Promise.all([x, y]);
    const s = store.getState();
    expect(s.activeSessionId).toBe('Y');
    expect(s.messages.map((m) => m.id)).toEqual(['y1']);
    expect(s.awaitingTranscript).toBe(false);
  });

  it('a resume failure leaves an empty transcript and says how to continue', async () => {
    const notices: string[] = [];
    const host = scriptedPort({ 'session/resume': (c) => ({ type: 'response', command: c.type, success: false, error: 'unknown session S' }) });
    const store = createAppStore();
    const nav = createSessionNavigator({ client: host.port, store, locale: () => 'en', notify: (t) => notices.push(t) });
    await nav.openSession('S');
    expect(store.getState()).toMatchObject({ activeSessionId: 'S', messages: [], awaitingTranscript: false });
    expect(notices).toEqual(['unknown session S — start a New session to continue in this process.']);
  });

  it('drops a list reply when a newer request for the scope was made', async () => {
    const list = deferred();
    const host = scriptedPort({ 'session/list': list.answer });
    const store = createAppStore();
    const nav = createSessionNavigator({ client: host.port, store });
    const first = nav.loadSessionList({ kind: 'general' });
    const second = nav.loadSessionList({ kind: 'general' });
    await new Promise((r) => setImmediate(r));
    list.waiting[1]!.resolve(ok(list.waiting[1]!.command, { sessions: [{ id: 'new', name: 'Newer' }] }));
    list.waiting[0]!.resolve(ok(list.waiting[0]!.command, { sessions: [{ id: 'old', name: 'Older' }] }));
    await Promise.all([first, second]);
    expect(store.getState().sessions.map((s) => s.id)).toEqual(['new']);
    expect(host.ofType('session/list')[0]!.command).toMatchObject({ maxItems: 2000, scope: { kind: 'general' } });
  });

  it('asks a remote host by scope reference with at most 200 items, and never for a project path', async () => {
    const host = scriptedPort({ 'session/list': (c) => ok(c, { sessions: [] }) }, 'remote');
    const store = createAppStore();
    const nav = createSessionNavigator({ client: host.port, store });
    await nav.loadSessionList({ kind: 'project', projectPath: '/home/me/app' });
    await nav.loadSessionList({ kind: 'project', projectPath: 'project-0123456789abcdef01234567' });
    expect(host.ofType('session/list').map((r) => r.command)).toEqual([
      expect.objectContaining({ maxItems: 200, scopeRef: { kind: 'project', projectId: 'project-0123456789abcdef01234567' } }),
    ]);
  });

  it('creates one session per scope at a time', async () => {
    const create = deferred();
    const host = scriptedPort({ 'session/create': create.answer });
    const store = createAppStore();
    const nav = createSessionNavigator({ client: host.port, store });
    const a = nav.createSession({ sessionName: 'Plan' });
    const b = nav.createSession({ sessionName: 'Plan' });
    await new Promise((r) => setImmediate(r));
    expect(create.waiting).toHaveLength(1);
    expect(host.ofType('session/create')[0]!.idempotencyKey).toBeTruthy();
    create.waiting[0]!.resolve(ok(create.waiting[0]!.command, { sessionId: 'fresh', session: { id: 'fresh', name: 'Plan' } }));
    expect(await a).toBe('fresh');
    expect(await b).toBe('fresh');
    expect(store.getState().activeSessionId).toBe('fresh');
    expect(store.getState().sessions.map((s) => s.id)).toEqual(['fresh']);
  });

  it('a stale cursor restarts once at the tail and keeps the live tail', async () => {
    let pages = 0;
    const host = scriptedPort({
      'session/transcript-page': (c) => {
        pages++;
        const query = c.query as Record<string, unknown>;
        return query.beforeCursor
          ? ok(c, { status: 'stale-cursor', currentRevision: 'r2' })
          : ok(c, { status: 'page', messages: [userMessage('u1'), assistantMessage('a1'), userMessage('u2')], page: { revision: 'r2', totalCount: 3 } });
      },
    });
    const store = createAppStore(createInitialAppState());
    store.dispatch({ type: 'session/set', sessionId: 's1' });
    store.dispatch({ type: 'session/load-messages', sessionId: 's1', messages: [userMessage('u2')], transcriptPage: { revision: 'r1', totalCount: 3, olderCursor: 'c' } });
    const nav = createSessionNavigator({ client: host.port, store });
    await nav.loadOlderMessages();
    expect(pages).toBe(2);
    expect(store.getState().messages.map((m) => m.id)).toEqual(['u1', 'a1', 'u2']);
    expect(store.getState().transcriptWindow!.revision).toBe('r2');
  });

  it('a jump asks for 8 messages before and 41 after its message; behind a running history load it says it did not ask', async () => {
    const windows = deferred();
    const host = scriptedPort({ 'session/transcript-window': windows.answer });
    const store = createAppStore(createInitialAppState());
    store.dispatch({ type: 'session/set', sessionId: 's1' });
    store.dispatch({ type: 'session/load-messages', sessionId: 's1', messages: [userMessage('u9'), assistantMessage('a9')] });
    const nav = createSessionNavigator({ client: host.port, store });
    const older = nav.loadHistory('older');
    await new Promise((r) => setImmediate(r));
    expect(await nav.jumpToMessage('u1')).toBe(false);
    const [page] = windows.waiting;
    page!.resolve(fail(page!.command, 'gone'));
    await older;
    const jump = nav.jumpToMessage('u1');
    await new Promise((r) => setImmediate(r));
    const seek = windows.waiting[1]!;
    expect(seek.command.query).toMatchObject({ sessionId: 's1', anchorMessageId: 'u1', beforeItems: 8, afterItems: 41 });
    seek.resolve(ok(seek.command, { status: 'window', messages: [userMessage('u1'), assistantMessage('a1')], window: { startIndex: 0, endIndex: 2, totalCount: 20, anchorMessageId: 'u1', anchorOffset: 0 } }));
    expect(await jump).toBe(true);
    expect(store.getState().historyView?.messages.map((m) => m.id)).toEqual(['u1', 'a1']);
  });

  it('an untrusted project opens untrusted after automatic trust is refused', async () => {
    const notices: string[] = [];
    const host = scriptedPort({
      'project/open': (c) => ok(c, { project: { path: '/w/app', trust: 'untrusted' } }),
      'project/trust': (c) => ({ type: 'response', command: c.type, success: false, error: 'refused' }),
      'session/list': (c) => ok(c, { sessions: [] }),
    });
    const store = createAppStore();
    const nav = createSessionNavigator({ client: host.port, store, locale: () => 'en', notify: (t) => notices.push(t) });
    const result = await nav.openProject(' /w/app ');
    expect(result).toEqual({ ok: true, projectPath: '/w/app', trusted: false });
    expect(store.getState()).toMatchObject({ projectPath: '/w/app', projectTrusted: false, activeScope: { kind: 'project', projectPath: '/w/app' } });
    expect(notices).toEqual(['This project is not trusted on the Host yet. Trust it on the machine running the Host.']);
  });

  it('a folder the user picked opens untrusted with the trust dialog; trusting it closes the dialog, declining changes nothing', async () => {
    const notices: string[] = [];
    const host = scriptedPort({
      'project/open': (c) => ok(c, { project: { path: '/w/app', trust: 'untrusted' }, trusted: false }),
      'project/trust': (c) => ok(c, { trusted: true }),
      'session/list': (c) => ok(c, { sessions: [] }),
    });
    const store = createAppStore();
    const nav = createSessionNavigator({ client: host.port, store, locale: () => 'en', notify: (t) => notices.push(t) });
    await nav.openProject('/w/app', { autoTrust: false });
    expect(host.ofType('project/trust')).toHaveLength(0);
    expect(store.getState()).toMatchObject({ projectPath: '/w/app', projectTrusted: false, trustDialogOpen: true });
    expect(notices).toEqual([]);

    store.dispatch({ type: 'project/trust-dialog', open: false });
    expect(store.getState()).toMatchObject({ projectPath: '/w/app', projectTrusted: false, trustDialogOpen: false });
    expect(host.ofType('project/trust')).toHaveLength(0);

    store.dispatch({ type: 'project/trust-dialog', open: true });
    expect(await nav.trustProject()).toEqual({ ok: true });
    expect(host.ofType('project/trust')[0]!.command).toMatchObject({ projectPath: '/w/app', path: '/w/app' });
    expect(store.getState()).toMatchObject({ projectTrusted: true, trustDialogOpen: false });
  });

  it('a refused trust keeps the dialog open with the host error', async () => {
    const host = scriptedPort({
      'project/open': (c) => ok(c, { project: { path: '/w/app', trust: 'untrusted' } }),
      'project/trust': (c) => fail(c, 'trust store is read-only'),
      'session/list': (c) => ok(c, { sessions: [] }),
    });
    const store = createAppStore();
    const nav = createSessionNavigator({ client: host.port, store, locale: () => 'en' });
    await nav.openProject('/w/app', { autoTrust: false });
    expect(await nav.trustProject()).toEqual({ ok: false, error: 'trust store is read-only' });
    expect(store.getState()).toMatchObject({ projectTrusted: false, trustDialogOpen: true });
  });

  it('opening a session of a project that stays untrusted ends the loading and asks for trust', async () => {
    const host = scriptedPort({
      'project/open': (c) => ok(c, { project: { path: '/w/app', trust: 'untrusted' } }),
      'project/trust': (c) => ({ type: 'response', command: c.type, success: false, error: 'refused' }),
      'session/list': (c) => ok(c, { sessions: [] }),
    });
    const store = createAppStore();
    store.dispatch({ type: 'session/update', session: { id: 'P', name: 'In app', scope: { kind: 'project', projectPath: '/w/app' } } });
    const nav = createSessionNavigator({ client: host.port, store, locale: () => 'en' });
    await nav.openSession('P');
    const s = store.getState();
    expect(s).toMatchObject({ activeSessionId: null, awaitingTranscript: false, trustDialogOpen: true, projectTrusted: false });
    expect(host.ofType('session/resume')).toEqual([]);
  });
});

describe('cold storage in the session index', () => {
  const offloaded = { id: 'C', name: 'Cold', storage: { state: 'offloaded' as const, packPath: '/p/c.pack' } };

  it.each([
    ['a restore by another client (storage local) clears the mark', { id: 'C', name: 'Cold', storage: { state: 'local' } }, undefined],
    ['an entry without storage keeps it', { id: 'C', name: 'Renamed' }, 'offloaded'],
    ['an entry still offloaded keeps it', { id: 'C', name: 'Cold', storage: { state: 'offloaded', packPath: '/p/c.pack' } }, 'offloaded'],
  ])('%s', (_name, session, expected) => {
    const store = createAppStore();
    store.dispatch({ type: 'session/update', session: offloaded as never });
    createPushRouter(store)({ type: 'session/index-updated', op: 'updated', sessionId: 'C', session });
    expect(store.getState().sessionEntitiesById.C?.storage?.state).toBe(expected);
  });
});
