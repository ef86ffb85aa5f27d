// Delegated work: a prompt that spawns a batch of subagents and waits for them inside its run,
// each in a child session of its own (with a transcript and a live stream to the parent) and a
// worktree; stopping a batch, the results that wait for the parent agent to integrate them, and
// the clean-up of finished worktrees.
import type { MockContext } from './context';
import type { CommandHandler } from './handlers';
import type { MockMessage, MockRunRecord, MockSession, MockToolCall } from './records';
import { activeRun, emitRunEvent, updateRun } from './runs';
import { startPrompt } from './prompt';
import { appendMessage, createSession, newMessage, requireSession } from './sessionStore';
import { MockFailure, cloneJson, optInteger, optString } from './util';

/** Makes the reply delegate three tasks to subagents and wait for them before it answers. */
export const SUBAGENTS_MARKER = '__TAVRO_SUBAGENTS__';
/** Makes the reply leave a review loop: a candidate with changes requested, its approved repair. */
export const REVIEW_LOOP_MARKER = '__TAVRO_REVIEW_LOOP__';
/** Makes the reply leave a loop in repair: the repair of a reviewed candidate runs, then its result waits for review. */
export const REVIEW_REPAIR_MARKER = '__TAVRO_REVIEW_REPAIR__';
/** Makes the reply leave two candidate plans of one group, for the user to adopt one. */
export const CANDIDATES_MARKER = '__TAVRO_SUBAGENT_CANDIDATES__';

/** Makes the session hold an older transcript whose replies carry subagent activity records. */
export const SUBAGENT_ACTIVITY_MARKER = '__TAVRO_SUBAGENT_ACTIVITY__';

type Status = 'queued' | 'running' | 'completed' | 'needs-integration' | 'cancelled';

interface Invocation {
  invocationId: string;
  id: string;
  parentSessionId: string;
  childSessionId: string;
  parentToolCallId: string;
  runId: string;
  batchRunId: string;
  taskId: string;
  status: Status;
  activity: { kind: string; title?: string; toolName?: string; summary?: string; message?: string };
  title: string;
  task: string;
  role: string;
  model: { providerId: string; modelId: string };
  createdAt: string;
  updatedAt: string;
  revision: number;
}

interface Result {
  resultId: string;
  parentSessionId: string;
  childSessionId: string;
  taskId: string;
  batchRunId: string;
  revision: number;
  executionStatus: 'completed';
  integrationStatus?: 'pending' | 'applied';
  deliveryIntent?: 'candidate';
  candidateLineageId?: string;
  predecessorResult?: { resultId: string };
  reviewStatus?: string;
  latestReview?: { reviewId: string };
  latestVerification?: { verificationId: string };
  candidateGroupId?: string;
  candidateGeneration?: number;
  availability: { apply: { allowed: boolean; reason?: string }; resolve: { allowed: boolean; reason?: string } };
  resolutionRequestedAt?: string;
}

interface Worktree {
  worktreePath: string;
  branch: string;
  childSessionId: string;
  bytes: number;
}

interface SubagentState {
  invocations: Map<string, Invocation>;
  results: Map<string, Result>;
  worktrees: Map<string, Worktree>;
  streamEvents: number;
}

function subagents(ctx: MockContext): SubagentState {
  return ctx.group<SubagentState>('subagents', () => ({ invocations: new Map(), results: new Map(), worktrees: new Map(), streamEvents: 0 }));
}

/** A worktree another tool made in the project: listed, never cleaned. */
const FOREIGN_WORKTREES = [{ worktreePath: '/tmp/other-tool/worktree-a', branch: 'experiment/other-tool' }];
const WORKTREE_BYTES = 3 * 1024 * 1024;

const ACTIVE: ReadonlySet<Status> = new Set(['queued', 'running']);

const TASKS = [
  { title: 'Survey the parser modules', task: 'List the modules that touch the parser', role: 'scout', finishAt: 2000, integrate: false },
  { title: 'Draft the tokenizer change', task: 'Rewrite the tokenizer behind a flag', role: 'implementer', finishAt: 5000, integrate: true },
  { title: 'Write the regression tests', task: 'Add tests for the old behaviour', role: 'tester', finishAt: 8000, integrate: false },
];

