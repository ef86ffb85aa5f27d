// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { HostPush } from '../../src/host/protocol';
import { createAttentionController, type AttentionNotice } from '../../src/state/attention/controller';
import { startAttentionActivation } from '../../src/state/attention/activation';
import { badgeFor, decideSignal, type DecisionContext } from '../../src/state/attention/policy';
import { DEFAULT_PREFERENCES, parsePreferences, type AttentionPreferences } from '../../src/state/attention/preferences';
import { browserAttentionShell, type AttentionDeliverInput, type AttentionShell } from '../../src/state/attention/shellPort';
import { classifyRunEnd, type AttentionSignal } from '../../src/state/attention/signals';
import { createAppStore } from '../../src/state/store';
import { FakeClock } from '../mock/harness';
import { T0, openSession } from './fixtures';
import { flush } from './lifecycleHarness';

const signal = (fields: Partial<AttentionSignal> = {}): AttentionSignal => ({ kind: 'turn-complete', key: 'run:r1', sessionId: 's1', source: 'run', ...fields });

function ctx(fields: Partial<DecisionContext> = {}): DecisionContext {
  return {
    alreadyAnnounced: false,
    preferences: DEFAULT_PREFERENCES,
    presence: 'inactive',
    conversationCovered: false,
    visibleSessionIds: [],
    activeSessionId: 's1',
    catchingUp: false,
    now: T0,
    ...fields,
  };
}

describe('attention decision', () => {
  const prefs = (p: Partial<AttentionPreferences>) => ({ ...DEFAULT_PREFERENCES, ...p });
  it.each([
    ['focused on the visible active session', signal(), ctx({ presence: 'active' }), 'none'],
    ['focused but the conversation is covered', signal(), ctx({ presence: 'active', conversationCovered: true }), 'in-app'],
    ['focused on another session', signal({ sessionId: 's2' }), ctx({ presence: 'active' }), 'in-app'],
    ['focused, listed visible panes exclude it', signal(), ctx({ presence: 'active', visibleSessionIds: ['s9'] }), 'in-app'],
    ['focused elsewhere, foreground notices off', signal({ sessionId: 's2' }), ctx({ presence: 'active', preferences: prefs({ foregroundToast: false }) }), 'none'],
    ['window in the background', signal(), ctx(), 'system'],
    ['already in the ledger', signal(), ctx({ alreadyAnnounced: true }), 'none'],
    ['attention disabled', signal(), ctx({ preferences: prefs({ enabled: false }) }), 'none'],
    ['completion alerts off', signal(), ctx({ preferences: prefs({ onComplete: false }) }), 'none'],
    ['failure with completion alerts off', signal({ kind: 'turn-failed' }), ctx({ preferences: prefs({ onComplete: false }) }), 'system'],
    ['approval alerts off', signal({ kind: 'needs-input', source: 'permission' }), ctx({ preferences: prefs({ onNeedsInput: false }) }), 'none'],
    ['while catching up', signal(), ctx({ catchingUp: true }), 'hold'],
    ['ended 20 minutes ago', signal({ endedAt: T0 - 20 * 60_000 }), ctx(), 'hold'],
    ['ended 10 minutes ago', signal({ endedAt: T0 - 10 * 60_000 }), ctx(), 'system'],
  ])('%s → %s', (_name, s, c, expected) => {
    expect(decideSignal(s, c).kind).toBe(expected);
  });

  it('asks for window attention only for needs-input with bouncing on', () => {
    expect(decideSignal(signal({ kind: 'needs-input', source: 'permission', sessionId: 's2' }), ctx())).toEqual({ kind: 'system', requestAttention: true });
    expect(decideSignal(signal(), ctx())).toEqual({ kind: 'system', requestAttention: false });
  });

  it.each([
    ['completed', undefined, 'complete'],
    ['failed', undefined, 'failed'],
    ['completed', 'integration-required', 'failed'],
    ['cancelled', undefined, 'silent'],
    ['cancelled', 'timeout', 'failed'],
    ['interrupted', 'paused', 'silent'],
    ['interrupted', 'host-shutdown', 'silent'],
    ['interrupted', undefined, 'failed'],
  ])('a run %s with code %s is %s', (status, code, expected) => {
    expect(classifyRunEnd(status, code)).toBe(expected);
  });

  it('badge: 99+ from 100 sessions, cleared with the preference off', () => {
    expect(badgeFor(120, true)).toBe('99+');
    expect(badgeFor(7, true)).toBe('7');
    expect(badgeFor(120, false)).toBeNull();
    expect(badgeFor(0, true)).toBeNull();
  });

  it('preferences: a non-boolean member takes its default, unreadable data gives all defaults', () => {
    expect(parsePreferences('{"sound":false,"badge":"no"}')).toEqual({ ...DEFAULT_PREFERENCES, sound: false });
    expect(parsePreferences('{oops')).toEqual(DEFAULT_PREFERENCES);
  });
});

