// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeHarness } from './harness';

const LONG = 'please write a fairly long reply';

async function startLongRun(h: ReturnType<typeof makeHarness>) {
  const sessionId = await h.createSession();
  const { runId } = await h.call<{ runId: string }>('session/prompt', { sessionId, input: { text: LONG } });
  h.clock.advance(150);
  return { sessionId, runId };
}

describe('pause and resume', () => {
  it('pauses a long reply into an interrupted run and resumes it from the checkpoint', async () => {
    const h = makeHarness();
    const { sessionId, runId } = await startLongRun(h);
    const paused = await h.call<{ state: string; checkpointId: string }>('session/pause', { sessionId, runId });
    expect(paused.state).toBe('pausing');
    expect(h.pushesOfType('run/terminal')).toHaveLength(0);
    expect(h.pushesOfType('run/updated').at(-1)?.run).toMatchObject({ status: 'cancelling', phase: 'pausing' });

    h.clock.runAll();
    expect(h.events().at(-1)).toMatchObject({ type: 'session/aborted', runId, reason: 'paused' });
    const terminal = h.pushesOfType('run/terminal');
    expect(terminal).toHaveLength(1);
    expect(terminal[0]?.run).toMatchObject({ runId, status: 'interrupted', terminalCode: 'paused', resumeCheckpointId: paused.checkpointId });
    const partial = (await h.call<{ messages: { role: string; text: string }[] }>('session/messages', { sessionId })).messages[1];
    expect(partial?.text.length).toBeGreaterThan(0);
    expect(partial?.text.length).toBeLessThan(200);
    expect(await h.call('session/pause', { sessionId })).toMatchObject({ state: 'paused', checkpointId: paused.checkpointId });

    const resumed = await h.call<{ runId: string; checkpointId: string; acceptedAt: string }>('session/resume-run', { sessionId });
    expect(resumed.checkpointId).toBe(paused.checkpointId);
    expect(resumed.runId).not.toBe(runId);
    h.clock.runAll();
    expect(h.pushesOfType('run/terminal').at(-1)?.run).toMatchObject({ runId: resumed.runId, status: 'completed' });
    const reply = h.events()
      .filter((event) => event.runId === resumed.runId && event.type === 'message/text_delta')
      .map((event) => event.delta)
      .join('');
    expect(reply).toContain('You said: Continue the interrupted task from the current transcript and tool state.');
    const messages = (await h.call<{ messages: { role: string }[] }>('session/messages', { sessionId })).messages;
    expect(messages.map((message) => message.role)).toEqual(['user', 'assistant', 'assistant']);

    const again = await h.send('session/resume-run', { sessionId });
    expect(again).toMatchObject({ success: false, error: 'no-active-checkpoint' });
  });

  it('refuses a resume with another checkpoint id and while a run is active', async () => {
    const h = makeHarness();
    const { sessionId, runId } = await startLongRun(h);
    await h.call('session/pause', { sessionId, runId });
    h.clock.runAll();
    expect(await h.send('session/resume-run', { sessionId, checkpointId: 'other' })).toMatchObject({
      success: false,
      error: 'resume-checkpoint-mismatch',
    });
    await h.call('session/resume-run', { sessionId });
    expect(await h.send('session/resume-run', { sessionId })).toMatchObject({
      success: false,
      error: `run-active: session ${sessionId} already has foreground run`,
    });
  });

  it('answers pause without a run or for another run', async () => {
    const h = makeHarness();
    const idle = await h.createSession();
    expect(await h.call('session/pause', { sessionId: idle })).toMatchObject({ reason: 'no-active-run' });
    const { sessionId, runId } = await startLongRun(h);
    expect(await h.call('session/pause', { sessionId, runId: 'other-run' })).toEqual({
      state: 'pausing',
      reason: 'run-mismatch',
      activeRunId: runId,
    });
    h.clock.advance(100);
    expect(h.pushesOfType('run/terminal')).toHaveLength(0);
  });
});

