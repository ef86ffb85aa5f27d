// Session plans: the plan commands, a prompt that presents a plan and waits at the gate, and a
// prompt that executes a presented plan step by step inside its run.
import type { MockContext } from './context';
import type { MockMessage, MockRunRecord, MockSession, MockToolCall } from './records';
import { activeRun, emitRunEvent } from './runs';
import { requireSession } from './sessionStore';
import { MockFailure, cloneJson, isRecord, optString } from './util';
import type { MockCommand } from './util';
import type { CommandHandler } from './handlers';

/** Makes the reply present a three-step plan and end, so the plan gate offers how to run it. */
export const PLAN_MARKER = '__TAVRO_PLAN__';
/** Like the plan marker, with a long plan whose independent steps suit isolated subagent slices. */
export const LONG_PLAN_MARKER = '__TAVRO_PLAN_LONG__';
/** How long each plan step stays active while a plan executes. */
export const PLAN_STEP_MS = 700;

type PlanStatus = 'draft' | 'approved' | 'executing' | 'done' | 'abandoned';
type StepStatus = 'pending' | 'active' | 'done' | 'skipped';
const STEP_STATUSES: StepStatus[] = ['pending', 'active', 'done', 'skipped'];

interface PlanStep {
  id: string;
  title: string;
  status: StepStatus;
  detail?: string;
}

interface PlanExecution {
  sessionId: string;
  planId: string;
  status: 'idle' | 'queued' | 'running' | 'completed' | 'failed' | 'aborted';
  mode?: 'inline' | 'subagent-driven';
  currentStepId?: string;
  runId?: string;
  error?: string;
  startedAt?: string;
  endedAt?: string;
}

interface Plan {
  id: string;
  sessionId: string;
  projectPath: string;
  title: string;
  goal: string;
  status: PlanStatus;
  steps: PlanStep[];
  revision: number;
  createdAt: string;
  updatedAt: string;
  source: 'user' | 'assistant' | 'skill';
  complexity?: 'short' | 'long';
  independentSteps?: string[];
  execution?: PlanExecution;
}

function plans(ctx: MockContext): Map<string, Plan> {
  return ctx.group<Map<string, Plan>>('plans', () => new Map());
}

/** Where the mock keeps a session's plan file, relative to the session's folder. */
export function planFilePath(session: MockSession): string {
  return `${session.workingDirectory.replace(/\/+$/, '')}/.tavro/plans/${session.id}.md`;
}

function publish(ctx: MockContext, sessionId: string, plan: Plan | null): Record<string, unknown> {
  ctx.emit({ type: 'plan/updated', sessionId, plan: plan ? cloneJson(plan) : null });
  return { plan: plan ? cloneJson(plan) : null };
}

/** Publishes a change of status or progress; the revision counts changes of the plan's content only. */
function changed(ctx: MockContext, plan: Plan): Record<string, unknown> {
  plan.updatedAt = ctx.nowIso();
  return publish(ctx, plan.sessionId, plan);
}

function planOf(ctx: MockContext, command: MockCommand): Plan {
  const session = requireSession(ctx, optString(command, 'sessionId'));
  const plan = plans(ctx).get(session.id);
  const planId = optString(command, 'planId');
  if (!plan || (planId && plan.id !== planId)) throw new MockFailure(`no plan ${planId ?? ''} for session ${session.id}`.replace('  ', ' '));
  return plan;
}

function newPlan(ctx: MockContext, session: MockSession, title: string, steps: string[], extra: Partial<Plan> = {}): Plan {
  const now = ctx.nowIso();
  const previous = plans(ctx).get(session.id);
  const plan: Plan = {
    id: ctx.newId(),
    sessionId: session.id,
    projectPath: session.projectPath ?? session.workingDirectory,
    title,
    goal: extra.goal ?? title,
    status: 'draft',
    steps: steps.map((stepTitle, index) => ({ id: `step-${index + 1}`, title: stepTitle, status: 'pending' })),
    revision: (previous?.revision ?? 0) + 1,
    createdAt: now,
    updatedAt: now,
    source: 'assistant',
    ...extra,
  };
  plans(ctx).set(session.id, plan);
  return plan;
}

/** Stops the run that executes a plan, if it is still the session's foreground run. */
function stopExecutionRun(ctx: MockContext, plan: Plan): void {
  const run = activeRun(ctx, plan.sessionId);
  if (!run || run.runId !== plan.execution?.runId) return;
  const runId = run.runId;
  ctx.schedule(() => ctx.state.streams.get(runId)?.stop('cancelled'), 0);
}

