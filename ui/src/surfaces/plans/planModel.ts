// What the plan gate and the plan tray derive from the transcript and the session's live plan.
// Pure, so the rules are checked in tables without rendering.
import { readPlan } from '../../state/plans';
import type { ChatMessage, PlanExecutionMode, PlanRecord, PlanStep, RunRecord } from '../../state/types';

const PRESENTING_TOOLS = new Set(['tavro_plan_present', 'plan_present']);
const PLAN_TOOLS = new Set(['tavro_plan_create', 'tavro_plan_present', 'tavro_plan_set_step', 'plan_create', 'plan_present', 'plan_set_step']);

interface ToolLike {
  toolName: string;
  status?: string;
  presentation?: object;
}

function toolNames(tool: ToolLike): string[] {
  const routed = (tool.presentation as { routedToolName?: unknown } | undefined)?.routedToolName;
  return [tool.toolName, typeof routed === 'string' ? routed : ''].map((name) => name.toLowerCase());
}

/** Plan tools stand behind the gate and the tray, so they are not drawn as ordinary tool cards. */
export function isPlanTool(tool: ToolLike): boolean {
  return toolNames(tool).some((name) => PLAN_TOOLS.has(name));
}

export function isPresentingTool(tool: ToolLike): boolean {
  return toolNames(tool).some((name) => PRESENTING_TOOLS.has(name));
}

export interface PlanPresentation {
  path: string;
  displayPath: string;
  plan: PlanRecord;
}

/** The `plan` of a tool's presentation, when it is a version-1 presentation of a valid plan. */
export function readPresentation(value: unknown): PlanPresentation | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (v.version !== 1 || typeof v.path !== 'string' || v.path === '' || typeof v.displayPath !== 'string') return null;
  const plan = readPlan(v.plan);
  return plan ? { path: v.path, displayPath: v.displayPath, plan } : null;
}

export interface PlanOffer {
  presentation: PlanPresentation;
  toolCallId: string;
  runId: string | null;
}

/** The plan a turn offers: that of the last finished presenting tool call of its answers. */
export function turnPlanOffer(messages: readonly ChatMessage[]): PlanOffer | null {
  for (let m = messages.length - 1; m >= 0; m--) {
    const message = messages[m]!;
    if (message.role !== 'assistant') continue;
    for (let i = message.tools.length - 1; i >= 0; i--) {
      const tool = message.tools[i]!;
      if (tool.status === 'running' || !isPresentingTool(tool)) continue;
      const presentation = readPresentation((tool.presentation as Record<string, unknown> | undefined)?.plan);
      if (presentation) return { presentation, toolCallId: tool.toolCallId, runId: tool.runId ?? message.runId ?? null };
    }
  }
  return null;
}

/** Whether the gate shows under a turn; the plan conditions hold on the plan as presented. */
export function gateVisible(offer: PlanOffer, context: { conversation: boolean; turnStreaming: boolean; run: RunRecord | undefined }): boolean {
  if (context.conversation || context.turnStreaming) return false;
  const run = context.run;
  if (!run || ['cancelling', 'queued', 'running'].includes(run.status) || run.outcome !== 'completed') return false;
  const plan = offer.presentation.plan;
  if (plan.execution?.status === 'running' || plan.execution?.status === 'queued') return false;
  return plan.status === 'draft' || plan.status === 'approved';
}

export type GateState = 'choose' | 'stale' | 'executed';

/** The gate's state against the session's live plan (undefined: none known yet, null: none). */
export function gateState(presented: PlanRecord, live: PlanRecord | null | undefined): GateState {
  if (live === undefined) return 'choose';
  if (live === null || live.id !== presented.id || live.revision !== presented.revision) return 'stale';
  if (executedPlan(live)) return 'executed';
  if (live.status === 'abandoned') return 'stale';
  return 'choose';
}

function executedPlan(plan: PlanRecord): boolean {
  const execution = plan.execution?.status;
  return plan.status === 'executing' || plan.status === 'done' || execution === 'running' || execution === 'queued' || execution === 'completed';
}

/** Subagent slices suit a long plan with at least one independent step; otherwise inline. */
export function recommendedMode(plan: PlanRecord): PlanExecutionMode {
  const ids = new Set(plan.steps.map((step) => step.id));
  const isolatable = plan.independentSteps?.some((id) => ids.has(id)) ?? false;
  return plan.complexity === 'long' && isolatable ? 'subagent-driven' : 'inline';
}