function emitInvocation(ctx: MockContext, invocation: Invocation): void {
  invocation.updatedAt = ctx.nowIso();
  invocation.revision++;
  ctx.emit({ type: 'subagent/invocation-updated', sessionId: invocation.parentSessionId, record: cloneJson(invocation) });
  const childStatus = invocation.status === 'cancelled' ? 'cancelled' : ACTIVE.has(invocation.status) ? 'running' : 'done';
  ctx.emit({
    type: 'subagent/updated',
    sessionId: invocation.parentSessionId,
    record: {
      childSessionId: invocation.childSessionId,
      id: invocation.childSessionId,
      parentSessionId: invocation.parentSessionId,
      name: invocation.title,
      task: invocation.task,
      subagentRole: invocation.role,
      subagentStatus: childStatus,
      subagentParentToolCallId: invocation.parentToolCallId,
      updatedAt: invocation.updatedAt,
      ...(invocation.status === 'needs-integration' ? { subagentIntegrationStatus: 'pending', subagentSummaryStatus: 'merged' } : {}),
    },
  });
}

/** Sends one event of a child's run to the parent's page, as the host relays it. */
function emitChildEvent(ctx: MockContext, invocation: Invocation, event: Record<string, unknown>): void {
  const state = subagents(ctx);
  const sequence = ++state.streamEvents;
  ctx.emit({
    type: 'subagent/stream',
    sessionId: invocation.parentSessionId,
    parentSessionId: invocation.parentSessionId,
    childSessionId: invocation.childSessionId,
    event,
    envelope: { eventId: `subagent-stream:${sequence}`, sequence },
  });
}

function childSession(ctx: MockContext, invocation: Invocation): MockSession | undefined {
  return ctx.state.sessions.get(invocation.childSessionId);
}

/** The child's reply so far: started when the task starts, finished when it ends. */
function childReply(ctx: MockContext, invocation: Invocation, text: string, done: boolean): void {
  const child = childSession(ctx, invocation);
  if (!child) return;
  let reply = child.transcript.at(-1);
  if (!reply || reply.role !== 'assistant' || reply.status !== 'streaming') {
    reply = newMessage(ctx, 'assistant', '', { status: 'streaming' });
    appendMessage(child, reply);
    emitChildEvent(ctx, invocation, { type: 'message/start', messageId: reply.id });
  }
  reply.text += text;
  emitChildEvent(ctx, invocation, { type: 'message/text_delta', messageId: reply.id, delta: text });
  if (!done) return;
  reply.status = 'done';
  emitChildEvent(ctx, invocation, { type: 'message/end', messageId: reply.id });
  emitChildEvent(ctx, invocation, { type: invocation.status === 'cancelled' ? 'session/aborted' : 'session/ended' });
}

function emitBatch(ctx: MockContext, sessionId: string, runId: string): void {
  const list = [...subagents(ctx).invocations.values()].filter((entry) => entry.batchRunId === runId);
  const running = list.filter((entry) => ACTIVE.has(entry.status)).length;
  ctx.emit({ type: 'subagent/batch-updated', sessionId, record: { batchId: runId, runId, status: running > 0 ? 'running' : 'completed', total: list.length, running } });
}

function setStatus(ctx: MockContext, invocation: Invocation, status: Status, activity: Invocation['activity']): void {
  invocation.status = status;
  invocation.activity = activity;
  emitInvocation(ctx, invocation);
}

/** A reply step: its delay before the next step, or to run again after a while. */
export type ReplyStep = () => void | number | { repeatAfter: number };
const PROGRESS_TICK_MS = 250;