function memoryStorage(): Pick<Storage, 'getItem' | 'setItem'> & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
}

function fakeShell(status = 'delivered') {
  const delivered: AttentionDeliverInput[] = [];
  const badges: (string | null)[] = [];
  const removed: string[][] = [];
  const shell: AttentionShell = {
    ...browserAttentionShell,
    capabilities: async () => ({ nativeCenter: true, clickActivation: true, authorizationReliable: true }),
    deliver: async (input) => {
      delivered.push(input);
      return status;
    },
    setBadge: async (badge) => void badges.push(badge),
    removeDelivered: async (ids) => void removed.push(ids),
  };
  return { shell, delivered, badges, removed };
}

function setup(options: { status?: string; presence?: 'active' | 'inactive' } = {}) {
  const clock = new FakeClock();
  clock.time = T0;
  const store = createAppStore(openSession('s1'));
  store.dispatch({ type: 'host/status', ready: true, mock: false });
  if (options.presence === 'inactive') store.dispatch({ type: 'attention/presence', presence: 'inactive' });
  const listeners = new Set<(push: HostPush) => void>();
  const emit = (push: HostPush) => listeners.forEach((l) => l(push));
  const host = fakeShell(options.status);
  const notices: AttentionNotice[] = [];
  const opened: string[] = [];
  const controller = createAttentionController({
    client: { subscribe: (l) => (listeners.add(l), () => listeners.delete(l)) },
    store,
    shell: host.shell,
    timers: clock,
    locale: () => 'en',
    storage: memoryStorage(),
    showNotice: (n) => notices.push(n),
    openSession: (id) => opened.push(id),
  });
  return { clock, store, emit, host, notices, opened, controller };
}

const runEnd = (runId: string, sessionId: string, fields: Record<string, unknown> = {}): HostPush => ({
  type: 'run/terminal',
  sessionId,
  run: { runId, sessionId, kind: 'session-turn', status: 'completed', endedAt: new Date(T0).toISOString(), ...fields },
});

describe('attention controller', () => {
  it('a run completing in the visible active session with the window focused gives no notice and no mark', async () => {
    const t = setup();
    t.clock.time = T0;
    t.store.dispatch({ type: 'run/terminal', run: runEnd('r1', 's1').run as never, at: T0 });
    t.emit(runEnd('r1', 's1'));
    await flush();
    expect(t.notices).toEqual([]);
    expect(t.host.delivered).toEqual([]);
    expect(t.store.getState().completedAttentionSessionIds).toEqual([]);
  });

  it('the same permission request pushed twice is announced once', async () => {
    const t = setup({ presence: 'inactive' });
    const push: HostPush = { type: 'permission/request', sessionId: 's2', requestId: 'p1', action: 'shell:run' };
    t.emit(push);
    t.emit(push);
    await flush();
    expect(t.host.delivered).toHaveLength(1);
    expect(t.host.delivered[0]).toMatchObject({ title: 'Approval needed', attentionKey: 'permission:p1', identifier: 'tavro.attention.s2' });
    t.emit(push);
    await flush();
    expect(t.host.delivered).toHaveLength(1);
  });

  it('the fourth system notification within a minute uses the summary identifier', async () => {
    const t = setup({ presence: 'inactive' });
    t.clock.time = T0;
    for (let i = 1; i <= 4; i++) {
      t.emit(runEnd(`r${i}`, `s${i + 1}`));
      await flush();
    }
    expect(t.host.delivered.map((d) => d.identifier)).toEqual(['tavro.attention.s2', 'tavro.attention.s3', 'tavro.attention.s4', 'tavro.attention.summary']);
  });

  it('after a reconnect three run endings inside the quiet period give one summary', async () => {
    const t = setup({ presence: 'inactive' });
    t.clock.time = T0;
    t.store.dispatch({ type: 'host/status', ready: false, mock: false });
    t.store.dispatch({ type: 'host/status', ready: true, mock: false });
    expect(t.controller.isCatchingUp()).toBe(true);
    for (let i = 1; i <= 3; i++) {
      t.emit(runEnd(`r${i}`, `s${i + 1}`));
      t.clock.advance(1000);
    }
    expect(t.host.delivered).toEqual([]);
    t.clock.advance(1500);
    await flush();
    expect(t.host.delivered).toHaveLength(1);
    expect(t.host.delivered[0]).toMatchObject({ identifier: 'tavro.attention.summary', threadId: 'general', title: '3 sessions need you' });
    t.emit(runEnd('r1', 's2'));
    await flush();
    expect(t.host.delivered).toHaveLength(1);
  });

  it('a completion that ended 20 minutes ago goes to the catch-up summary', async () => {
    const t = setup();
    t.clock.time = T0 + 20 * 60_000;
    t.emit(runEnd('r1', 's2'));
    expect(t.notices).toEqual([]);
    t.clock.advance(1500);
    expect(t.notices).toHaveLength(1);
    expect(t.notices[0]).toMatchObject({ tone: 'info', title: '1 session needs you', sessionId: 's2' });
  });

  it('"host/replay-done" ends the catch-up at once', async () => {
    const t = setup();
    t.emit({ type: 'snapshot', currentSeq: 4 });
    t.emit({ type: 'permission/request', sessionId: 's2', requestId: 'p9', action: 'x' });
    t.emit({ type: 'host/replay-done' });
    expect(t.notices).toHaveLength(1);
    expect(t.notices[0]).toMatchObject({ body: '1 waiting for approval', sessionId: 's2' });
  });

  it('paused runs raise nothing; interrupted without a code raises a failure', async () => {
    const t = setup();
    t.emit(runEnd('r1', 's2', { status: 'interrupted', terminalCode: 'paused' }));
    t.emit(runEnd('r2', 's3', { status: 'interrupted' }));
    expect(t.notices.map((n) => [n.tone, n.title, n.sessionId])).toEqual([['error', 'Run failed', 's3']]);
  });

  it('falls back to an in-app notice when the shell cannot deliver and the user is present', async () => {
    const t = setup({ status: 'unsupported' });
    t.store.dispatch({ type: 'attention/visible-sessions', sessionIds: ['s1'], conversationCovered: true });
    t.emit(runEnd('r1', 's1'));
    await flush();
    expect(t.notices).toHaveLength(1);
  });

  it('keeps the badge and the delivered list in step with the sessions needing attention', async () => {
    const t = setup({ presence: 'inactive' });
    t.store.dispatch({ type: 'run/terminal', run: runEnd('x', 's2').run as never, at: T0 });
    await flush();
    expect(t.host.badges).toEqual(['1']);
    t.store.dispatch({ type: 'session/attention-dismiss', sessionId: 's2' });
    await flush();
    expect(t.host.badges).toEqual(['1', null]);
    expect(t.host.removed).toEqual([['tavro.attention.s2']]);
  });
});