/** The independent steps that are steps of the plan. */
export function isolatableCount(plan: PlanRecord): number {
  const ids = new Set(plan.steps.map((step) => step.id));
  return new Set(plan.independentSteps?.filter((id) => ids.has(id))).size;
}

/** The prompt that asks the agent to execute a plan file in the chosen mode. */
export function executionPrompt(mode: PlanExecutionMode, path: string, displayPath: string): string {
  const head = `请读取计划文件「${path}」（展示路径：${displayPath}），`;
  return mode === 'subagent-driven'
    ? `${head}按照该计划使用子代理执行。根据任务依赖安排委派并汇总验证结果，不要再次询问执行方式。`
    : `${head}按照该计划在当前会话直接执行。不要再次询问执行方式；保持实施工作在当前会话完成。完成每一步并用 tavro_plan_set_step 记录验证结果。`;
}

export type ExecutionRefusal = { kind: 'other-session' } | { kind: 'stale' } | { kind: 'status'; status: string };

/** Why a presented plan cannot be executed now; null when it can. */
export function executionRefusal(presented: PlanRecord, activeSessionId: string | null, live: PlanRecord | null): ExecutionRefusal | null {
  if (presented.sessionId !== activeSessionId) return { kind: 'other-session' };
  if (!live || live.id !== presented.id || live.revision !== presented.revision) return { kind: 'stale' };
  if (live.status !== 'draft' && live.status !== 'approved') return { kind: 'status', status: live.status };
  return null;
}

/** Whether the tray shows above the composer for the session's plan. */
export function trayVisible(plan: PlanRecord | undefined, conversation: boolean): plan is PlanRecord {
  if (conversation || !plan || plan.steps.length === 0) return false;
  if (['done', 'abandoned', 'draft', 'approved'].includes(plan.status)) return false;
  if (plan.execution?.status === 'failed' || plan.execution?.status === 'aborted') return false;
  return plan.steps.some((step) => step.status === 'pending' || step.status === 'active');
}

export function planExecuting(plan: PlanRecord): boolean {
  return plan.execution?.status === 'running' || plan.execution?.status === 'queued';
}

export type TrayIcon = 'running' | 'done' | 'pending';

export function trayIcon(plan: PlanRecord): TrayIcon {
  if (planExecuting(plan)) return 'running';
  return plan.steps.every((step) => step.status === 'done') ? 'done' : 'pending';
}

/** The step the collapsed tray names: the active one, else the first pending one. */
export function currentStep(plan: PlanRecord): PlanStep | null {
  return plan.steps.find((step) => step.status === 'active') ?? plan.steps.find((step) => step.status === 'pending') ?? null;
}

export const TRAY_WINDOW = 5;

/**
 * The steps listed while the tray is not showing all: a window of five from one step before the
 * first pending or active step (or the first step), moved back so that five fit.
 */
export function trayWindow(steps: readonly PlanStep[], size = TRAY_WINDOW): { start: number; end: number; hidden: number } {
  if (steps.length <= size) return { start: 0, end: steps.length, hidden: 0 };
  const open = steps.findIndex((step) => step.status === 'pending' || step.status === 'active');
  let start = open <= 0 ? 0 : open - 1;
  start = Math.min(start, steps.length - size);
  return { start, end: start + size, hidden: steps.length - size };
}

export interface PlanDocument {
  title: string;
  path: string;
  content: string;
}

const STEP_MARKER: Record<PlanStep['status'], string> = { done: '[DONE]', active: '[MODIFY]', pending: '[PENDING]', skipped: '[PENDING]' };

/** The plan as a Markdown document, for the document actions. */
export function planDocument(plan: PlanRecord): PlanDocument {
  const lines = [
    `# Implementation Plan: ${plan.title}`,
    `**Goal**: ${plan.goal || 'Session Plan Execution'}`,
    `**Status**: ${plan.status}`,
    '',
    '## Plan Steps',
  ];
  plan.steps.forEach((step, index) => {
    lines.push(`### ${STEP_MARKER[step.status]} Step ${index + 1}: ${step.title}`, `- Status: \`${step.status}\``);
    if (step.detail) lines.push(`- Detail: ${step.detail}`);
  });
  return { title: plan.title || 'Implementation Plan', path: `plans/${plan.sessionId}.md`, content: lines.join('\n') };
}
