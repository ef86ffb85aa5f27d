// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeHarness } from './harness';

type Turn = { queuedTurnId: string; status: string; revision: number; sequence: number; startedRunId?: string };

async function busySession(h: ReturnType<typeof makeHarness>) {
  const sessionId = await h.createSession();
  const { runId } = await h.call<{ runId: string }>('session/prompt', { sessionId, input: { text: 'a fairly long reply please' } });
  return { sessionId, runId };
}

function submit(h: ReturnType<typeof makeHarness>, sessionId: string, queuedTurnId: string, input: Record<string, unknown>) {
  return h.send('session/queued-turn-submit', { sessionId, queuedTurnId, userMessageId: `msg-${queuedTurnId}`, input });
}

describe('queued turns', () => {
  it('starts a turn queued during a run right after that run ends', async () => {
    const h = makeHarness();
    const { sessionId, runId } = await busySession(h);
    const answer = await h.call<{ queuedTurn: Turn; queueRevision: number }>('session/queued-turn-submit', {
      sessionId,
      queuedTurnId: 'q1',
      userMessageId: 'm-q1',
      input: { text: 'next thing' },
    });
    expect(answer.queuedTurn).toMatchObject({ status: 'pending', revision: 1 });
    h.clock.runAll();
    const order = h.pushes
      .map((entry) => entry.push)
      .filter((push) => push.type === 'run/terminal' || push.type === 'session/queued-turn-updated' || (push.type === 'run/updated' && (push.run as { phase: string }).phase === 'accepted'))
      .map((push) =>
        push.type === 'session/queued-turn-updated'
          ? `turn:${(push.queuedTurn as Turn).status}`
          : `${push.type}:${(push.run as { runId: string }).runId === runId ? 'first' : 'second'}`,
      );
    expect(order).toEqual([
      'run/updated:first',
      'turn:pending',
      'run/terminal:first',
      'turn:starting',
      'run/updated:second',
      'turn:started',
      'run/terminal:second',
    ]);
    const started = h.pushesOfType('session/queued-turn-updated').at(-1)?.queuedTurn as Turn;
    expect(started.startedRunId).toBe((h.pushesOfType('run/terminal').at(-1)?.run as { runId: string }).runId);
    const messages = (await h.call<{ messages: { id: string; role: string }[] }>('session/messages', { sessionId })).messages;
    expect(messages.map((message) => message.id === 'm-q1' ? 'queued' : message.role)).toEqual(['user', 'assistant', 'queued', 'assistant']);
    expect(await h.call('session/queued-turn-list', { sessionId })).toMatchObject({ queuedTurns: [] });
  });

  it('starts a turn at once when nothing runs', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await submit(h, sessionId, 'q', { text: 'now' });
    h.clock.advance(0);
    expect(await h.call('session/foreground-run', { sessionId })).toMatchObject({ run: { status: 'running' } });
  });

  it.each([
    ['no text, attachment or context', { text: '  ' }, 'queued-turn-empty: text, attachment, or context is required'],
    ['a text over 64 KiB', { text: 'é'.repeat(32769) }, 'queued-turn-bounds-exceeded: text exceeds 64 KiB'],
    ['a resume prompt', { text: 'go on', source: 'resume' }, 'queued-turn-input-invalid: resume prompts cannot be queued'],
    ['a continuation prompt', { text: '', source: 'continuation' }, 'queued-turn-input-invalid: resume prompts cannot be queued'],
  ])('refuses %s', async (_case, input, error) => {
    const h = makeHarness();
    const { sessionId } = await busySession(h);
    expect(await submit(h, sessionId, 'q', input)).toMatchObject({ success: false, error });
  });

  it('accepts a turn with only an attachment', async () => {
    const h = makeHarness();
    const { sessionId } = await busySession(h);
    expect((await submit(h, sessionId, 'q', { text: '', attachments: [{ id: 'a' }] })).success).toBe(true);
  });

  it('holds at most 20 waiting turns and 512 KiB of their text', async () => {
    const h = makeHarness();
    const { sessionId } = await busySession(h);
    for (let i = 0; i < 20; i++) expect((await submit(h, sessionId, `q${i}`, { text: `turn ${i}` })).success).toBe(true);
    expect(await submit(h, sessionId, 'q20', { text: 'one too many' })).toMatchObject({ success: false, error: 'queued-turn-queue-full' });

    const other = await busySession(h);
    for (let i = 0; i < 8; i++) expect((await submit(h, other.sessionId, `b${i}`, { text: 'x'.repeat(65536) })).success).toBe(true);
    expect(await submit(h, other.sessionId, 'b8', { text: 'x' })).toMatchObject({ error: 'queued-turn-queue-full' });
  });

  it('returns the same turn for an identical resubmission and refuses a different one', async () => {
    const h = makeHarness();
    const { sessionId } = await busySession(h);
    const first = await submit(h, sessionId, 'q', { text: 'same' });
    const again = await submit(h, sessionId, 'q', { text: 'same' });
    expect(again.data).toEqual(first.data);
    expect(await submit(h, sessionId, 'q', { text: 'different' })).toMatchObject({ success: false, error: 'queued-turn-idempotency-conflict' });
  });

  it('edits and cancels only pending turns at their revision', async () => {
    const h = makeHarness();
    const { sessionId } = await busySession(h);
    await submit(h, sessionId, 'q', { text: 'draft' });
    const stale = await h.send('session/queued-turn-edit', { sessionId, queuedTurnId: 'q', expectedRevision: 0, input: { text: 'x' } });
    expect(stale).toMatchObject({ success: false, error: 'queued-turn-revision-conflict' });
    const edited = await h.call<{ queuedTurn: Turn; queueRevision: number }>('session/queued-turn-edit', {
      sessionId,
      queuedTurnId: 'q',
      expectedRevision: 1,
      input: { text: 'final' },
    });
    expect(edited.queuedTurn.revision).toBe(2);
    expect(edited.queueRevision).toBe(2);
    const messages = (await h.call<{ messages: { id: string; text: string }[] }>('session/messages', { sessionId })).messages;
    expect(messages.find((message) => message.id === 'msg-q')?.text).toBe('final');
    expect(await h.send('session/queued-turn-cancel', { sessionId, queuedTurnId: 'missing', expectedRevision: 1 })).toMatchObject({
      error: 'queued-turn-not-found',
    });
    const cancelled = await h.call<{ queuedTurn: Turn }>('session/queued-turn-cancel', { sessionId, queuedTurnId: 'q', expectedRevision: 2 });
    expect(cancelled.queuedTurn.status).toBe('cancelled');
    expect(await h.send('session/queued-turn-cancel', { sessionId, queuedTurnId: 'q', expectedRevision: 3 })).toMatchObject({
      error: 'queued-turn-not-pending',
    });
  });

  it('reorders with the queue revision and exactly the pending ids', async () => {
    const h = makeHarness();
    const { sessionId } = await busySession(h);
    for (const id of ['a', 'b', 'c']) await submit(h, sessionId, id, { text: id });
    const { queueRevision } = await h.call<{ queueRevision: number }>('session/queued-turn-list', { sessionId });
    for (const [expectedQueueRevision, queuedTurnIds] of [
      [queueRevision - 1, ['c', 'b', 'a']],
      [queueRevision, ['c', 'b']],
      [queueRevision, ['c', 'b', 'b']],
      [queueRevision, ['c', 'b', 'x']],
    ] as const) {
      expect(await h.send('session/queued-turn-reorder', { sessionId, expectedQueueRevision, queuedTurnIds })).toMatchObject({
        success: false,
        error: 'queued-turn-reorder-invalid',
      });
    }
    const reordered = await h.call<{ queuedTurns: Turn[] }>('session/queued-turn-reorder', {
      sessionId,
      expectedQueueRevision: queueRevision,
      queuedTurnIds: ['c', 'a', 'b'],
    });
    expect(reordered.queuedTurns.map((turn) => turn.queuedTurnId)).toEqual(['c', 'a', 'b']);
    h.clock.runAll();
    const startedOrder = h.pushesOfType('session/queued-turn-updated')
      .map((push) => push.queuedTurn as Turn)
      .filter((turn) => turn.status === 'started')
      .map((turn) => turn.queuedTurnId);
    expect(startedOrder).toEqual(['c', 'a', 'b']);
  });

  it('replaces the active run with a turn that goes first', async () => {
    const h = makeHarness();
    const idle = await h.createSession();
    expect(await h.send('session/replace-run', { sessionId: idle, input: { text: 'x' } })).toMatchObject({ error: 'queued-turn-no-active-run' });
    const { sessionId, runId } = await busySession(h);
    expect(await h.send('session/replace-run', { sessionId, runId: 'other', input: { text: 'x' } })).toMatchObject({
      error: 'queued-turn-run-mismatch',
    });
    await submit(h, sessionId, 'later', { text: 'later' });
    const replaced = await h.call<{ queuedTurn: Turn; cancelledRunId: string }>('session/replace-run', {
      sessionId,
      runId,
      queuedTurnId: 'now',
      input: { text: 'instead' },
    });
    expect(replaced.cancelledRunId).toBe(runId);
    h.clock.runAll();
    expect(h.pushesOfType('run/terminal')[0]?.run).toMatchObject({ runId, status: 'cancelled' });
    const started = h.pushesOfType('session/queued-turn-updated')
      .map((push) => push.queuedTurn as Turn)
      .filter((turn) => turn.status === 'started')
      .map((turn) => turn.queuedTurnId);
    expect(started).toEqual(['now', 'later']);
  });

  it('turns a pending queued turn into an intervention', async () => {
    const h = makeHarness();
    const { sessionId, runId } = await busySession(h);
    await submit(h, sessionId, 'q', { text: 'steer with me' });
    h.clock.advance(100);
    const { intervention } = await h.call<{ intervention: Record<string, unknown> }>('run/intervention-submit', {
      sessionId,
      runId,
      interventionId: 'i',
      userMessageId: 'ignored',
      input: { text: 'steer with me' },
      adoptQueuedTurn: 'q',
      expectedRevision: 1,
    });
    expect(intervention).toMatchObject({ userMessageId: 'msg-q', adoptedQueuedTurnId: 'q' });
    expect(h.pushesOfType('session/queued-turn-updated').at(-1)?.queuedTurn).toMatchObject({
      status: 'cancelled',
      terminalReason: 'converted-to-intervention',
    });
    expect(h.pushesOfType('transcript/append')).toHaveLength(0);
  });

  it('refuses an adoption whose turn id is not a string, and leaves the turn queued', async () => {
    const h = makeHarness();
    const { sessionId, runId } = await busySession(h);
    await submit(h, sessionId, 'q', { text: 'steer with me' });
    const response = await h.send('run/intervention-submit', {
      sessionId,
      runId,
      interventionId: 'i',
      userMessageId: 'msg-q',
      input: { text: 'steer with me' },
      adoptQueuedTurn: { queuedTurnId: 'q', expectedRevision: 1 },
    });
    expect(response).toMatchObject({ success: false, problem: { code: 'invalid-arguments' } });
    const { queuedTurns } = await h.call<{ queuedTurns: Turn[] }>('session/queued-turn-list', { sessionId });
    expect(queuedTurns.map((turn) => [turn.queuedTurnId, turn.status])).toEqual([['q', 'pending']]);
  });
});