/** The reply steps of a delegating prompt: spawn, progress on a timeline, then collect. */
export function subagentReplySteps(ctx: MockContext, session: MockSession, run: MockRunRecord, text: string, assistantOf: () => MockMessage | undefined): ReplyStep[] {
  if (text.includes(CANDIDATES_MARKER)) return [() => addCandidates(ctx, session, run)];
  if (text.includes(REVIEW_LOOP_MARKER)) return [() => addReviewLoop(ctx, session, run)];
  if (text.includes(REVIEW_REPAIR_MARKER)) return [() => addRepairingLoop(ctx, session, run)];
  if (!text.includes(SUBAGENTS_MARKER)) return [];
  const batch: { invocation: Invocation; tool: MockToolCall; finishAt: number; integrate: boolean }[] = [];
  let startedAt = 0;
  const active = () => batch.filter((entry) => ACTIVE.has(entry.invocation.status));
  const spawn: ReplyStep = () => {
    const assistant = assistantOf();
    if (!assistant) return;
    startedAt = ctx.now();
    for (const [index, spec] of TASKS.entries()) {
      const invocationId = ctx.newId();
      const tool: MockToolCall = {
        toolCallId: `subagent-${invocationId}`,
        toolName: 'tavro_subagent_run',
        status: 'running',
        output: '',
        runId: run.runId,
        responseMessageId: assistant.id,
        presentation: { kind: 'subagent', summary: spec.title, subagentControl: { phase: 'accepted', invocationId } },
      };
      assistant.tools.push(tool);
      emitRunEvent(ctx, session, run.runId, { type: 'tool/start', toolCallId: tool.toolCallId, toolName: tool.toolName, responseMessageId: assistant.id, args: { task: spec.task, role: spec.role }, presentation: tool.presentation });
      const invocation: Invocation = {
        invocationId,
        id: invocationId,
        parentSessionId: session.id,
        childSessionId: `child-${invocationId}`,
        parentToolCallId: tool.toolCallId,
        runId: run.runId,
        batchRunId: run.runId,
        taskId: `task-${index + 1}`,
        status: 'queued',
        activity: { kind: 'queued' },
        title: spec.title,
        task: spec.task,
        role: spec.role,
        model: { providerId: 'mock', modelId: 'mock-subagent-model' },
        createdAt: ctx.nowIso(),
        updatedAt: ctx.nowIso(),
        revision: 0,
      };
      subagents(ctx).invocations.set(invocationId, invocation);
      // The child is a session of its own in the parent's scope, kept out of the session list.
      const child = createSession(ctx, { id: invocation.childSessionId, name: spec.title, scope: session.scope });
      child.origin = { kind: 'subagent', rootSessionId: session.id, sourceSessionId: session.id };
      appendMessage(child, newMessage(ctx, 'user', spec.task));
      subagents(ctx).worktrees.set(invocation.childSessionId, {
        worktreePath: `${session.workingDirectory}/.tavro/worktrees/${invocation.taskId}-${invocationId.slice(0, 8)}`,
        branch: `tavro/subagent/${invocation.taskId}`,
        childSessionId: invocation.childSessionId,
        bytes: WORKTREE_BYTES,
      });
      batch.push({ invocation, tool, finishAt: spec.finishAt, integrate: spec.integrate });
      emitInvocation(ctx, invocation);
    }
    emitBatch(ctx, session.id, run.runId);
    updateRun(ctx, run, { phase: 'waiting-subagents' });
    return 300;
  };
  const begin: ReplyStep = () => {
    for (const { invocation } of active()) {
      setStatus(ctx, invocation, 'running', { kind: 'tool', toolName: 'read_file', title: 'read_file' });
      childReply(ctx, invocation, `Working on: ${invocation.task}.\n\n`, false);
    }
    return 200;
  };
  // Progress in small ticks until every task has finished or was stopped.
  const progress: ReplyStep = () => {
    const elapsed = ctx.now() - startedAt;
    for (const entry of active()) {
      if (elapsed < entry.finishAt) continue;
      if (entry.integrate) {
        setStatus(ctx, entry.invocation, 'needs-integration', { kind: 'needs-integration', message: 'The tokenizer change waits to be applied' });
        addResult(ctx, entry.invocation);
      } else setStatus(ctx, entry.invocation, 'completed', { kind: 'completed', summary: `${entry.invocation.title}: done` });
      childReply(ctx, entry.invocation, entry.integrate ? 'The change is ready in my worktree and waits to be applied.' : `${entry.invocation.title}: done.`, true);
      emitBatch(ctx, session.id, run.runId);
    }
    return active().length > 0 ? { repeatAfter: PROGRESS_TICK_MS } : undefined;
  };
  const collect: ReplyStep = () => {
    const assistant = assistantOf();
    for (const { invocation, tool } of batch) {
      tool.status = invocation.status === 'cancelled' ? 'error' : 'done';
      tool.output = invocation.status === 'cancelled' ? 'Cancelled by the user.' : (invocation.activity.summary ?? invocation.activity.message ?? 'done');
      if (assistant) emitRunEvent(ctx, session, run.runId, { type: 'tool/end', toolCallId: tool.toolCallId, toolName: tool.toolName, responseMessageId: assistant.id, isError: tool.status === 'error', result: tool.output, presentation: tool.presentation });
    }
    updateRun(ctx, run, { phase: 'streaming' });
  };
  return [spawn, begin, progress, collect];
}