export const planCommands: Record<string, CommandHandler> = {
  'plan/get': (command, ctx) => ({ plan: cloneJson(plans(ctx).get(requireSession(ctx, optString(command, 'sessionId')).id) ?? null) }),
  'plan/set': (command, ctx) => {
    const session = requireSession(ctx, optString(command, 'sessionId'));
    const source = isRecord(command.plan) ? command.plan : command;
    const title = optString(source, 'title');
    if (!title) throw new MockFailure('plan title is required');
    const steps = (Array.isArray(source.steps) ? source.steps : []).map((step, index) => {
      const stepTitle = typeof step === 'string' ? step : isRecord(step) ? optString(step, 'title') : undefined;
      if (!stepTitle) throw new MockFailure(`plan step ${index + 1} needs a title`);
      return stepTitle;
    });
    if (steps.length > 32) throw new MockFailure('a plan has at most 32 steps');
    const goal = optString(source, 'goal');
    return publish(ctx, session.id, newPlan(ctx, session, title, steps, { source: 'user', ...(goal ? { goal } : {}) }));
  },
  'plan/approve': (command, ctx) => {
    const plan = planOf(ctx, command);
    if (plan.status !== 'draft') throw new MockFailure(`plan is ${plan.status}, not draft`);
    plan.status = 'approved';
    return changed(ctx, plan);
  },
  'plan/execute': (command, ctx) => {
    const plan = planOf(ctx, command);
    if (plan.status !== 'approved') throw new MockFailure(`plan is ${plan.status}, not approved`);
    plan.status = 'executing';
    plan.execution = { sessionId: plan.sessionId, planId: plan.id, status: 'queued', startedAt: ctx.nowIso() };
    const result = changed(ctx, plan);
    ctx.emit({ type: 'plan/execution-updated', sessionId: plan.sessionId, planId: plan.id, execution: cloneJson(plan.execution) });
    return result;
  },
  'plan/update-step': (command, ctx) => {
    const plan = planOf(ctx, command);
    const step = plan.steps.find((entry) => entry.id === optString(command, 'stepId'));
    if (!step) throw new MockFailure(`unknown plan step ${optString(command, 'stepId') ?? ''}`.trimEnd());
    const status = optString(command, 'status') as StepStatus | undefined;
    if (!status || !STEP_STATUSES.includes(status)) throw new MockFailure(`invalid step status ${status ?? ''}`.trimEnd());
    step.status = status;
    const finished = plan.steps.every((entry) => entry.status === 'done' || entry.status === 'skipped');
    if (finished && plan.status === 'executing') plan.status = 'done';
    return changed(ctx, plan);
  },
  'plan/set-status': (command, ctx) => {
    const plan = planOf(ctx, command);
    const status = optString(command, 'status') as PlanStatus | undefined;
    if (status !== 'done' && status !== 'abandoned') throw new MockFailure(`invalid plan status ${status ?? ''}`.trimEnd());
    if (plan.status === status) return { plan: cloneJson(plan) };
    plan.status = status;
    if (plan.execution?.status === 'running' || plan.execution?.status === 'queued') {
      stopExecutionRun(ctx, plan);
      plan.execution = { ...plan.execution, status: status === 'done' ? 'completed' : 'aborted', endedAt: ctx.nowIso() };
    }
    return changed(ctx, plan);
  },
  'plan/abort': (command, ctx) => {
    const plan = planOf(ctx, command);
    const running = plan.execution?.status === 'running' || plan.execution?.status === 'queued';
    if (!running) throw new MockFailure(`plan ${plan.id} is not executing`);
    stopExecutionRun(ctx, plan);
    plan.execution = { ...plan.execution!, status: 'aborted', endedAt: ctx.nowIso() };
    for (const step of plan.steps) if (step.status === 'active') step.status = 'pending';
    return changed(ctx, plan);
  },
  'plan/clear': (command, ctx) => {
    const session = requireSession(ctx, optString(command, 'sessionId'));
    plans(ctx).delete(session.id);
    return publish(ctx, session.id, null);
  },
};

type Step = () => void | number;

function hiddenTool(ctx: MockContext, session: MockSession, run: MockRunRecord, assistant: MockMessage, toolName: string, args: Record<string, unknown>, presentation: Record<string, unknown>): void {
  const tool: MockToolCall = {
    toolCallId: `${toolName}-${ctx.newId()}`,
    toolName,
    status: 'done',
    output: 'ok',
    runId: run.runId,
    responseMessageId: assistant.id,
    presentation,
  };
  assistant.tools.push(tool);
  const base = { toolCallId: tool.toolCallId, toolName, responseMessageId: assistant.id };
  emitRunEvent(ctx, session, run.runId, { type: 'tool/start', ...base, args, presentation });
  emitRunEvent(ctx, session, run.runId, { type: 'tool/end', ...base, isError: false, result: tool.output, presentation });
}

