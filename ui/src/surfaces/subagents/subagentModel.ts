// What the subagent views derive from the store: which tool calls stand for delegated tasks, each
// task's status, seal, title and activity, the batches by run, and the background pill. Pure, so
// the rules are checked in tables without rendering.
import type { AppState } from '../../state/appState';
import type { ChatMessage, SubagentStream } from '../../state/types';
import { fill, type SurfaceLocale } from '../text';
import { awaitsIntegration, isActiveStatus, stopNeedsConfirmation } from './stopRules';
import { subagentTexts } from './subagents.i18n';

type Rec = Record<string, unknown>;
const str = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);
const rec = (value: unknown): Rec | undefined => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Rec) : undefined);

export type ExecutionStatus = 'queued' | 'starting' | 'running' | 'completed' | 'needs-integration' | 'failed' | 'cancelled';
const EXECUTION = new Set<ExecutionStatus>(['queued', 'starting', 'running', 'completed', 'needs-integration', 'failed', 'cancelled']);

/** The fields of a tool call the subagent views read; the store's and the messages' tool calls both fit. */
export interface SubagentToolLike {
  toolCallId: string;
  toolName: string;
  status: string;
  output?: string;
  runId?: string;
  presentation?: object;
}

type Presentation = { kind?: unknown; summary?: unknown; error?: unknown; subagentControl?: unknown };
const presentationOf = (tool: SubagentToolLike | undefined): Presentation => (tool?.presentation ?? {}) as Presentation;

export { isActiveStatus, stopConfirmation, stopNeedsConfirmation } from './stopRules';

function subagentControl(tool: SubagentToolLike): Rec | undefined {
  return rec(presentationOf(tool).subagentControl);
}

/** Whether a tool call stands for a delegated task and is drawn as an invocation card. */
export function isSubagentTool(tool: SubagentToolLike): boolean {
  const control = subagentControl(tool);
  if (control) return control.phase === 'accepted';
  return presentationOf(tool).kind === 'subagent' || tool.toolName === 'tavro_subagent_run';
}

/** A subagent control call in any other phase than accepted is not shown at all. */
export function isHiddenSubagentTool(tool: SubagentToolLike): boolean {
  const control = subagentControl(tool);
  return control !== undefined && control.phase !== 'accepted';
}

const REVIEW_ROLES = ['reviewer', 'review', 'critic', 'auditor'];

/** Whether a role (or profile id) names a reviewer. */
export const isReviewRole = (role: unknown): boolean => typeof role === 'string' && REVIEW_ROLES.includes(role.trim().toLowerCase());

const SEALS: [string[], string][] = [
  [['implementer', 'coder', 'code', 'developer', 'engineer', 'worker', 'sidekick'], '铸'],
  [REVIEW_ROLES, '校'],
  [['scout', 'explorer', 'research', 'search', 'searcher'], '斥'],
  [['tester', 'test', 'qa'], '验'],
  [['fixer', 'fix', 'debugger', 'debug'], '补'],
  [['planner', 'plan'], '筹'],
  [['architect'], '枢'],
  [['writer', 'docs', 'documentation'], '录'],
  [['optimizer', 'optimize'], '淬'],
  [['analyst', 'analysis'], '析'],
];

const CJK = /[\u3400-\u9fff\uf900-\ufaff]/u;

/** The seal of a task: a glyph for a known role, else its first CJK character or first letter. */
export function sealFor(role: string | undefined, title: string | undefined, locale: SurfaceLocale): string {
  const word = (role ?? '').trim().toLowerCase();
  for (const [words, glyph] of SEALS) if (words.includes(word)) return glyph;
  for (const source of [role, title]) {
    const hit = source ? CJK.exec(source) : null;
    if (hit) return hit[0];
  }
  for (const source of [role, title]) {
    const letter = source ? /[A-Za-z0-9]/.exec(source) : null;
    if (letter) return letter[0].toUpperCase();
  }
  return locale === 'zh-CN' ? '子' : 'S';
}

export interface TaskView {
  toolCallId: string | null;
  invocationId: string | null;
  childSessionId: string | null;
  runId: string | null;
  title: string;
  role: string | null;
  model: { providerId?: string; modelId?: string } | null;
  status: ExecutionStatus;
  summaryStatus: string | null;
  integrationStatus: string | null;
  activity: { text: string; active: boolean };
  startedAt: number | null;
  updatedAt: number | null;
}