/** Replies of an older transcript, each carrying the activity record of one subagent. */
export function olderActivityMessages(ctx: MockContext, session: MockSession): MockMessage[] {
  const worktree = (task: string) => `${session.workingDirectory}/.tavro/worktrees/${task}`;
  const records = [
    { text: 'The survey is done.', activity: { displayName: 'Scout', state: 'completed', taskSummary: 'Survey the parser modules', worktreePath: worktree('survey-1a2b') } },
    { text: 'The tokenizer change is merged.', activity: { displayName: 'Implementer', state: 'merged', taskSummary: 'Draft the tokenizer change', worktreePath: worktree('tokenizer-3c4d') } },
    { text: 'The regression tests did not finish.', activity: { displayName: 'Tester', state: 'failed', taskSummary: 'Write the regression tests' } },
  ];
  return records.map(({ text, activity }) => newMessage(ctx, 'assistant', text, { subagentActivity: activity }));
}

/** Two ways to do the same task, delivered as candidates of one group: one is to be adopted. */
function addCandidates(ctx: MockContext, session: MockSession, run: MockRunRecord): void {
  const groupId = `candidates-${run.runId}`;
  for (const [index, taskId] of ['plan-a', 'plan-b'].entries()) {
    const result: Result = {
      resultId: `result-${taskId}-${run.runId}`,
      parentSessionId: session.id,
      childSessionId: `child-${taskId}-${run.runId}`,
      taskId,
      batchRunId: run.runId,
      revision: 1,
      executionStatus: 'completed',
      integrationStatus: 'pending',
      deliveryIntent: 'candidate',
      candidateGroupId: groupId,
      candidateGeneration: index + 1,
      availability: { apply: { allowed: true }, resolve: { allowed: true } },
    };
    subagents(ctx).results.set(result.resultId, result);
    ctx.emit({ type: 'subagent/result-updated', sessionId: session.id, record: cloneJson(result) });
  }
}

/** A finished loop up to approval: candidate v1 reviewed with two findings, repair v2 approved. */
function addReviewLoop(ctx: MockContext, session: MockSession, run: MockRunRecord): void {
  const lineage = `lineage-${run.runId}`;
  const emitRecord = (type: string, record: object) => ctx.emit({ type, sessionId: session.id, record: cloneJson(record) });
  const steps = [
    { taskId: 'parser-fix', name: 'Fix the parser', decision: 'changes-requested', findings: [
      { id: 'f2', severity: 'low', title: 'Name the helper for what it returns', relativePath: 'src/parser.ts', line: 40 },
      { id: 'f1', severity: 'high', title: 'Empty input still throws', relativePath: 'src/parser.ts', line: 12 },
    ] },
    { taskId: 'parser-fix-repair', name: 'Repair the parser fix', decision: 'approved', findings: [] },
  ];
  let previous: Result | undefined;
  for (const [index, step] of steps.entries()) {
    const childSessionId = `child-${step.taskId}-${run.runId}`;
    const reviewId = `review-${step.taskId}-${run.runId}`;
    emitRecord('subagent/updated', { childSessionId, id: childSessionId, parentSessionId: session.id, name: step.name, subagentStatus: 'done', updatedAt: ctx.nowIso() });
    const result: Result = {
      resultId: `result-${step.taskId}-${run.runId}`,
      parentSessionId: session.id,
      childSessionId,
      taskId: step.taskId,
      batchRunId: run.runId,
      revision: 1,
      executionStatus: 'completed',
      candidateLineageId: lineage,
      candidateGeneration: index + 1,
      reviewStatus: step.decision,
      latestReview: { reviewId },
      ...(previous ? { predecessorResult: { resultId: previous.resultId } } : {}),
      availability: index === steps.length - 1 ? { apply: { allowed: true }, resolve: { allowed: true } } : { apply: { allowed: false, reason: 'candidate-superseded' }, resolve: { allowed: false, reason: 'candidate-superseded' } },
    };
    subagents(ctx).results.set(result.resultId, result);
    emitRecord('subagent/result-updated', result);
    emitRecord('subagent/review-updated', { reviewId, revision: 1, targetResult: { resultId: result.resultId }, decision: step.decision, findings: step.findings });
    previous = result;
  }
}

