// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { CANDIDATES_MARKER, SUBAGENTS_MARKER } from '../../src/host/mock/subagents';
import { makeHarness } from './harness';

type Invocation = { invocationId: string; status: string; batchRunId: string; parentToolCallId: string };

function latest(h: ReturnType<typeof makeHarness>): Map<string, Invocation> {
  const out = new Map<string, Invocation>();
  for (const push of h.pushesOfType('subagent/invocation-updated')) {
    const record = push.record as Invocation;
    out.set(record.invocationId, record);
  }
  return out;
}

describe('mock subagents', () => {
  it('a delegating prompt runs three subagents, waits for all of them, and leaves one result to integrate', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.promptAndFinish(sessionId, `split the work ${SUBAGENTS_MARKER}`);
    const statuses = [...latest(h).values()].map((entry) => entry.status).sort();
    expect(statuses).toEqual(['completed', 'completed', 'needs-integration']);
    const ends = h.events().filter((event) => event.type === 'tool/end' && event.toolName === 'tavro_subagent_run');
    expect(ends).toHaveLength(3);
    // The parent run answers only after its subagents: its terminal push comes after the last update.
    const order = h.pushes.map((entry) => entry.push.type);
    expect(order.lastIndexOf('run/terminal')).toBeGreaterThan(order.lastIndexOf('subagent/invocation-updated'));

    const { results } = await h.call<{ results: { resultId: string; revision: number }[] }>('subagent/results', { parentSessionId: sessionId, pendingOnly: true });
    expect(results).toHaveLength(1);
    const stale = await h.send('subagent/request-resolution', { resultId: results[0]!.resultId, expectedRevision: 7, purpose: 'resolve' });
    expect(stale.success).toBe(false);
    const asked = await h.call<{ status: string; runId: string }>('subagent/request-resolution', { resultId: results[0]!.resultId, expectedRevision: 1, purpose: 'resolve' });
    expect(asked.status).toBe('requested');
    h.clock.runAll();
    expect(h.pushesOfType('run/terminal').at(-1)?.run).toMatchObject({ runId: asked.runId, status: 'completed' });
    expect((await h.send('subagent/request-resolution', { resultId: results[0]!.resultId, expectedRevision: 2, purpose: 'resolve' })).success).toBe(false);
  });

  it('cancelling the batch stops its running subagents at once and the parent run goes on to its answer', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const { runId } = await h.call<{ runId: string }>('session/prompt', { sessionId, input: { text: `split ${SUBAGENTS_MARKER}` } });
    h.clock.advance(2600);
    const before = latest(h);
    expect([...before.values()].filter((entry) => entry.status === 'running')).toHaveLength(2);
    const answer = await h.call<{ status: string; cancelled: number }>('subagent/batch-cancel', { runId });
    expect(answer).toMatchObject({ status: 'cancelled', cancelled: 2 });
    h.clock.runAll();
    expect([...latest(h).values()].map((entry) => entry.status).sort()).toEqual(['cancelled', 'cancelled', 'completed']);
    expect(h.pushesOfType('run/terminal').at(-1)?.run).toMatchObject({ runId, status: 'completed' });
    expect((await h.send('subagent/batch-cancel', { runId: 'nope' })).success).toBe(false);
  });

  it('each subagent has a child session of its own, out of the session list, whose transcript and live stream carry its work', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.promptAndFinish(sessionId, `split the work ${SUBAGENTS_MARKER}`);
    const { children } = await h.call<{ children: { childSessionId: string; name: string; subagentStatus: string; worktreePath?: string }[] }>('session/list-children', { parentSessionId: sessionId });
    expect(children.map((child) => child.subagentStatus)).toEqual(['done', 'done', 'done']);
    expect(children.every((child) => child.worktreePath)).toBe(true);
    const { messages } = await h.call<{ messages: { role: string; text: string; status: string }[] }>('session/messages', { sessionId: children[0]!.childSessionId });
    expect(messages.map((m) => [m.role, m.status])).toEqual([
      ['user', 'done'],
      ['assistant', 'done'],
    ]);
    expect(messages[0]!.text).toBe('List the modules that touch the parser');
    expect(messages[1]!.text).toContain('Survey the parser modules: done.');
    const stream = h.pushesOfType('subagent/stream').filter((push) => push.childSessionId === children[0]!.childSessionId);
    expect(stream.map((push) => (push.event as { type: string }).type)).toEqual(['message/start', 'message/text_delta', 'message/text_delta', 'message/end', 'session/ended']);
    const { sessions } = await h.call<{ sessions: { id: string }[] }>('session/list', {});
    expect(sessions.map((entry) => entry.id)).not.toContain(children[0]!.childSessionId);
  });

  it('worktree clean-up removes only finished worktrees with nothing left to apply, and lists foreign ones', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const { runId } = await h.call<{ runId: string }>('session/prompt', { sessionId, input: { text: `split ${SUBAGENTS_MARKER}` } });
    h.clock.advance(2600);
    // One finished, two running: only the finished one can go.
    const early = await h.call<{ entries: unknown[]; reclaimableCount: number; foreign: unknown[] }>('subagent/worktree-gc-preview', {});
    expect(early.entries).toHaveLength(3);
    expect(early.reclaimableCount).toBe(1);
    expect(early.foreign).toHaveLength(1);
    await h.call('subagent/batch-cancel', { runId });
    h.clock.runAll();
    const late = await h.call<{ reclaimableCount: number; reclaimableBytes: number; totalBytes: number }>('subagent/worktree-gc-preview', {});
    expect(late.reclaimableCount).toBe(3);
    const gc = await h.call<{ removed: string[] }>('subagent/worktree-gc', {});
    expect(gc.removed).toHaveLength(3);
    expect(await h.call('subagent/worktree-gc-preview', {})).toMatchObject({ entries: [], reclaimableCount: 0, totalBytes: 0 });
  });

  it('a result still waiting to be applied keeps its worktree', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.promptAndFinish(sessionId, `split the work ${SUBAGENTS_MARKER}`);
    const preview = await h.call<{ entries: { reclaimable: boolean }[]; reclaimableCount: number }>('subagent/worktree-gc-preview', {});
    expect(preview.reclaimableCount).toBe(2);
    await h.call('subagent/worktree-gc', {});
    expect((await h.call<{ entries: unknown[] }>('subagent/worktree-gc-preview', {})).entries).toHaveLength(1);
  });

  it('adopting one candidate plan applies it and leaves its sibling behind; a stale revision or a second adoption is refused', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.promptAndFinish(sessionId, `two ways ${CANDIDATES_MARKER}`);
    const { results } = await h.call<{ results: { resultId: string; revision: number; candidateGroupId: string }[] }>('subagent/results', { parentSessionId: sessionId, pendingOnly: true });
    expect(results).toHaveLength(2);
    expect(new Set(results.map((r) => r.candidateGroupId)).size).toBe(1);
    const [a, b] = results;
    expect((await h.send('subagent/worktree-action', { action: 'apply', resultId: a!.resultId, expectedRevision: 9 })).success).toBe(false);
    expect((await h.send('subagent/worktree-action', { action: 'delete', resultId: a!.resultId, expectedRevision: 1 })).success).toBe(false);
    expect(await h.call('subagent/worktree-action', { action: 'apply', resultId: a!.resultId, expectedRevision: 1 })).toMatchObject({ status: 'applied', revision: 2 });
    const after = await h.call<{ results: { resultId: string; revision: number; availability: { apply: { allowed: boolean; reason?: string } } }[] }>('subagent/results', { parentSessionId: sessionId, pendingOnly: true });
    expect(after.results.map((r) => r.resultId)).toEqual([b!.resultId]);
    expect(after.results[0]!.availability.apply).toEqual({ allowed: false, reason: 'candidate-superseded' });
    expect((await h.send('subagent/worktree-action', { action: 'apply', resultId: b!.resultId, expectedRevision: after.results[0]!.revision })).success).toBe(false);
  });
});
