// Reading a session plan as the host sends it. A plan that breaks a rule is ignored whole, so the
// gate and the tray only ever see plans they can draw and act on.
import type { PlanExecution, PlanRecord, PlanStep } from './types';

export const PLAN_STEPS_LIMIT = 32;

const PLAN_STATUSES = new Set(['draft', 'approved', 'executing', 'done', 'abandoned']);
const STEP_STATUSES = new Set(['pending', 'active', 'done', 'skipped']);
const EXECUTION_STATUSES = new Set(['idle', 'queued', 'running', 'completed', 'failed', 'aborted']);
const EXECUTION_MODES = new Set(['inline', 'subagent-driven']);
const SOURCES = new Set(['user', 'assistant', 'skill']);

type Rec = Record<string, unknown>;
const isRec = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';
const optText = (value: unknown): value is string | undefined => value === undefined || typeof value === 'string';

function readStep(value: unknown): PlanStep | null {
  if (!isRec(value) || !text(value.id) || !text(value.title) || !STEP_STATUSES.has(value.status as string)) return null;
  if (!optText(value.detail) || !optText(value.profileId) || !optText(value.parallelGroup)) return null;
  const step: PlanStep = { id: value.id, title: value.title, status: value.status as PlanStep['status'] };
  if (value.detail !== undefined) step.detail = value.detail;
  if (value.profileId !== undefined) step.profileId = value.profileId;
  if (value.parallelGroup !== undefined) step.parallelGroup = value.parallelGroup;
  if (value.dependsOn !== undefined) {
    if (!Array.isArray(value.dependsOn) || !value.dependsOn.every(text)) return null;
    step.dependsOn = [...value.dependsOn];
  }
  return step;
}

function readExecution(value: unknown): PlanExecution | null {
  if (!isRec(value) || !text(value.sessionId) || !text(value.planId) || !EXECUTION_STATUSES.has(value.status as string)) return null;
  if (value.mode !== undefined && !EXECUTION_MODES.has(value.mode as string)) return null;
  const execution: PlanExecution = { sessionId: value.sessionId, planId: value.planId, status: value.status as PlanExecution['status'] };
  if (value.mode !== undefined) execution.mode = value.mode as PlanExecution['mode'];
  for (const field of ['currentStepId', 'runId', 'error', 'startedAt', 'endedAt'] as const) {
    const v = value[field];
    if (v === undefined || v === null) continue;
    if (typeof v !== 'string') return null;
    execution[field] = v;
  }
  return execution;
}

/** The plan in a host record, or null when any field breaks its rule. */
export function readPlan(value: unknown): PlanRecord | null {
  if (!isRec(value)) return null;
  const { id, sessionId, projectPath, title, goal, status, revision, createdAt, updatedAt, source } = value;
  if (!text(id) || !text(sessionId) || !text(projectPath) || !text(title) || !text(goal)) return null;
  if (!PLAN_STATUSES.has(status as string) || !SOURCES.has(source as string)) return null;
  if (typeof revision !== 'number' || !Number.isSafeInteger(revision) || revision < 0) return null;
  if (typeof createdAt !== 'string' || typeof updatedAt !== 'string') return null;
  if (!Array.isArray(value.steps) || value.steps.length > PLAN_STEPS_LIMIT) return null;
  const steps: PlanStep[] = [];
  for (const raw of value.steps) {
    const step = readStep(raw);
    if (!step) return null;
    steps.push(step);
  }
  const plan: PlanRecord = {
    id,
    sessionId,
    projectPath,
    title,
    goal,
    status: status as PlanRecord['status'],
    steps,
    revision,
    createdAt,
    updatedAt,
    source: source as PlanRecord['source'],
  };
  if (value.skillId !== undefined) {
    if (typeof value.skillId !== 'string') return null;
    plan.skillId = value.skillId;
  }
  if (value.complexity !== undefined) {
    if (value.complexity !== 'short' && value.complexity !== 'long') return null;
    plan.complexity = value.complexity;
  }
  if (value.independentSteps !== undefined) {
    const list = value.independentSteps;
    if (!Array.isArray(list) || list.length > PLAN_STEPS_LIMIT || !list.every(text)) return null;
    plan.independentSteps = [...list];
  }
  if (value.execution !== undefined && value.execution !== null) {
    const execution = readExecution(value.execution);
    if (!execution) return null;
    plan.execution = execution;
  }
  return plan;
}
