// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { PERMISSION_MARKER } from '../../src/host/mock/permissions';
import { IDLE_LOOP_MARKER } from '../../src/host/mock/prompt';
import { makeHarness, type Harness } from './harness';

interface Request {
  requestId: string;
  sessionId: string;
  runId: string;
  defaultDecision: string;
  context: { kind: string; command: string };
}

async function askedRun(h: Harness, sessionId: string, text = `run it ${PERMISSION_MARKER}`) {
  const before = h.pushes.length;
  const { runId } = await h.call<{ runId: string }>('session/prompt', { sessionId, input: { text } });
  h.clock.advance(5_000);
  const requests = h.pushes.slice(before).filter((entry) => entry.push.type === 'permission/request');
  return { runId, request: requests[0]?.push as unknown as Request | undefined, before };
}

function runStatus(h: Harness, runId: string): string | undefined {
  const last = h.pushesOfType('run/updated').filter((push) => (push.run as { runId: string }).runId === runId).at(-1);
  return (last?.run as { status: string; phase: string } | undefined)?.status;
}

describe('mock permission requests', () => {
  it('holds the run before its tool until the request is answered, then finishes it', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const { runId, request, before } = await askedRun(h, sessionId);
    expect(request).toMatchObject({ sessionId, runId, defaultDecision: 'ask', context: { kind: 'command' } });
    expect(request?.context.command).toContain('run it');
    // Nothing moves while the request waits: no tool end, no text, the run parked in its phase.
    const waiting = h.pushes.slice(before).map((entry) => entry.push);
    expect(waiting.some((push) => push.type === 'event' && (push.event as { type: string }).type === 'tool/end')).toBe(false);
    expect(waiting.filter((push) => push.type === 'run/updated').map((push) => (push.run as { phase: string }).phase).at(-1)).toBe('waiting-permission');
    const { type: _type, ...listed } = request as unknown as Record<string, unknown>;
    expect(await h.call('permission/pending-list')).toEqual({ requests: [listed] });

    const answer = await h.call('permission/resolve', { requestId: request!.requestId, decision: 'allow', rememberScope: 'once' });
    expect(answer).toMatchObject({ decision: 'allow', rememberScope: 'once' });
    expect(h.pushesOfType('permission/resolved')).toMatchObject([{ requestId: request!.requestId, sessionId, decision: 'allow' }]);
    h.clock.runAll();
    expect(runStatus(h, runId)).toBe('completed');
    const { messages } = await h.call<{ messages: { text: string; tools: { status: string }[] }[] }>('session/messages', { sessionId });
    expect(messages.at(-1)?.tools[0]?.status).toBe('done');
    expect(await h.call('permission/pending-list')).toEqual({ requests: [] });

    // "once" is not remembered: the next marker prompt asks again.
    expect((await askedRun(h, sessionId)).request).toBeDefined();
  });

  it.each([
    { decision: 'deny', scope: undefined, tool: 'error', reply: 'Permission denied: mock_echo did not run.', asksAgain: true },
    { decision: 'allow', scope: 'session', tool: 'done', reply: 'You said: run it', asksAgain: false },
  ])('$decision ($scope): tool $tool, and the next prompt asks again: $asksAgain', async ({ decision, scope, tool, reply, asksAgain }) => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const { runId, request } = await askedRun(h, sessionId);
    await h.call('permission/resolve', { requestId: request!.requestId, decision, ...(scope ? { rememberScope: scope } : {}) });
    h.clock.runAll();
    expect(runStatus(h, runId)).toBe('completed');
    const { messages } = await h.call<{ messages: { text: string; tools: { status: string }[] }[] }>('session/messages', { sessionId });
    expect(messages.at(-1)?.tools[0]?.status).toBe(tool);
    expect(messages.at(-1)?.text).toContain(reply);
    const next = await askedRun(h, sessionId);
    expect(next.request !== undefined).toBe(asksAgain);
    // A session grant does not leak into another session.
    if (!asksAgain) expect((await askedRun(h, await h.createSession())).request).toBeDefined();
  });

  it('withdraws the request when the run is stopped, and refuses bad or late answers', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const { runId, request } = await askedRun(h, sessionId);
    const bad = await h.send('permission/resolve', { requestId: request!.requestId, decision: 'maybe' });
    expect(bad).toMatchObject({ success: false, error: 'permission decision must be "allow" or "deny"' });
    expect((await h.call<{ requests: unknown[] }>('permission/pending-list')).requests).toHaveLength(1);

    await h.call('session/abort', { sessionId, runId });
    h.clock.runAll();
    expect(runStatus(h, runId)).toBe('cancelled');
    expect(h.pushesOfType('permission/resolved')).toMatchObject([{ requestId: request!.requestId, reason: 'run-ended' }]);
    expect(await h.call('permission/pending-list')).toEqual({ requests: [] });
    const late = await h.send('permission/resolve', { requestId: request!.requestId, decision: 'allow' });
    expect(late).toMatchObject({ success: false, error: `unknown permission request ${request!.requestId}` });
  });
});

describe('mock idle-loop notice', () => {
  it('reports looping while the run streams, recovered at its end, and keeps the details when dismissed', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const runId = await h.promptAndFinish(sessionId, `go ${IDLE_LOOP_MARKER}`);
    const loops = h.pushesOfType('run/updated').map((push) => (push.run as { idleLoop?: { state: string } }).idleLoop?.state).filter(Boolean);
    expect(loops[0]).toBe('looping');
    expect(loops.at(-1)).toBe('recovered');
    const { run } = await h.call<{ run: { idleLoop: Record<string, unknown> } }>('run/idle-loop-dismiss', { sessionId, runId });
    expect(run.idleLoop).toMatchObject({ dismissed: true, state: 'recovered', repeatedCalls: [{ name: 'mock_echo', count: 6 }] });
  });
});