describe('attention activation', () => {
  function activationSetup(pending: unknown = null) {
    const clock = new FakeClock();
    const store = createAppStore(openSession('s1'));
    store.dispatch({ type: 'session/update', session: { id: 's1', name: 'One' } });
    let activate: (payload: unknown) => void = () => {};
    const pendingQueue = [pending];
    const shell: AttentionShell = {
      ...browserAttentionShell,
      takePendingActivation: async () => pendingQueue.shift() ?? null,
      listenActivate: async (handler) => {
        activate = handler;
        return () => {};
      },
    };
    const opened: string[] = [];
    const notices: string[] = [];
    const stop = startAttentionActivation({ shell, store, timers: clock, locale: () => 'en', openSession: (id) => opened.push(id), notify: (t) => notices.push(t) });
    return { clock, store, opened, notices, stop, activate: (p: unknown) => activate(p) };
  }

  it('opens a pending activation at start, and a clicked one once per key', async () => {
    const t = activationSetup({ sessionId: 's1', attentionKey: 'run:r0' });
    await flush();
    expect(t.opened).toEqual(['s1']);
    t.store.dispatch({ type: 'session/update', session: { id: 's2', name: 'Two' } });
    t.activate({ sessionId: 's2', attentionKey: 'run:r1' });
    t.activate({ sessionId: 's2', attentionKey: 'run:r1' });
    await flush();
    expect(t.opened).toEqual(['s1', 's2']);
  });

  it('ignores an invalid activation with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const t = activationSetup();
    await flush();
    t.activate({ sessionId: 'bad id!', attentionKey: 'k' });
    expect(warn).toHaveBeenCalledWith('[tavro] ignored invalid attention activation');
    expect(t.opened).toEqual([]);
  });

  it('waits for the lists to know the session, and gives up after 8 s once the host is ready', async () => {
    const t = activationSetup();
    await flush();
    t.activate({ sessionId: 'later', attentionKey: 'k1' });
    expect(t.opened).toEqual([]);
    t.store.dispatch({ type: 'session/hydrate-scope', scope: { kind: 'general' }, sessions: [{ id: 'later', name: 'Later' }], totalCount: 1, truncated: false });
    expect(t.opened).toEqual(['later']);
    t.store.dispatch({ type: 'host/status', ready: true, mock: false });
    t.activate({ sessionId: 'gone', attentionKey: 'k2' });
    t.clock.advance(8000);
    expect(t.notices).toEqual(['This session is no longer available']);
  });
});
