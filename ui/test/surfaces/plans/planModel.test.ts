// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readPlan } from '../../../src/state/plans';
import type { ChatMessage, PlanRecord, PlanStep, RunRecord } from '../../../src/state/types';
import {
  executionPrompt,
  executionRefusal,
  gateState,
  gateVisible,
  isPlanTool,
  planDocument,
  recommendedMode,
  trayVisible,
  trayWindow,
  turnPlanOffer,
} from '../../../src/surfaces/plans/planModel';

const steps = (statuses: PlanStep['status'][]): PlanStep[] => statuses.map((status, i) => ({ id: `s${i + 1}`, title: `Step ${i + 1}`, status }));

function plan(patch: Partial<PlanRecord> = {}): PlanRecord {
  return {
    id: 'p1',
    sessionId: 'sess-1',
    projectPath: '/work/p',
    title: 'Rewrite',
    goal: 'Faster',
    status: 'draft',
    steps: steps(['pending', 'pending', 'pending']),
    revision: 1,
    createdAt: '2026-01-01T00:00:00Z',
    updatedAt: '2026-01-01T00:00:00Z',
    source: 'assistant',
    ...patch,
  };
}

const run = (patch: Partial<RunRecord> = {}): RunRecord => ({
  runId: 'r1',
  status: 'completed',
  phase: 'finished',
  phaseDetail: null,
  phaseHistory: [],
  startedAt: 1,
  endedAt: 2,
  outcome: 'completed',
  ...patch,
});

function assistant(tools: ChatMessage['tools'], id = 'a1'): ChatMessage {
  return { id, role: 'assistant', text: '', thinking: '', tools, attachments: [], status: 'done', createdAt: '', runId: 'r1' };
}

const presentTool = (p: PlanRecord, toolCallId: string, patch: Partial<ChatMessage['tools'][number]> = {}) => ({
  toolCallId,
  toolName: 'tavro_plan_present',
  status: 'done' as const,
  output: '',
  outputRetainedBytes: 0,
  outputTruncated: false,
  runId: 'r1',
  presentation: { plan: { version: 1, path: '/work/p/plan.md', displayPath: 'plan.md', plan: p } },
  ...patch,
});

describe('reading a plan', () => {
  it('accepts a full plan and rejects any broken field', () => {
    expect(readPlan(plan())).toEqual(plan());
    const broken: [string, unknown][] = [
      ['empty title', { ...plan(), title: ' ' }],
      ['unknown status', { ...plan(), status: 'completed' }],
      ['step status', { ...plan(), steps: [{ id: 'a', title: 'A', status: 'running' }] }],
      ['33 steps', { ...plan(), steps: steps(Array(33).fill('pending')) }],
      ['negative revision', { ...plan(), revision: -1 }],
      ['unsafe revision', { ...plan(), revision: 2 ** 60 }],
      ['bad execution', { ...plan(), execution: { sessionId: 's', planId: 'p', status: 'paused' } }],
      ['bad complexity', { ...plan(), complexity: 'medium' }],
    ];
    for (const [name, value] of broken) expect(readPlan(value), name).toBeNull();
  });
});

describe('the plan a turn offers', () => {
  it('is the last finished presenting call, with its run; plan tools are hidden by any name case', () => {
    const first = plan({ id: 'p1' });
    const second = plan({ id: 'p2' });
    const messages = [
      assistant([presentTool(first, 't1'), presentTool(second, 't2', { runId: 'r2' })]),
      assistant([presentTool(plan({ id: 'p3' }), 't3', { status: 'running' })], 'a2'),
    ];
    const offer = turnPlanOffer(messages);
    expect(offer?.presentation.plan.id).toBe('p2');
    expect(offer?.runId).toBe('r2');
    expect(turnPlanOffer([assistant([presentTool(plan(), 't', { presentation: { plan: { version: 2, path: 'x', displayPath: 'x', plan: plan() } } })])])).toBeNull();
    expect(isPlanTool({ toolName: 'Plan_Set_Step' })).toBe(true);
    expect(isPlanTool({ toolName: 'router', presentation: { routedToolName: 'TAVRO_PLAN_CREATE' } })).toBe(true);
    expect(isPlanTool({ toolName: 'read_file' })).toBe(false);
  });

  it.each([
    ['finished, completed draft', {}, true],
    ['approved plan', { plan: { status: 'approved' as const } }, true],
    ['plain conversation', { conversation: true }, false],
    ['turn still streaming', { turnStreaming: true }, false],
    ['run still running', { run: { status: 'running', outcome: undefined } }, false],
    ['run cancelled', { run: { status: 'cancelled', outcome: 'cancelled' as const } }, false],
    ['executing plan', { plan: { status: 'executing' as const } }, false],
    ['queued execution', { plan: { execution: { sessionId: 'sess-1', planId: 'p1', status: 'queued' as const } } }, false],
  ])('gate visibility: %s', (_name, patch: { plan?: Partial<PlanRecord>; run?: Partial<RunRecord>; conversation?: boolean; turnStreaming?: boolean }, shown) => {
    const offer = { presentation: { path: 'p', displayPath: 'p', plan: plan(patch.plan) }, toolCallId: 't', runId: 'r1' };
    expect(gateVisible(offer, { conversation: patch.conversation ?? false, turnStreaming: patch.turnStreaming ?? false, run: run(patch.run) })).toBe(shown);
  });
});