const time = (value: unknown): number | null => {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  const parsed = typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isFinite(parsed) ? parsed : null;
};

function childStatus(child: Rec): ExecutionStatus {
  const execution = str(child.subagentExecutionStatus);
  if (execution && EXECUTION.has(execution as ExecutionStatus)) return execution as ExecutionStatus;
  switch (child.subagentStatus) {
    case 'done':
      return 'completed';
    case 'failed':
      return 'failed';
    case 'cancelled':
      return 'cancelled';
    default:
      return 'running';
  }
}

/**
 * The execution status of a task from the first source present (invocation, child, tool call);
 * a completed task whose integration is pending or conflicting needs integration.
 */
export function executionStatus(invocation: Rec | undefined, child: Rec | undefined, tool: SubagentToolLike | undefined): { status: ExecutionStatus; integration: string | null } {
  let status: ExecutionStatus;
  let integration = str(child?.subagentIntegrationStatus) ?? null;
  const invocationStatus = str(invocation?.status);
  if (invocationStatus && EXECUTION.has(invocationStatus as ExecutionStatus)) {
    status = invocationStatus as ExecutionStatus;
    if (status === 'needs-integration') {
      status = 'completed';
      integration ??= 'pending';
    }
  } else if (child) status = childStatus(child);
  else if (tool) status = tool.status === 'error' ? 'failed' : tool.status === 'done' ? 'completed' : 'starting';
  else status = 'running';
  if (status === 'completed' && (integration === 'pending' || integration === 'conflict')) status = 'needs-integration';
  return { status, integration };
}

type Text = (key: keyof typeof subagentTexts, params?: Record<string, string | number>) => string;

/** The activity line: the child's live stream first, then the invocation's own activity. */
export function activityText(t: Text, status: ExecutionStatus, invocation: Rec | undefined, stream: SubagentStream | undefined, tool: SubagentToolLike | undefined): string {
  if (stream?.permissions.length) return t('activity.permission');
  const activity = rec(invocation?.activity);
  const kind = str(activity?.kind);
  if (kind === 'permission') return t('activity.permissionFor', { action: str(activity?.action) ?? '' });
  const current = stream?.current;
  const runningTool = current?.tools.find((entry) => entry.status === 'running');
  if (stream?.streaming && runningTool) return t('activity.tool', { tool: runningTool.toolName });
  const streamed = current?.text.replace(/\s+/g, ' ').trim();
  if (stream?.streaming && streamed) return streamed.slice(0, 160);
  if (stream?.streaming && current?.thinking) return t('activity.thinking');
  switch (kind) {
    case 'queued':
      return t('activity.queued');
    case 'preparing':
      return t('activity.preparing');
    case 'thinking':
      return t('activity.thinking');
    case 'responding':
      return t('activity.responding');
    case 'tool':
      return t('activity.tool', { tool: str(activity?.title) ?? str(activity?.toolName) ?? '' });
    case 'completed':
      return str(activity?.summary) ?? t('activity.completed');
    case 'needs-integration':
      return str(activity?.message) ?? t('activity.needsIntegration');
    case 'failed':
      return str(activity?.message) ?? t('activity.failed');
    case 'cancelled':
      return t('activity.cancelled');
  }
  if (status !== 'failed') return '';
  const error = presentationOf(tool).error;
  const message = typeof error === 'string' ? error : str(rec(error)?.message);
  return message ?? (tool?.status === 'error' ? (tool.output ?? '') : '');
  return '';
}

export type Badge = { key: keyof typeof subagentTexts; tone: 'neutral' | 'running' | 'ok' | 'warn' | 'bad' };