function presentSteps(ctx: MockContext, session: MockSession, run: MockRunRecord, long: boolean, assistantOf: () => MockMessage | undefined): Step[] {
  return [
    () => {
      const assistant = assistantOf();
      if (!assistant) return;
      const titles = long
        ? ['Map the modules that touch the parser', 'Rewrite the tokenizer', 'Rewrite the expression reader', 'Port the error messages', 'Add the regression suite', 'Measure and compare']
        : ['Read the current code', 'Make the change', 'Run the tests'];
      const extra: Partial<Plan> = long ? { complexity: 'long', independentSteps: ['step-2', 'step-3', 'step-4'], goal: 'A faster parser with the same results' } : { complexity: 'short', goal: 'Deliver the requested change safely' };
      const plan = newPlan(ctx, session, long ? 'Parser rewrite' : 'Small change', titles, extra);
      const path = planFilePath(session);
      const displayPath = `.tavro/plans/${session.id}.md`;
      hiddenTool(ctx, session, run, assistant, 'tavro_plan_present', { path }, { summary: plan.title, plan: { version: 1, path, displayPath, plan: cloneJson(plan) } });
      publish(ctx, session.id, plan);
    },
  ];
}

/** The plan file a prompt asks to execute ("…计划文件「{path}」…"), and how. */
function executionRequest(text: string): { path: string; mode: 'inline' | 'subagent-driven' } | null {
  const match = /计划文件「([^」]+)」/.exec(text);
  if (!match?.[1]) return null;
  return { path: match[1], mode: text.includes('使用子代理执行') ? 'subagent-driven' : 'inline' };
}

function executeSteps(ctx: MockContext, session: MockSession, run: MockRunRecord, mode: 'inline' | 'subagent-driven', assistantOf: () => MockMessage | undefined): Step[] {
  const plan = plans(ctx).get(session.id);
  if (!plan || (plan.status !== 'draft' && plan.status !== 'approved')) return [];
  const live = () => plans(ctx).get(session.id) === plan && plan.execution?.runId === run.runId && plan.execution.status === 'running';
  const steps: Step[] = [
    () => {
      plan.status = 'executing';
      plan.execution = { sessionId: session.id, planId: plan.id, status: 'running', mode, runId: run.runId, startedAt: ctx.nowIso() };
      changed(ctx, plan);
    },
  ];
  for (const step of plan.steps) {
    steps.push(() => {
      if (!live()) return;
      step.status = 'active';
      plan.execution = { ...plan.execution!, currentStepId: step.id };
      changed(ctx, plan);
      return PLAN_STEP_MS;
    });
    steps.push(() => {
      if (!live()) return;
      const assistant = assistantOf();
      if (assistant) hiddenTool(ctx, session, run, assistant, 'tavro_plan_set_step', { stepId: step.id, status: 'done' }, { summary: step.title });
      step.status = 'done';
      changed(ctx, plan);
    });
  }
  steps.push(() => {
    if (!live()) return;
    plan.status = 'done';
    const { currentStepId: _current, ...execution } = plan.execution!;
    plan.execution = { ...execution, status: 'completed', endedAt: ctx.nowIso() };
    changed(ctx, plan);
  });
  return steps;
}

/** The extra reply steps a prompt's text asks for: presenting a plan, or executing the presented one. */
export function planReplySteps(ctx: MockContext, session: MockSession, run: MockRunRecord, text: string, assistantOf: () => MockMessage | undefined): Step[] {
  if (text.includes(LONG_PLAN_MARKER)) return presentSteps(ctx, session, run, true, assistantOf);
  if (text.includes(PLAN_MARKER)) return presentSteps(ctx, session, run, false, assistantOf);
  const request = executionRequest(text);
  if (request && request.path === planFilePath(session)) return executeSteps(ctx, session, run, request.mode, assistantOf);
  return [];
}

/** A run that ends while it executes a plan leaves the execution aborted (a stop) or failed. */
export function planRunEnded(ctx: MockContext, run: MockRunRecord): void {
  const plan = plans(ctx).get(run.sessionId);
  if (!plan?.execution || plan.execution.runId !== run.runId || plan.execution.status !== 'running') return;
  plan.execution = { ...plan.execution, status: run.status === 'failed' ? 'failed' : 'aborted', endedAt: ctx.nowIso() };
  for (const step of plan.steps) if (step.status === 'active') step.status = 'pending';
  changed(ctx, plan);
}
