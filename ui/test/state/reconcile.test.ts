// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createRunLifecycle } from '../../src/state/runLifecycle';
import { createAppStore } from '../../src/state/store';
import { FakeClock } from '../mock/harness';
import { T0, openSession } from './fixtures';
import { flush } from './lifecycleHarness';
import { fail, ok, scriptedPort } from './scriptedPort';

function readyStore() {
  const store = createAppStore(openSession());
  store.dispatch({ type: 'host/status', ready: true, mock: false });
  return store;
}

describe('foreground reconciliation', () => {
  it('retries a failing check three times, after 400, 1200 and 3000 ms, while the host is ready', async () => {
    const clock = new FakeClock();
    const host = scriptedPort({ 'session/foreground-run': (c) => fail(c, 'boom') });
    const store = readyStore();
    const lifecycle = createRunLifecycle({ client: host.port, store, timers: clock });
    await lifecycle.reconcileForeground();
    await flush();
    const times = [clock.now()];
    for (const delay of [400, 1200, 3000]) {
      clock.advance(delay - 1);
      await flush();
      expect(host.ofType('session/foreground-run')).toHaveLength(times.length);
      clock.advance(1);
      await flush();
      times.push(clock.now());
      expect(host.ofType('session/foreground-run')).toHaveLength(times.length);
    }
    clock.advance(60_000);
    await flush();
    expect(host.ofType('session/foreground-run')).toHaveLength(4);
    lifecycle.dispose();
  });

  it('after the last failed check says what happened, and Check again can end the hold', async () => {
    const clock = new FakeClock();
    let healthy = false;
    const host = scriptedPort({ 'session/foreground-run': (c) => (healthy ? ok(c, { run: null }) : fail(c, 'boom')) });
    const store = readyStore();
    const notices: string[] = [];
    const lifecycle = createRunLifecycle({ client: host.port, store, timers: clock, locale: () => 'en', notify: (text) => notices.push(text) });
    await lifecycle.reconcileForeground();
    for (const delay of [400, 1200, 3000]) {
      clock.advance(delay);
      await flush();
    }
    expect(store.getState()).toMatchObject({ foregroundAdmission: 'unknown', foregroundCheckFailure: 'boom' });
    expect(notices).toEqual([expect.stringContaining("Couldn't confirm with the Host whether this session has a run (boom)")]);
    healthy = true;
    await lifecycle.retryForegroundCheck();
    expect(store.getState()).toMatchObject({ foregroundAdmission: 'ready', foregroundCheckFailure: null });
    lifecycle.dispose();
  });

  it('a live run reported by the host becomes the active run and admission turns ready', async () => {
    const host = scriptedPort({
      'session/foreground-run': (c) => ok(c, { run: { runId: 'r7', sessionId: 's1', kind: 'session-turn', status: 'running', phase: 'working', revision: 2 } }),
    });
    const store = readyStore();
    const lifecycle = createRunLifecycle({ client: host.port, store, timers: new FakeClock() });
    await lifecycle.reconcileForeground();
    const s = store.getState();
    expect(s.foregroundAdmission).toBe('ready');
    expect(s.activeRunId).toBe('r7');
    expect(s.runPhase).toBe('streaming');
    lifecycle.dispose();
  });

  it('drops the answer of an older attempt after the session changed', async () => {
    const releases: (() => void)[] = [];
    const host = scriptedPort({
      'session/foreground-run': (c) =>
        new Promise((resolve) => {
          releases.push(() => resolve(ok(c, { run: { runId: `run-of-${String(c.sessionId)}`, sessionId: 's1', status: 'running' } })));
        }),
    });
    const store = readyStore();
    const lifecycle = createRunLifecycle({ client: host.port, store, timers: new FakeClock() });
    const pending = lifecycle.reconcileForeground();
    store.dispatch({ type: 'session/set', sessionId: 's2', at: T0 });
    for (const release of releases) release();
    await pending;
    await flush();
    expect(store.getState().activeRunId).toBeNull();
    lifecycle.dispose();
  });
});