/** The card's status badges. */
export function badges(status: ExecutionStatus, summaryStatus: string | null, integrationStatus: string | null): Badge[] {
  if (status === 'queued' || status === 'starting') return [{ key: 'badge.queued', tone: 'neutral' }];
  if (status === 'running') return [{ key: 'badge.running', tone: 'running' }];
  if (status === 'cancelled') return [{ key: 'badge.cancelled', tone: 'neutral' }];
  const out: Badge[] = [];
  if (summaryStatus === 'pending') out.push({ key: 'badge.reportPending', tone: 'warn' });
  if (summaryStatus === 'merged') out.push({ key: 'badge.collected', tone: 'ok' });
  if (summaryStatus === 'failed') out.push({ key: 'badge.failed', tone: 'bad' });
  if (integrationStatus === 'pending') out.push({ key: 'badge.codePending', tone: 'warn' });
  if (integrationStatus === 'conflict') out.push({ key: 'badge.conflict', tone: 'bad' });
  if (integrationStatus === 'failed') out.push({ key: 'badge.failed', tone: 'bad' });
  if (out.length === 0 && (status === 'completed' || status === 'needs-integration')) out.push({ key: 'badge.completed', tone: 'ok' });
  if (out.length === 0 && status === 'failed') out.push({ key: 'badge.failed', tone: 'bad' });
  return out;
}

/** A model label kept to `max` characters by keeping its start and end around "…". */
export function shortLabel(label: string, max = 28): string {
  if (label.length <= max) return label;
  const keep = max - 1;
  const head = Math.ceil(keep / 2);
  return `${label.slice(0, head)}…${label.slice(label.length - (keep - head))}`;
}

/** Elapsed time as "{s}s" or "{m}m {s}s". */
export function formatElapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

function invocationFor(state: AppState, tool: SubagentToolLike): Rec | undefined {
  const invocations = Object.values(state.subagentInvocations);
  const byParent = invocations.find((entry) => entry.parentToolCallId === tool.toolCallId);
  if (byParent) return byParent;
  const id = str(subagentControl(tool)?.invocationId);
  return id ? (state.subagentInvocations[id] ?? invocations.find((entry) => entry.id === id)) : undefined;
}

function childFor(state: AppState, invocation: Rec | undefined, toolCallId: string | null): Rec | undefined {
  const childId = str(invocation?.childSessionId);
  if (childId && state.subagentChildren[childId]) return state.subagentChildren[childId];
  if (!toolCallId) return undefined;
  return Object.values(state.subagentChildren).find((child) => child.subagentParentToolCallId === toolCallId);
}

function viewOf(t: Text, state: AppState, invocation: Rec | undefined, child: Rec | undefined, tool: SubagentToolLike | undefined): TaskView {
  const { status, integration } = executionStatus(invocation, child, tool);
  const childSessionId = str(invocation?.childSessionId) ?? str(child?.id) ?? str(child?.childSessionId) ?? null;
  const stream = childSessionId ? state.subagentStreams[childSessionId] : undefined;
  const title =
    str(child?.name) ?? str(invocation?.title) ?? str(presentationOf(tool).summary) ?? str(invocation?.task) ?? str(child?.task) ?? t('task.untitled');
  const model = rec(invocation?.model) ?? rec(child?.subagentModel) ?? null;
  const text = activityText(t, status, invocation, stream, tool);
  return {
    toolCallId: tool?.toolCallId ?? str(invocation?.parentToolCallId) ?? null,
    invocationId: str(invocation?.invocationId) ?? str(invocation?.id) ?? null,
    childSessionId,
    runId: str(invocation?.batchRunId) ?? str(invocation?.runId) ?? tool?.runId ?? null,
    title,
    role: str(invocation?.role) ?? str(child?.subagentRole) ?? str(invocation?.profileId) ?? str(child?.subagentProfileId) ?? null,
    model: model as TaskView['model'],
    status,
    summaryStatus: str(child?.subagentSummaryStatus) ?? null,
    integrationStatus: integration,
    activity: { text, active: isActiveStatus(status) },
    startedAt: time(invocation?.createdAt) ?? null,
    updatedAt: time(invocation?.updatedAt) ?? time(child?.updatedAt) ?? null,
  };
}

/** The task a tool call's card stands for. */
export function taskForTool(t: Text, state: AppState, tool: SubagentToolLike): TaskView {
  const invocation = invocationFor(state, tool);
  return viewOf(t, state, invocation, childFor(state, invocation, tool.toolCallId), tool);
}

