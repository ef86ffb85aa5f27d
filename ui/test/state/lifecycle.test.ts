// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { branchWaitText } from '../../src/state/texts';
import { commandsOfType, flush, makeLifecycleHarness } from './lifecycleHarness';

const LONG = 'please give a fairly long reply';

describe('run lifecycle against the simulated host', () => {
  it('send → stream → complete', async () => {
    const h = await makeLifecycleHarness();
    const sessionId = await h.openNewSession();
    expect(h.store.getState().foregroundAdmission).toBe('ready');
    const result = await h.lifecycle.send({ text: 'hello' });
    expect(result.ok).toBe(true);
    expect(h.store.getState().runPhase).toBe('streaming');
    const prompt = h.requests.find((r) => r.command.type === 'session/prompt')!;
    expect(prompt.idempotencyKey).toMatch(/^[0-9a-f-]{36}$/);
    expect(prompt.command).toMatchObject({ sessionId, foreground: { kind: 'if-idle' }, input: { text: 'hello' } });
    await h.runToIdle();
    const s = h.store.getState();
    expect(s.runPhase).toBe('idle');
    expect(s.runTerminal.kind).toBe('complete');
    expect(s.messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(s.messages[1]!.text).toContain('You said: hello');
    expect(s.messages[1]!.tools[0]).toMatchObject({ toolName: 'mock_echo', status: 'done' });
    expect(s.sessionEntitiesById[sessionId]!.lastPreview).toBe('hello');
  });

  it('a send while running is queued and starts after the first run ends', async () => {
    const h = await makeLifecycleHarness();
    await h.openNewSession();
    await h.lifecycle.send({ text: LONG });
    await h.advance(200);
    expect(h.store.getState().streaming).toBe(true);
    const queued = await h.lifecycle.send({ text: 'second question' });
    expect(queued.ok).toBe(true);
    expect(commandsOfType(h, 'session/queued-turn-submit')).toHaveLength(1);
    expect(commandsOfType(h, 'session/prompt')).toHaveLength(1);
    await h.runToIdle();
    const s = h.store.getState();
    const users = s.messages.filter((m) => m.role === 'user');
    expect(users.map((m) => m.text)).toEqual([LONG, 'second question']);
    expect(s.messages.at(-1)!.text).toContain('You said: second question');
    expect(s.runTerminal.kind).toBe('complete');
    const turns = Object.values(s.queuedTurnsBySession).flat();
    expect(turns.map((t) => t.status)).toEqual(['started']);
  });

  it('stop ends the run stopped', async () => {
    const h = await makeLifecycleHarness();
    await h.openNewSession();
    await h.lifecycle.send({ text: LONG });
    await h.advance(300);
    const stopping = h.lifecycle.stop();
    expect(h.store.getState().runPhase).toBe('aborting');
    expect((await stopping).ok).toBe(true);
    await h.runToIdle();
    const s = h.store.getState();
    expect(s.runTerminal.kind).toBe('stopped');
    expect(s.runPhase).toBe('idle');
    expect(s.activeRunId).toBeNull();
  });

  it('pause ends the run paused with a checkpoint, and resume runs it to completion', async () => {
    const h = await makeLifecycleHarness();
    await h.openNewSession();
    await h.lifecycle.send({ text: LONG });
    await h.advance(300);
    expect((await h.lifecycle.pause()).ok).toBe(true);
    await h.runToIdle();
    let s = h.store.getState();
    expect(s.runTerminal.kind).toBe('paused');
    const checkpointId = s.runTerminal.kind === 'paused' ? s.runTerminal.checkpointId : undefined;
    expect(checkpointId).toBeTruthy();
    const resumed = await h.lifecycle.resume();
    expect(resumed.ok).toBe(true);
    expect(commandsOfType(h, 'session/resume-run')[0]).toMatchObject({ checkpointId });
    await h.runToIdle();
    s = h.store.getState();
    expect(s.runTerminal.kind).toBe('complete');
    expect(s.runPhase).toBe('idle');
  });

  it('sending while admission is reconciling does nothing', async () => {
    const h = await makeLifecycleHarness();
    await h.openNewSession();
    h.store.dispatch({ type: 'foreground/admission', admission: 'reconciling' });
    const result = await h.lifecycle.send({ text: 'hello' });
    expect(result).toEqual({ ok: false, error: null });
    expect(h.store.getState().messages).toEqual([]);
    expect(commandsOfType(h, 'session/prompt')).toHaveLength(0);
  });

  // After a host crash the page waits for the restarted host; send, stop, pause and resume used to
  // return without a word, so the user could not tell a dead composer from a slow one.
  it('while the host is not ready, send, stop, pause and resume each say so and send nothing', async () => {
    const h = await makeLifecycleHarness();
    await h.openNewSession();
    h.store.dispatch({ type: 'host/status', ready: false, mock: false });
    const sentBefore = h.handled.length;
    for (const action of [() => h.lifecycle.send({ text: 'hello' }), () => h.lifecycle.stop(), () => h.lifecycle.pause(), () => h.lifecycle.resume()]) {
      expect(await action()).toEqual({ ok: false, error: null });
    }
    expect(h.notices).toEqual(Array(4).fill('Host：正在连接…'));
    expect(h.handled.slice(sentBefore)).toEqual([]);
    expect(h.store.getState().messages).toEqual([]);
  });

  it('a permission is resolved once even when the user clicks twice', async () => {
    const h = await makeLifecycleHarness();
    const sessionId = await h.openNewSession();
    h.store.dispatch({ type: 'permission/show', prompt: { requestId: 'perm-1', sessionId, action: 'run ls', detail: '', defaultDecision: 'ask' } });
    const first = h.lifecycle.resolvePermission('perm-1', 'allow');
    const second = h.lifecycle.resolvePermission('perm-1', 'allow');
    await Promise.all([first, second]);
    await flush();
    expect(h.handled.filter((c) => c.type === 'permission/resolve')).toHaveLength(1);
    expect(h.store.getState().permissionQueue).toEqual([]);
  });

  it('a sequence gap during a run re-reads permissions and reloads the transcript keeping the live tail', async () => {
    const h = await makeLifecycleHarness();
    await h.openNewSession();
    await h.lifecycle.send({ text: LONG });
    await h.advance(400);
    const before = h.store.getState().messages.at(-1)!.text;
    expect(before.length).toBeGreaterThan(0);
    const reloadsBefore = commandsOfType(h, 'session/messages').length;
    h.triggerGap();
    await flush();
    expect(commandsOfType(h, 'permission/pending-list').length).toBeGreaterThan(0);
    expect(commandsOfType(h, 'session/foreground-run').length).toBeGreaterThan(0);
    expect(commandsOfType(h, 'session/messages').length).toBe(reloadsBefore + 1);
    const s = h.store.getState();
    expect(s.runPhase).toBe('streaming');
    expect(s.messages.at(-1)!.text.startsWith(before)).toBe(true);
    await h.runToIdle();
    expect(h.store.getState().runTerminal.kind).toBe('complete');
  });
});

describe('sending from the landing', () => {
  it('creates one session with the draft engine and model, sends once, and streams into it', async () => {
    const h = await makeLifecycleHarness();
    expect(h.store.getState().activeSessionId).toBeNull();
    const model = { protocol: 'openai-compatible', providerId: 'p', modelId: 'm' };
    const [first, second] = await Promise.all([h.lifecycle.send({ text: 'from the landing', model }), h.lifecycle.send({ text: 'from the landing', model })]);
    expect([first.ok, second.ok].sort()).toEqual([false, true]);
    const creates = commandsOfType(h, 'session/create');
    expect(creates).toHaveLength(1);
    expect(creates[0]).toMatchObject({ input: { scope: { kind: 'general' }, agentId: 'zeph', model } });
    const prompts = commandsOfType(h, 'session/prompt');
    expect(prompts).toHaveLength(1);
    const sessionId = h.store.getState().activeSessionId;
    expect(prompts[0]).toMatchObject({ sessionId, input: { text: 'from the landing' } });
    await h.runToIdle();
    const s = h.store.getState();
    expect(s.messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(s.runTerminal.kind).toBe('complete');
  });

  it('in an untrusted project it opens the trust dialog and sends nothing', async () => {
    const h = await makeLifecycleHarness();
    await h.navigator.openProject('/w/untrusted', { autoTrust: false });
    h.store.dispatch({ type: 'project/trust-dialog', open: false });
    const result = await h.lifecycle.send({ text: 'hello' });
    expect(result).toEqual({ ok: false, error: null });
    expect(h.store.getState()).toMatchObject({ trustDialogOpen: true, activeSessionId: null, messages: [] });
    expect(commandsOfType(h, 'session/create')).toHaveLength(0);
    expect(commandsOfType(h, 'session/prompt')).toHaveLength(0);
  });
});

describe('paused prompt retraction', () => {
  it('pausing before any reply puts the prompt back into the composer and out of the transcript', async () => {
    const restored: { sessionId: string | null; text: string }[] = [];
    const h = await makeLifecycleHarness({ restoreDraft: (sessionId, draft) => restored.push({ sessionId, text: draft.text }) });
    const sessionId = await h.openNewSession();
    await h.lifecycle.send({ text: LONG });
    expect((await h.lifecycle.pause()).ok).toBe(true);
    await h.runToIdle();
    const s = h.store.getState();
    expect(commandsOfType(h, 'session/retract-paused-prompt')).toHaveLength(1);
    expect(restored).toEqual([{ sessionId, text: LONG }]);
    expect(s.messages.filter((m) => m.role === 'user')).toEqual([]);
    expect(s.runTerminal.kind).toBe('none');
  });
});

describe('branching against the simulated host', () => {
  async function finishedTurn() {
    const h = await makeLifecycleHarness();
    const { createBranching } = await import('../../src/state/branching');
    const branching = createBranching({ client: h.port, store: h.store, navigator: h.navigator, timers: h.clock, notify: (t) => h.notices.push(t) });
    await h.openNewSession();
    await h.lifecycle.send({ text: 'first question' });
    await h.runToIdle();
    const userId = h.store.getState().messages[0]!.id;
    return { h, branching, userId };
  }

  it('retry clips after the user message and streams a new reply', async () => {
    const { h, branching, userId } = await finishedTurn();
    const result = await branching.retry(userId, false);
    expect(result.ok).toBe(true);
    expect(commandsOfType(h, 'session/prompt').at(-1)).toMatchObject({ input: { text: '', retryUserMessageId: userId } });
    await h.runToIdle();
    const s = h.store.getState();
    expect(s.messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(s.runTerminal.kind).toBe('complete');
  });

  it('edit and resend branches, and switching back restores the first branch', async () => {
    const { h, branching, userId } = await finishedTurn();
    expect((await branching.editAndResend(userId, { text: 'second wording' })).ok).toBe(true);
    await h.runToIdle();
    let s = h.store.getState();
    expect(s.messages.map((m) => m.text.split('\n').at(-1))).toEqual(['second wording', 'You said: second wording']);
    expect((await branching.switchBranch(userId)).ok).toBe(true);
    s = h.store.getState();
    expect(s.messages[0]!.text).toBe('first question');
  });

  it('refuses to branch while a run streams, and truncating removes the tail', async () => {
    const { h, branching, userId } = await finishedTurn();
    await h.lifecycle.send({ text: LONG });
    await h.advance(100);
    const refused = await branching.retry(userId, false);
    expect(refused).toEqual({ ok: false, error: branchWaitText('zh-CN', 'retrying') });
    expect(h.notices.at(-1)).toBe(branchWaitText('zh-CN', 'retrying'));
    await h.runToIdle();
    expect((await branching.truncateFrom(userId)).ok).toBe(true);
    expect(h.store.getState().messages).toEqual([]);
  });
});

describe('send now on a queued turn', () => {
  it('steers the running run with the turn once, leaves no queue item and no second run', async () => {
    const h = await makeLifecycleHarness();
    const sessionId = await h.openNewSession();
    await h.lifecycle.send({ text: LONG });
    await h.advance(200);
    await h.lifecycle.send({ text: 'follow-up' });
    await flush();
    const turn = h.store.getState().queuedTurnsBySession[sessionId]![0]!;
    expect((await h.lifecycle.sendQueuedTurnNow(turn.queuedTurnId)).ok).toBe(true);
    const [submit] = commandsOfType(h, 'run/intervention-submit');
    expect(submit).toMatchObject({ adoptQueuedTurn: turn.queuedTurnId, expectedRevision: turn.revision, userMessageId: turn.userMessageId });
    await flush();
    expect(h.store.getState().queuedTurnsBySession[sessionId]!.filter((t) => t.status === 'pending')).toEqual([]);
    await h.runToIdle();
    const s = h.store.getState();
    expect(commandsOfType(h, 'session/prompt')).toHaveLength(1);
    expect(s.messages.filter((m) => m.role === 'user').map((m) => m.text)).toEqual([LONG, 'follow-up']);
    expect(s.messages.filter((m) => m.text.includes('You said: follow-up'))).toEqual([]);
    expect(new Set(s.messages.map((m) => m.id)).size).toBe(s.messages.length);
  });
});
