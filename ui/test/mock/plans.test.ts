// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { PLAN_MARKER } from '../../src/host/mock/plans';
import { executionPrompt } from '../../src/surfaces/plans/planModel';
import { makeHarness } from './harness';

type Plan = { id: string; status: string; revision: number; steps: { status: string }[]; execution?: { status: string; mode?: string } };

function planPushes(h: ReturnType<typeof makeHarness>): Plan[] {
  return h.pushesOfType('plan/updated').map((push) => push.plan as Plan);
}

async function presentPlan(h: ReturnType<typeof makeHarness>) {
  const sessionId = await h.createSession();
  await h.promptAndFinish(sessionId, `make a plan ${PLAN_MARKER}`);
  const present = h.events().find((event) => event.type === 'tool/end' && event.toolName === 'tavro_plan_present');
  const presentation = (present?.presentation as { plan: { path: string; displayPath: string; plan: Plan } }).plan;
  return { sessionId, presentation };
}

describe('mock plans', () => {
  it('a plan prompt presents a draft plan; executing it walks every step and ends done within the run', async () => {
    const h = makeHarness();
    const { sessionId, presentation } = await presentPlan(h);
    expect(presentation.plan.status).toBe('draft');
    expect(planPushes(h).at(-1)?.status).toBe('draft');

    const runId = await h.promptAndFinish(sessionId, executionPrompt('inline', presentation.path, presentation.displayPath));
    const states = planPushes(h).map((p) => `${p.status}:${p.execution?.status ?? '-'}:${p.steps.map((s) => s.status[0]).join('')}`);
    expect(states).toEqual([
      'draft:-:ppp',
      'executing:running:ppp',
      'executing:running:app',
      'executing:running:dpp',
      'executing:running:dap',
      'executing:running:ddp',
      'executing:running:dda',
      'executing:running:ddd',
      'done:completed:ddd',
    ]);
    // Progress is not a new revision of the plan: the gate's card stays the same plan.
    expect(new Set(planPushes(h).map((p) => p.revision)).size).toBe(1);
    expect(h.pushesOfType('run/terminal').at(-1)?.run).toMatchObject({ runId, status: 'completed' });
    const again = await h.send('session/prompt', { sessionId, input: { text: executionPrompt('inline', presentation.path, presentation.displayPath) } });
    expect(again.success).toBe(true);
    h.clock.runAll();
    expect(planPushes(h).at(-1)?.status).toBe('done');
  });

  it('aborting stops the executing run and leaves the execution aborted; the tray commands check their input', async () => {
    const h = makeHarness();
    const { sessionId, presentation } = await presentPlan(h);
    await h.call('session/prompt', { sessionId, input: { text: executionPrompt('subagent-driven', presentation.path, presentation.displayPath) } });
    h.clock.advance(300);
    expect(planPushes(h).at(-1)).toMatchObject({ status: 'executing', execution: { status: 'running', mode: 'subagent-driven' } });
    const planId = planPushes(h).at(-1)!.id;
    await h.call('plan/abort', { sessionId, planId });
    h.clock.runAll();
    expect(planPushes(h).at(-1)?.execution?.status).toBe('aborted');
    expect(planPushes(h).at(-1)?.steps.some((s) => s.status === 'active')).toBe(false);
    expect(h.pushesOfType('run/terminal').at(-1)?.run).toMatchObject({ status: 'cancelled' });

    expect((await h.send('plan/abort', { sessionId, planId })).success).toBe(false);
    expect((await h.send('plan/set-status', { sessionId, status: 'executing' })).success).toBe(false);
    expect((await h.call<{ plan: Plan }>('plan/set-status', { sessionId, status: 'abandoned' })).plan.status).toBe('abandoned');
  });
});