describe('permission resolution', () => {
  it('reuses the idempotency key when the same answer is retried after a failure', async () => {
    let attempts = 0;
    const host = scriptedPort({
      'permission/resolve': (c) => (++attempts === 1 ? fail(c, 'Host request timed out: permission/resolve') : ok(c)),
      'permission/pending-list': (c) => ok(c, { pending: attempts === 1 ? [{ requestId: 'p1', sessionId: 's1', action: 'x', detail: '', defaultDecision: 'ask' }] : [] }),
    });
    const store = readyStore();
    store.dispatch({ type: 'permission/show', prompt: { requestId: 'p1', sessionId: 's1', action: 'x', detail: '', defaultDecision: 'ask' } });
    const lifecycle = createRunLifecycle({ client: host.port, store, timers: new FakeClock() });
    expect((await lifecycle.resolvePermission('p1', 'allow')).ok).toBe(false);
    expect(store.getState().permissionQueue.map((p) => p.requestId)).toEqual(['p1']);
    expect((await lifecycle.resolvePermission('p1', 'allow')).ok).toBe(true);
    const keys = host.ofType('permission/resolve').map((r) => r.idempotencyKey);
    expect(keys).toHaveLength(2);
    expect(keys[0]).toBe(keys[1]);
    expect(host.ofType('permission/resolve')[0]!.command).toMatchObject({ requestId: 'p1', decision: 'allow', rememberScope: 'once' });
    expect(store.getState().permissionQueue).toEqual([]);
    lifecycle.dispose();
  });

  it('chooses the backend option matching decision and scope, falling back to any option of that side', async () => {
    const host = scriptedPort({ 'permission/resolve': (c) => ok(c) });
    const store = readyStore();
    const context = { kind: 'command', summary: '', backendOptions: [{ optionId: 'o-allow', kind: 'allow_once' }, { optionId: 'o-rej', kind: 'reject_always' }] };
    for (const id of ['a', 'b']) store.dispatch({ type: 'permission/show', prompt: { requestId: id, sessionId: 's1', action: '', detail: '', defaultDecision: 'ask', context: context as never } });
    const lifecycle = createRunLifecycle({ client: host.port, store, timers: new FakeClock() });
    await lifecycle.resolvePermission('a', 'allow', 'session');
    await lifecycle.resolvePermission('b', 'deny', 'once');
    expect(host.ofType('permission/resolve').map((r) => r.command.backendOptionId)).toEqual(['o-allow', 'o-rej']);
    lifecycle.dispose();
  });
});

describe('steering', () => {
  it('submits a timed-out steer once more with the same intervention id, and withdraws it on failure', async () => {
    const host = scriptedPort({ 'run/intervention-submit': (c) => fail(c, 'Host request timed out: run/intervention-submit') });
    const store = readyStore();
    store.dispatch({ type: 'run/accepted', sessionId: 's1', runId: 'r1', at: T0 });
    const restored: string[] = [];
    const lifecycle = createRunLifecycle({ client: host.port, store, timers: new FakeClock(), restoreDraft: (_s, draft) => restored.push(draft.text) });
    const result = await lifecycle.steer({ text: 'use tabs' });
    const submits = host.ofType('run/intervention-submit');
    expect(submits).toHaveLength(2);
    expect(submits[0]!.command.interventionId).toBe(submits[1]!.command.interventionId);
    expect(result.ok).toBe(false);
    expect(store.getState().messages).toEqual([]);
    expect(restored).toEqual(['use tabs']);
    lifecycle.dispose();
  });
});

describe('sending', () => {
  it('on a foreground mismatch, "Queue" leaves exactly one user message, delivered as a queued turn', async () => {
    const host = scriptedPort({
      'session/foreground-run': (c) => ok(c, { run: null }),
      'session/prompt': (c) => fail(c, 'foreground-run-mismatch', { code: 'foreground-run-mismatch', data: { reason: 'active', actualRun: { runId: 'theirs', status: 'running' } } }),
      'session/queued-turn-submit': (c) =>
        ok(c, { queuedTurn: { queuedTurnId: c.queuedTurnId, sessionId: 's1', userMessageId: c.userMessageId, input: c.input, status: 'pending', revision: 1, sequence: 1, submittedAt: '' }, queueRevision: 1 }),
    });
    const store = readyStore();
    store.dispatch({ type: 'foreground/admission', admission: 'ready' });
    const lifecycle = createRunLifecycle({ client: host.port, store, timers: new FakeClock(), askForegroundChoice: async () => 'queue' });
    const result = await lifecycle.send({ text: 'later please' });
    expect(result.ok).toBe(true);
    const users = store.getState().messages.filter((m) => m.role === 'user');
    expect(users).toHaveLength(1);
    expect(users[0]!.instructionDelivery).toMatchObject({ kind: 'queued-turn', status: 'pending' });
    expect(host.ofType('session/queued-turn-submit')[0]!.command.userMessageId).toBe(users[0]!.id);
    expect(store.getState().runPhase).toBe('idle');
    lifecycle.dispose();
  });

  it('a refused send is withdrawn, its text restored and the reason shown', async () => {
    const host = scriptedPort({
      'session/foreground-run': (c) => ok(c, { run: null }),
      'session/prompt': (c) => fail(c, 'foreground-run-mismatch', { code: 'foreground-run-mismatch', data: { reason: 'changed' } }),
    });
    const store = readyStore();
    store.dispatch({ type: 'foreground/admission', admission: 'ready' });
    const notices: string[] = [];
    const lifecycle = createRunLifecycle({ client: host.port, store, timers: new FakeClock(), locale: () => 'en', notify: (t) => notices.push(t) });
    const result = await lifecycle.send({ text: 'hi' });
    expect(result).toMatchObject({ ok: false, restored: { text: 'hi' } });
    expect(notices).toEqual(['The session run changed. Send again to start a new one.']);
    expect(store.getState().messages).toEqual([]);
    expect(store.getState().runPhase).toBe('idle');
    lifecycle.dispose();
  });
});