describe('abort', () => {
  it('cancels the active run and stores the partial reply', async () => {
    const h = makeHarness();
    const { sessionId, runId } = await startLongRun(h);
    expect(await h.call('session/abort', { sessionId, runId })).toMatchObject({ cancelled: true });
    h.clock.runAll();
    expect(h.pushesOfType('run/terminal')[0]?.run).toMatchObject({ runId, status: 'cancelled', terminalCode: 'cancelled' });
    const deltas = h.events().filter((event) => event.type === 'message/text_delta').map((event) => event.delta).join('');
    const stored = (await h.call<{ messages: { text: string; status: string }[] }>('session/messages', { sessionId })).messages[1];
    expect(stored).toMatchObject({ text: deltas, status: 'done' });
    expect(await h.call('session/abort', { sessionId })).toEqual({ cancelled: false, reason: 'no-active-run' });
  });

  it('names the active run when asked to stop another', async () => {
    const h = makeHarness();
    const { sessionId, runId } = await startLongRun(h);
    expect(await h.call('session/abort', { sessionId, runId: 'stale' })).toEqual({ cancelled: false, reason: 'run-mismatch', activeRunId: runId });
  });
});

describe('steering', () => {
  it.each([
    ['session/steer', (sessionId: string) => ({ sessionId, message: 'go left' })],
    ['run/intervention-submit', (sessionId: string) => ({ sessionId, interventionId: 'i1', input: { text: 'go left' } })],
  ])('%s needs a foreground run', async (type, fields) => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    expect(await h.send(type, fields(sessionId))).toMatchObject({
      success: false,
      error: `no-active-run: session ${sessionId} has no foreground run`,
    });
    const { runId } = await h.call<{ runId: string }>('session/prompt', { sessionId, input: { text: LONG } });
    expect(await h.send(type, { ...fields(sessionId), runId: 'old-run' })).toMatchObject({
      success: false,
      error: `run-mismatch: requested old-run, active ${runId}`,
    });
  });

  it('applies an intervention 50 ms later, or expires it when the run ended first', async () => {
    const h = makeHarness();
    const { sessionId, runId } = await startLongRun(h);
    const { intervention } = await h.call<{ intervention: Record<string, unknown> }>('run/intervention-submit', {
      sessionId,
      runId,
      interventionId: 'steer-1',
      userMessageId: 'steer-msg',
      input: { text: 'also add tests' },
    });
    expect(intervention).toMatchObject({ status: 'pending', revision: 1 });
    expect(h.pushesOfType('transcript/append').at(-1)?.message).toMatchObject({ id: 'steer-msg', role: 'user', text: 'also add tests' });
    h.clock.advance(50);
    expect(h.pushesOfType('run/intervention-updated').at(-1)?.intervention).toMatchObject({ status: 'applied', revision: 3 });

    await h.call('run/intervention-submit', { sessionId, runId, interventionId: 'steer-2', input: { text: 'late' } });
    await h.call('session/abort', { sessionId, runId });
    h.clock.runAll();
    expect(h.pushesOfType('run/intervention-updated').at(-1)?.intervention).toMatchObject({
      interventionId: 'steer-2',
      status: 'expired',
      terminalReason: 'run-ended',
    });
  });

  it('edits a pending intervention only at its revision', async () => {
    const h = makeHarness();
    const { sessionId, runId } = await startLongRun(h);
    await h.call('run/intervention-submit', { sessionId, runId, interventionId: 's', input: { text: 'one' } });
    expect(await h.send('run/intervention-edit', { sessionId, runId, interventionId: 's', expectedRevision: 2, input: { text: 'two' } })).toMatchObject({
      success: false,
      error: 'intervention-revision-conflict',
      problem: { code: 'intervention-revision-conflict' },
    });
    const edited = await h.call<{ intervention: Record<string, unknown> }>('run/intervention-edit', {
      sessionId,
      runId,
      interventionId: 's',
      expectedRevision: 1,
      input: { text: 'two' },
    });
    expect(edited.intervention).toMatchObject({ revision: 2, input: { text: 'two' } });
    h.clock.advance(50);
    expect(await h.send('run/intervention-cancel', { sessionId, runId, interventionId: 's', expectedRevision: 4 })).toMatchObject({
      error: 'intervention-revision-conflict',
    });
  });
});
