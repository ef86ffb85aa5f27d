// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeHarness } from './harness';

type Messages = { messages: { id: string; role: string; text: string }[] };

describe('session management', () => {
  it('retracts a prompt paused before any reply, but not one that has output', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession('retract');
    const { runId } = await h.call<{ runId: string }>('session/prompt', {
      sessionId,
      input: { text: 'abort me', clientMessageId: 'p1', contextRefs: [{ kind: 'file', path: 'a.ts' }] },
    });
    const { checkpointId } = await h.call<{ checkpointId: string }>('session/pause', { sessionId, runId });
    h.clock.runAll();
    expect(await h.call('session/retract-paused-prompt', { sessionId, checkpointId: 'other' })).toMatchObject({ retracted: false });
    const retracted = await h.call<Messages & { retracted: boolean; text: string; contextRefs: unknown[] }>('session/retract-paused-prompt', {
      sessionId,
      checkpointId,
      messageProjection: 'tail',
    });
    expect(retracted).toMatchObject({ retracted: true, text: 'abort me', contextRefs: [{ kind: 'file', path: 'a.ts' }], messages: [] });
    expect(await h.send('session/resume-run', { sessionId })).toMatchObject({ error: 'no-active-checkpoint' });

    const later = await h.call<{ runId: string }>('session/prompt', { sessionId, input: { text: 'abort later' } });
    h.clock.advance(200);
    const paused = await h.call<{ checkpointId: string }>('session/pause', { sessionId, runId: later.runId });
    h.clock.runAll();
    expect(await h.call('session/retract-paused-prompt', { sessionId, checkpointId: paused.checkpointId })).toEqual({
      retracted: false,
      reason: 'assistant-output-exists',
    });
  });

  it('branches from an edited message and switches back, asking first when writes would be left behind', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession('branches');
    await h.call('session/prompt', { sessionId, input: { text: '__TAVRO_TOOL_CARDS__ first try', clientMessageId: 'u1' } });
    h.clock.runAll();
    const blocked = await h.send('session/prompt', { sessionId, input: { text: 'second try', clientMessageId: 'u2', branchFromMessageId: 'u1' } });
    expect(blocked).toMatchObject({ success: false, problem: { code: 'branch-leaves-writes', data: { files: ['src/formatter.ts'] } } });
    await h.call('session/prompt', { sessionId, input: { text: 'second try', clientMessageId: 'u2', branchFromMessageId: 'u1', confirm: true } });
    h.clock.runAll();
    const onBranch = await h.call<Messages>('session/messages', { sessionId });
    expect(onBranch.messages.map((message) => message.id === 'u2' ? 'u2' : message.role)).toEqual(['u2', 'assistant']);
    expect(h.pushesOfType('session/branch-updated').at(-1)).toMatchObject({ branchPointCount: 1 });

    // Back to the first try: the current branch wrote nothing, so nothing is left behind.
    const back = await h.call<Messages & { status: string }>('session/branch-switch', { sessionId, targetMessageId: 'u1', messageProjection: 'tail' });
    expect(back.status).toBe('switched');
    expect(back.messages[0]?.id).toBe('u1');
    expect(back.messages).toHaveLength(5);
    // Leaving the first try again would strand its file write.
    expect(await h.call('session/branch-switch', { sessionId, targetMessageId: 'u2', messageProjection: 'tail' })).toEqual({
      status: 'needs-confirmation',
      offPathWrites: ['src/formatter.ts'],
    });
    const confirmed = await h.call<Messages & { status: string }>('session/branch-switch', { sessionId, targetMessageId: 'u2', confirm: true });
    expect(confirmed.messages[0]?.id).toBe('u2');
  });

  it('switches branches and truncates from a message', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession('switch');
    await h.call('session/prompt', { sessionId, input: { text: 'one', clientMessageId: 'u1' } });
    h.clock.runAll();
    await h.call('session/prompt', { sessionId, input: { text: 'two', clientMessageId: 'u2' } });
    h.clock.runAll();
    await h.call('session/prompt', { sessionId, input: { text: 'other two', clientMessageId: 'u2b', branchFromMessageId: 'u2' } });
    h.clock.runAll();
    const switched = await h.call<Messages & { status: string }>('session/branch-switch', { sessionId, targetMessageId: 'u2', messageProjection: 'tail' });
    expect(switched.status).toBe('switched');
    expect(switched.messages.map((message) => message.text.split('\n')[0])).toEqual(['one', 'tavro desktop mock reply.', 'two', 'tavro desktop mock reply.']);
    const truncated = await h.call<Messages & { removedCount: number }>('session/truncate-from', { sessionId, messageId: 'u2', messageProjection: 'tail' });
    expect(truncated.removedCount).toBe(2);
    expect(truncated.messages.map((message) => message.role)).toEqual(['user', 'assistant']);
    expect(await h.call('session/branch-list', { sessionId })).toMatchObject({ branchPoints: [] });
  });

  it('refuses to delete a busy session unless forced, and a forced delete starts nothing queued', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession('busy');
    await h.call('session/prompt', { sessionId, input: { text: 'a fairly long reply' } });
    await h.call('session/queued-turn-submit', { sessionId, queuedTurnId: 'q', input: { text: 'queued' } });
    expect(await h.send('session/delete', { sessionId })).toMatchObject({ success: false, problem: { code: 'session-busy' } });
    await h.call('session/delete', { sessionId, force: true });
    h.clock.runAll();
    expect(h.pushesOfType('session/index-updated').at(-1)).toEqual({ type: 'session/index-updated', op: 'deleted', sessionId });
    expect(h.pushesOfType('run/updated').filter((push) => (push.run as { phase: string }).phase === 'accepted')).toHaveLength(1);
    expect(h.clock.pending).toBe(0);
  });

  it('forks at a message with fresh ids and a lineage back to the source', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession('source');
    await h.call('session/prompt', { sessionId, input: { text: 'keep me', clientMessageId: 'u1' } });
    h.clock.runAll();
    await h.promptAndFinish(sessionId, 'not in the fork');
    const fork = await h.call<Messages & { sessionId: string; session: { origin: Record<string, unknown>; name: string } }>('session/fork', {
      sessionId,
      messageId: 'u1',
      messageProjection: 'tail',
    });
    expect(fork.messages.map((message) => message.text)).toEqual(['keep me']);
    expect(fork.messages[0]?.id).not.toBe('u1');
    expect(fork.session).toMatchObject({ name: 'source (fork)', origin: { kind: 'fork', rootSessionId: sessionId, sourceSessionId: sessionId } });
    const lineage = await h.call<{ rootSessionId: string; nodes: { sessionId: string }[] }>('session/lineage', { sessionId: fork.sessionId });
    expect(lineage.rootSessionId).toBe(sessionId);
    expect(lineage.nodes.map((node) => node.sessionId).sort()).toEqual([sessionId, fork.sessionId].sort());
  });
});