/** Every task of one parent session: from its invocations, then children without one. */
export function taskList(t: Text, state: AppState, parentSessionId: string, messages: readonly ChatMessage[] = []): TaskView[] {
  const tools = new Map<string, SubagentToolLike>();
  for (const message of messages) for (const tool of message.tools) if (isSubagentTool(tool)) tools.set(tool.toolCallId, tool);
  const out: TaskView[] = [];
  const seenChildren = new Set<string>();
  const seenTools = new Set<string>();
  for (const invocation of Object.values(state.subagentInvocations)) {
    if (invocation.parentSessionId !== parentSessionId) continue;
    const toolCallId = str(invocation.parentToolCallId) ?? null;
    const child = childFor(state, invocation, toolCallId);
    const view = viewOf(t, state, invocation, child, toolCallId ? tools.get(toolCallId) : undefined);
    if (view.childSessionId) seenChildren.add(view.childSessionId);
    if (toolCallId) seenTools.add(toolCallId);
    out.push(view);
  }
  for (const child of Object.values(state.subagentChildren)) {
    const id = str(child.id) ?? str(child.childSessionId);
    if (!id || seenChildren.has(id) || (child.parentSessionId !== undefined && child.parentSessionId !== parentSessionId)) continue;
    out.push(viewOf(t, state, undefined, child, undefined));
  }
  for (const tool of tools.values()) if (!seenTools.has(tool.toolCallId)) out.push(viewOf(t, state, undefined, undefined, tool));
  return out;
}

export interface Batch {
  runId: string | null;
  total: number;
  running: number;
  completed: number;
  needsConfirmation: boolean;
  stoppable: boolean;
  tasks: TaskView[];
}

export const RECENT_LIMIT = 16;

/** Active batches by run (most running first, then run id) and the recent finished tasks. */
export function groupTasks(tasks: readonly TaskView[]): { batches: Batch[]; recent: TaskView[] } {
  const byRun = new Map<string | null, TaskView[]>();
  for (const task of tasks) {
    const key = task.runId;
    byRun.set(key, [...(byRun.get(key) ?? []), task]);
  }
  const batches: Batch[] = [];
  for (const [runId, list] of byRun) {
    const running = list.filter((task) => isActiveStatus(task.status)).length;
    if (running === 0) continue;
    const shown = runId === null ? list.filter((task) => isActiveStatus(task.status)) : list;
    batches.push({
      runId,
      total: shown.length,
      running,
      completed: shown.filter((task) => task.status === 'completed' || task.status === 'needs-integration').length,
      needsConfirmation: stopNeedsConfirmation(shown),
      stoppable: runId !== null,
      tasks: shown,
    });
  }
  batches.sort((a, b) => b.running - a.running || (a.runId ?? '').localeCompare(b.runId ?? ''));
  const recent = tasks
    .filter((task) => !isActiveStatus(task.status))
    .sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0))
    .slice(0, RECENT_LIMIT);
  return { batches, recent };
}

export interface PillCounts {
  working: number;
  done: number;
  failed: number;
  stopped: number;
}

export function pillCounts(tasks: readonly TaskView[], runningJobs: number): PillCounts {
  return {
    working: tasks.filter((task) => isActiveStatus(task.status)).length + runningJobs,
    done: tasks.filter((task) => task.status === 'completed' || task.status === 'needs-integration').length,
    failed: tasks.filter((task) => task.status === 'failed').length,
    stopped: tasks.filter((task) => task.status === 'cancelled').length,
  };
}

/** Whether the pill shows: something works, or a finished task still needs attention. */
export function pillVisible(tasks: readonly TaskView[], runningJobs: number): boolean {
  if (runningJobs > 0 || tasks.some((task) => isActiveStatus(task.status))) return true;
  return tasks.some((task) => task.status === 'failed' || task.status === 'cancelled' || task.summaryStatus === 'pending' || awaitsIntegration(task));
}

export function pillLabel(counts: PillCounts, locale: SurfaceLocale): string {
  const parts = (
    [
      ['pill.working', counts.working],
      ['pill.done', counts.done],
      ['pill.failed', counts.failed],
      ['pill.stopped', counts.stopped],
    ] as const
  )
    .filter(([, n]) => n > 0)
    .map(([key, n]) => fill(subagentTexts[key], locale, { n }));
  return parts.length > 0 ? parts.join(' · ') : fill(subagentTexts['pill.done'], locale, { n: 0 });
}