describe('gate state and execution', () => {
  it.each([
    ['no live plan known', undefined, 'choose'],
    ['live plan gone', null, 'stale'],
    ['another plan', plan({ id: 'p9' }), 'stale'],
    ['revised by a later call', plan({ revision: 2 }), 'stale'],
    ['executing', plan({ status: 'executing' }), 'executed'],
    ['done', plan({ status: 'done' }), 'executed'],
    ['execution completed', plan({ status: 'approved', execution: { sessionId: 'sess-1', planId: 'p1', status: 'completed' } }), 'executed'],
    ['abandoned', plan({ status: 'abandoned' }), 'stale'],
    ['same draft', plan(), 'choose'],
  ])('%s → %s', (_name, live, state) => {
    expect(gateState(plan(), live as PlanRecord | null | undefined)).toBe(state);
  });

  it('recommends subagent slices only for a long plan with an independent step of its own', () => {
    expect(recommendedMode(plan({ complexity: 'long', independentSteps: ['s1', 's2'] }))).toBe('subagent-driven');
    expect(recommendedMode(plan({ complexity: 'short', independentSteps: ['s1', 's2'] }))).toBe('inline');
    expect(recommendedMode(plan({ complexity: 'long', independentSteps: ['elsewhere'] }))).toBe('inline');
  });

  it('refuses another session, a replaced plan and a plan that is not ready; builds the prompt per mode', () => {
    expect(executionRefusal(plan(), 'sess-2', plan())).toEqual({ kind: 'other-session' });
    expect(executionRefusal(plan(), 'sess-1', plan({ revision: 3 }))).toEqual({ kind: 'stale' });
    expect(executionRefusal(plan(), 'sess-1', null)).toEqual({ kind: 'stale' });
    expect(executionRefusal(plan(), 'sess-1', plan({ status: 'executing' }))).toEqual({ kind: 'status', status: 'executing' });
    expect(executionRefusal(plan(), 'sess-1', plan({ status: 'approved' }))).toBeNull();
    expect(executionPrompt('inline', '/a/plan.md', 'plan.md')).toBe(
      '请读取计划文件「/a/plan.md」（展示路径：plan.md），按照该计划在当前会话直接执行。不要再次询问执行方式；保持实施工作在当前会话完成。完成每一步并用 tavro_plan_set_step 记录验证结果。',
    );
    expect(executionPrompt('subagent-driven', '/a/plan.md', 'plan.md')).toContain('按照该计划使用子代理执行。');
  });
});

describe('the tray', () => {
  const executing = { sessionId: 'sess-1', planId: 'p1', status: 'running' as const };
  it.each([
    ['executing with open steps', plan({ status: 'executing', execution: executing }), true],
    ['draft', plan(), false],
    ['done', plan({ status: 'done' }), false],
    ['failed execution', plan({ status: 'executing', execution: { ...executing, status: 'failed' } }), false],
    ['aborted execution', plan({ status: 'executing', execution: { ...executing, status: 'aborted' } }), false],
    ['every step finished', plan({ status: 'executing', steps: steps(['done', 'skipped']) }), false],
    ['no steps', plan({ status: 'executing', steps: [] }), false],
  ])('shows: %s → %s', (_name, p, shown) => {
    expect(trayVisible(p, false)).toBe(shown);
  });

  it.each([
    ['12 steps, step 7 active', [...Array(6).fill('done'), 'active', ...Array(5).fill('pending')], { start: 5, end: 10, hidden: 7 }],
    ['first step open', Array(8).fill('pending'), { start: 0, end: 5, hidden: 3 }],
    ['open step near the end', [...Array(7).fill('done'), 'pending'], { start: 3, end: 8, hidden: 3 }],
    ['all done', Array(7).fill('done'), { start: 0, end: 5, hidden: 2 }],
    ['five fit', Array(5).fill('pending'), { start: 0, end: 5, hidden: 0 }],
  ])('window: %s', (_name, statuses, window) => {
    expect(trayWindow(steps(statuses as PlanStep['status'][]))).toEqual(window);
  });

  it('writes the plan document with a marker per step status', () => {
    const doc = planDocument(plan({ status: 'executing', steps: [{ id: 'a', title: 'Read', status: 'done' }, { id: 'b', title: 'Write', status: 'active', detail: 'the core' }, { id: 'c', title: 'Test', status: 'pending' }] }));
    expect(doc.path).toBe('plans/sess-1.md');
    expect(doc.content).toBe(
      [
        '# Implementation Plan: Rewrite',
        '**Goal**: Faster',
        '**Status**: executing',
        '',
        '## Plan Steps',
        '### [DONE] Step 1: Read',
        '- Status: `done`',
        '### [MODIFY] Step 2: Write',
        '- Status: `active`',
        '- Detail: the core',
        '### [PENDING] Step 3: Test',
        '- Status: `pending`',
      ].join('\n'),
    );
  });
});