/** How long the repair of the repairing loop runs before its result arrives. */
const REPAIR_MS = 2500;

/**
 * A loop caught in repair: candidate v1 with changes requested by a review run, and its repair
 * still running without a result. Once the repair ends its result arrives as candidate v2 and a
 * second review starts on it, which has no decision yet.
 */
function addRepairingLoop(ctx: MockContext, session: MockSession, run: MockRunRecord): void {
  const lineage = `lineage-${run.runId}`;
  const emitRecord = (type: string, record: object) => ctx.emit({ type, sessionId: session.id, record: cloneJson(record) });
  const invocation = (key: string, fields: Record<string, unknown>) => {
    const id = `inv-${key}-${run.runId}`;
    const childSessionId = `child-${key}-${run.runId}`;
    // No batch run: the mock cannot stop these, so the page offers no stop for them.
    const record = { invocationId: id, id, parentSessionId: session.id, childSessionId, taskId: key, candidateLineageId: lineage, createdAt: ctx.nowIso(), updatedAt: ctx.nowIso(), revision: 1, ...fields };
    emitRecord('subagent/invocation-updated', record);
    return record;
  };
  const first: Result = {
    resultId: `result-parser-fix-${run.runId}`,
    parentSessionId: session.id,
    childSessionId: `child-parser-fix-${run.runId}`,
    taskId: 'parser-fix',
    batchRunId: run.runId,
    revision: 1,
    executionStatus: 'completed',
    candidateLineageId: lineage,
    candidateGeneration: 1,
    reviewStatus: 'changes-requested',
    latestReview: { reviewId: `review-parser-fix-${run.runId}` },
    availability: { apply: { allowed: false, reason: 'not-approved' }, resolve: { allowed: true } },
  };
  emitRecord('subagent/updated', { childSessionId: first.childSessionId, id: first.childSessionId, parentSessionId: session.id, name: 'Fix the parser', subagentStatus: 'done', updatedAt: ctx.nowIso() });
  subagents(ctx).results.set(first.resultId, first);
  emitRecord('subagent/result-updated', first);
  emitRecord('subagent/review-updated', {
    reviewId: first.latestReview!.reviewId,
    revision: 1,
    targetResult: { resultId: first.resultId },
    decision: 'changes-requested',
    findings: [{ id: 'f1', severity: 'high', title: 'Empty input still throws', relativePath: 'src/parser.ts', line: 12 }],
  });
  invocation('parser-fix-review', { role: 'reviewer', title: 'Review the parser fix', status: 'completed', candidateGeneration: 1, reviewTarget: { result: { resultId: first.resultId } }, reviewRef: { reviewId: first.latestReview!.reviewId } });
  const repair = invocation('parser-fix-repair', { role: 'fixer', title: 'Repair the parser fix', task: 'Make empty input return an empty tree', status: 'running', activity: { kind: 'thinking' }, candidateGeneration: 2, predecessorResult: { resultId: first.resultId } });
  ctx.schedule(() => {
    emitRecord('subagent/invocation-updated', { ...repair, status: 'completed', activity: { kind: 'completed' }, revision: 2, updatedAt: ctx.nowIso() });
    const second: Result = {
      resultId: `result-parser-fix-repair-${run.runId}`,
      parentSessionId: session.id,
      childSessionId: repair.childSessionId,
      taskId: 'parser-fix-repair',
      batchRunId: run.runId,
      revision: 1,
      executionStatus: 'completed',
      candidateLineageId: lineage,
      candidateGeneration: 2,
      predecessorResult: { resultId: first.resultId },
      reviewStatus: 'not-requested',
      availability: { apply: { allowed: false, reason: 'not-approved' }, resolve: { allowed: true } },
    };
    subagents(ctx).results.set(second.resultId, second);
    first.availability = { apply: { allowed: false, reason: 'candidate-superseded' }, resolve: { allowed: false, reason: 'candidate-superseded' } };
    first.revision++;
    emitRecord('subagent/result-updated', first);
    emitRecord('subagent/result-updated', second);
    invocation('parser-fix-repair-review', { role: 'reviewer', title: 'Review the repair', status: 'running', candidateGeneration: 2, reviewTarget: { result: { resultId: second.resultId } } });
  }, REPAIR_MS);
}

