// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../../src/state/store';
import { createPushRouter } from '../../../src/state/pushRouter';
import type { ChatMessage } from '../../../src/state/types';
import { fill } from '../../../src/surfaces/text';
import { makeHarness } from '../../mock/harness';
import {
  badges,
  executionStatus,
  groupTasks,
  isHiddenSubagentTool,
  isSubagentTool,
  pillCounts,
  pillLabel,
  sealFor,
  shortLabel,
  stopConfirmation,
  stopNeedsConfirmation,
  taskList,
  type TaskView,
} from '../../../src/surfaces/subagents/subagentModel';
import { subagentTexts } from '../../../src/surfaces/subagents/subagents.i18n';

const tool = (patch: Record<string, unknown> = {}) => ({ toolCallId: 't1', toolName: 'other', status: 'running', ...patch });

function task(patch: Partial<TaskView>): TaskView {
  return {
    toolCallId: null,
    invocationId: null,
    childSessionId: null,
    runId: 'r1',
    title: 'Task',
    role: null,
    model: null,
    status: 'running',
    summaryStatus: null,
    integrationStatus: null,
    activity: { text: '', active: true },
    startedAt: null,
    updatedAt: null,
    ...patch,
  };
}

describe('subagent cards', () => {
  it.each([
    ['code-review', 'Check the diff', 'zh-CN', 'C'],
    ['reviewer', 'whatever', 'zh-CN', '校'],
    ['QA', 'x', 'zh-CN', '验'],
    ['审稿人', 'x', 'zh-CN', '审'],
    [undefined, '整理文档', 'en', '整'],
    [undefined, '  ', 'en', 'S'],
    [undefined, undefined, 'zh-CN', '子'],
  ] as const)('seal of role %s, title %s → %s', (role, title, locale, seal) => {
    expect(sealFor(role, title, locale)).toBe(seal);
  });

  it('tells which tool calls are cards and which are hidden', () => {
    expect(isSubagentTool(tool({ toolName: 'tavro_subagent_run' }))).toBe(true);
    expect(isSubagentTool(tool({ presentation: { kind: 'subagent' } }))).toBe(true);
    expect(isSubagentTool(tool({ presentation: { subagentControl: { phase: 'accepted' } } }))).toBe(true);
    const control = tool({ toolName: 'tavro_subagent_run', presentation: { subagentControl: { phase: 'requested' } } });
    expect(isSubagentTool(control)).toBe(false);
    expect(isHiddenSubagentTool(control)).toBe(true);
  });

  it.each([
    ['invocation needs integration', { status: 'needs-integration' }, undefined, undefined, 'needs-integration', 'pending'],
    ['invocation first', { status: 'running' }, { subagentStatus: 'done' }, undefined, 'running', null],
    ['child execution status', undefined, { subagentExecutionStatus: 'queued', subagentStatus: 'done' }, undefined, 'queued', null],
    ['child done with conflict', undefined, { subagentStatus: 'done', subagentIntegrationStatus: 'conflict' }, undefined, 'needs-integration', 'conflict'],
    ['child of unknown status', undefined, { subagentStatus: 'weird' }, undefined, 'running', null],
    ['tool error', undefined, undefined, tool({ status: 'error' }), 'failed', null],
    ['tool running', undefined, undefined, tool(), 'starting', null],
  ] as const)('execution status: %s', (_name, invocation, child, t, status, integration) => {
    expect(executionStatus(invocation as never, child as never, t as never)).toEqual({ status, integration });
  });

  it('badges follow the status, then the report and code states', () => {
    const keys = (...args: Parameters<typeof badges>) => badges(...args).map((badge) => badge.key);
    expect(keys('starting', null, null)).toEqual(['badge.queued']);
    expect(keys('completed', 'pending', 'conflict')).toEqual(['badge.reportPending', 'badge.conflict']);
    expect(keys('completed', null, null)).toEqual(['badge.completed']);
    expect(keys('failed', null, null)).toEqual(['badge.failed']);
    expect(shortLabel('anthropic-claude-very-long-model-name-2026')).toHaveLength(28);
    expect(shortLabel('anthropic-claude-very-long-model-name-2026')).toMatch(/^anthropic-cla.*….*-name-2026$/);
  });
});

describe('batches, stops and the pill', () => {
  it('confirms a stop of several running tasks or of changes awaiting integration, not of a lone task', () => {
    expect(stopNeedsConfirmation([task({})])).toBe(false);
    expect(stopNeedsConfirmation([task({}), task({}), task({})])).toBe(true);
    expect(stopConfirmation([task({}), task({}), task({})])).toEqual({ kind: 'siblings', n: 3 });
    expect(stopConfirmation([task({}), task({ status: 'needs-integration' })])).toEqual({ kind: 'integration' });
  });

  it('groups running tasks by run, most running first, and keeps the 16 newest finished tasks', () => {
    const finished = Array.from({ length: 17 }, (_, i) => task({ runId: 'old', status: 'completed', updatedAt: i, title: `done ${i}` }));
    const tasks = [task({ runId: 'b' }), task({ runId: 'a' }), task({ runId: 'a' }), task({ runId: 'a', status: 'completed' }), ...finished];
    const { batches, recent } = groupTasks(tasks);
    expect(batches.map((b) => [b.runId, b.total, b.running, b.completed])).toEqual([
      ['a', 3, 2, 1],
      ['b', 1, 1, 0],
    ]);
    expect(recent).toHaveLength(16);
    expect(recent[0]?.title).toBe('done 16');
    expect(recent.some((entry) => entry.title === 'done 0')).toBe(false);
  });

  it('labels the pill with its non-zero parts', () => {
    const tasks = [task({}), task({ status: 'completed' }), task({ status: 'cancelled' })];
    expect(pillLabel(pillCounts(tasks, 1), 'en')).toBe('2 Working · 1 done · 1 stopped');
    expect(pillLabel(pillCounts([], 0), 'zh-CN')).toBe(fill(subagentTexts['pill.done'], 'zh-CN', { n: 0 }));
  });
});

it('a batch from the host gives one task per invocation, linked to its card and child', async () => {
  const h = makeHarness();
  const sessionId = await h.createSession();
  await h.call('session/prompt', { sessionId, input: { text: 'split __TAVRO_SUBAGENTS__' } });
  h.clock.advance(2600);
  const store = createAppStore();
  const route = createPushRouter(store);
  for (const { push } of h.pushes) route(push);
  const tools = h.events().filter((event) => event.type === 'tool/start' && event.toolName === 'tavro_subagent_run');
  const message = { id: 'a', role: 'assistant', tools: tools.map((event) => ({ toolCallId: event.toolCallId, toolName: event.toolName, status: 'running', presentation: event.presentation })) } as unknown as ChatMessage;
  const tasks = taskList((key) => key, store.getState(), sessionId, [message]);
  expect(tasks.map((entry) => [entry.title, entry.status, entry.toolCallId === null, entry.childSessionId === null]).sort()).toEqual([
    ['Draft the tokenizer change', 'running', false, false],
    ['Survey the parser modules', 'completed', false, false],
    ['Write the regression tests', 'running', false, false],
  ]);
});