function addResult(ctx: MockContext, invocation: Invocation): void {
  const result: Result = {
    resultId: `result-${invocation.invocationId}`,
    parentSessionId: invocation.parentSessionId,
    childSessionId: invocation.childSessionId,
    taskId: invocation.taskId,
    batchRunId: invocation.batchRunId,
    revision: 1,
    executionStatus: 'completed',
    integrationStatus: 'pending',
    availability: { apply: { allowed: false, reason: 'needs-review' }, resolve: { allowed: true } },
  };
  subagents(ctx).results.set(result.resultId, result);
  ctx.emit({ type: 'subagent/result-updated', sessionId: result.parentSessionId, record: cloneJson(result) });
}

function childRecord(ctx: MockContext, invocation: Invocation): Record<string, unknown> {
  const worktree = subagents(ctx).worktrees.get(invocation.childSessionId);
  return {
    id: invocation.childSessionId,
    childSessionId: invocation.childSessionId,
    parentSessionId: invocation.parentSessionId,
    name: invocation.title,
    task: invocation.task,
    subagentRole: invocation.role,
    subagentStatus: invocation.status === 'cancelled' ? 'cancelled' : ACTIVE.has(invocation.status) ? 'running' : 'done',
    subagentParentToolCallId: invocation.parentToolCallId,
    updatedAt: invocation.updatedAt,
    ...(worktree ? { worktreePath: worktree.worktreePath } : {}),
  };
}

/** Whether a worktree may go: its task ended and nothing waits to be applied from it. */
function reclaimable(ctx: MockContext, worktree: Worktree): boolean {
  const invocation = [...subagents(ctx).invocations.values()].find((entry) => entry.childSessionId === worktree.childSessionId);
  if (!invocation || ACTIVE.has(invocation.status)) return false;
  const result = [...subagents(ctx).results.values()].find((entry) => entry.childSessionId === worktree.childSessionId);
  return !result || result.integrationStatus === 'applied';
}

function gcPreview(ctx: MockContext): Record<string, unknown> {
  const entries = [...subagents(ctx).worktrees.values()].map((worktree) => ({
    worktreePath: worktree.worktreePath,
    branch: worktree.branch,
    childSessionId: worktree.childSessionId,
    bytes: worktree.bytes,
    reclaimable: reclaimable(ctx, worktree),
  }));
  const reclaim = entries.filter((entry) => entry.reclaimable);
  return {
    entries,
    totalBytes: entries.reduce((sum, entry) => sum + entry.bytes, 0),
    reclaimableBytes: reclaim.reduce((sum, entry) => sum + entry.bytes, 0),
    reclaimableCount: reclaim.length,
    foreign: cloneJson(FOREIGN_WORKTREES),
  };
}

export const subagentCommands: Record<string, CommandHandler> = {
  'session/list-children': (command, ctx) => {
    const parent = requireSession(ctx, optString(command, 'parentSessionId') ?? optString(command, 'sessionId'));
    const invocations = [...subagents(ctx).invocations.values()].filter((entry) => entry.parentSessionId === parent.id);
    return { sessionId: parent.id, children: invocations.map((entry) => childRecord(ctx, entry)), invocations: cloneJson(invocations) };
  },
  'subagent/worktree-gc-preview': (_command, ctx) => gcPreview(ctx),
  'subagent/worktree-action': (command, ctx) => {
    if (optString(command, 'action') !== 'apply') throw new MockFailure('action must be "apply"');
    const resultId = optString(command, 'resultId');
    const result = resultId ? subagents(ctx).results.get(resultId) : undefined;
    if (!result) throw new MockFailure(`unknown subagent result ${resultId ?? ''}`.trimEnd());
    if (optInteger(command, 'expectedRevision') !== result.revision) throw new MockFailure('stale-result: the result changed since it was shown', 'stale-result');
    if (!result.availability.apply.allowed) throw new MockFailure(`apply not available: ${result.availability.apply.reason ?? 'unknown'}`);
    const touched = [result];
    result.integrationStatus = 'applied';
    result.availability = { apply: { allowed: false, reason: 'already-applied' }, resolve: { allowed: false, reason: 'already-applied' } };
    // Adopting one candidate of a group leaves the others behind.
    for (const other of subagents(ctx).results.values()) {
      if (other === result || !result.candidateGroupId || other.candidateGroupId !== result.candidateGroupId || other.integrationStatus === 'applied') continue;
      other.availability = { ...other.availability, apply: { allowed: false, reason: 'candidate-superseded' } };
      touched.push(other);
    }
    for (const entry of touched) {
      entry.revision++;
      ctx.emit({ type: 'subagent/result-updated', sessionId: entry.parentSessionId, record: cloneJson(entry) });
    }
    // A result of a review loop is verified once applied.
    if (result.candidateLineageId) {
      ctx.schedule(() => {
        const verificationId = `verification-${result.resultId}`;
        ctx.emit({ type: 'subagent/verification-updated', sessionId: result.parentSessionId, record: { verificationId, resultId: result.resultId, revision: 1, status: 'passed' } });
        result.latestVerification = { verificationId };
        result.revision++;
        ctx.emit({ type: 'subagent/result-updated', sessionId: result.parentSessionId, record: cloneJson(result) });
      }, 400);
    }
    return { resultId: result.resultId, status: 'applied', revision: result.revision };
  },
  'subagent/worktree-gc': (_command, ctx) => {
    const state = subagents(ctx);
    const removed = [...state.worktrees.values()].filter((worktree) => reclaimable(ctx, worktree));
    for (const worktree of removed) state.worktrees.delete(worktree.childSessionId);
    return { removed: removed.map((worktree) => worktree.worktreePath), reclaimedBytes: removed.reduce((sum, worktree) => sum + worktree.bytes, 0) };
  },
  'subagent/batch-cancel': (command, ctx) => {
    const runId = optString(command, 'runId');
    const list = [...subagents(ctx).invocations.values()].filter((entry) => entry.batchRunId === runId);
    if (!runId || list.length === 0) throw new MockFailure(`unknown subagent batch ${runId ?? ''}`.trimEnd());
    const stopped = list.filter((entry) => ACTIVE.has(entry.status));
    for (const invocation of stopped) {
      setStatus(ctx, invocation, 'cancelled', { kind: 'cancelled' });
      childReply(ctx, invocation, 'Stopped by the user.', true);
    }
    if (stopped.length > 0) emitBatch(ctx, list[0]!.parentSessionId, runId);
    return { runId, status: 'cancelled', cancelled: stopped.length };
  },
  'subagent/results': (command, ctx) => {
    const parent = requireSession(ctx, optString(command, 'parentSessionId'));
    const pendingOnly = command.pendingOnly === true;
    const results = [...subagents(ctx).results.values()].filter((entry) => entry.parentSessionId === parent.id && (!pendingOnly || entry.integrationStatus === 'pending'));
    return { parentSessionId: parent.id, results: cloneJson(results) };
  },
  'subagent/request-resolution': (command, ctx) => {
    const resultId = optString(command, 'resultId');
    const result = resultId ? subagents(ctx).results.get(resultId) : undefined;
    if (!result) throw new MockFailure(`unknown subagent result ${resultId ?? ''}`.trimEnd());
    if (optString(command, 'purpose') !== 'resolve') throw new MockFailure('purpose must be "resolve"');
    const expected = optInteger(command, 'expectedRevision');
    if (expected !== result.revision) throw new MockFailure('stale-result: the result changed since it was shown', 'stale-result');
    if (!result.availability.resolve.allowed) throw new MockFailure(`resolution not available: ${result.availability.resolve.reason ?? 'unknown'}`);
    if (activeRun(ctx, result.parentSessionId)) throw new MockFailure(`run-active: session ${result.parentSessionId} already has foreground run`);
    result.resolutionRequestedAt = ctx.nowIso();
    result.revision++;
    result.availability = { ...result.availability, resolve: { allowed: false, reason: 'resolution-requested' } };
    ctx.emit({ type: 'subagent/result-updated', sessionId: result.parentSessionId, record: cloneJson(result) });
    // The follow-up asks the parent agent to inspect the result and integrate it.
    const accepted = startPrompt(ctx, { sessionId: result.parentSessionId, input: { text: `Inspect and integrate the subagent result of ${result.taskId}.` } });
    return { resultId: result.resultId, status: 'requested', revision: result.revision, runId: accepted.runId };
  },
};
