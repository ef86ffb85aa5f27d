// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { goalCard, goalTimeline, goalView, waitDuration, type ToolLike } from '../../../src/surfaces/goal/goalModel';

type Msg = Parameters<typeof goalView>[0][number];
let seq = 0;
const user = (text: string, agentMode?: string): Msg => ({ id: `u${++seq}`, role: 'user', text, createdAt: '2026-01-01T08:05:09Z', agentMode, tools: [] });
const reply = (...tools: ToolLike[]): Msg => ({ id: `a${++seq}`, role: 'assistant', text: '', createdAt: '2026-01-01T08:06:00Z', tools });
const tool = (toolName: string, status: ToolLike['status'], goal?: Record<string, unknown>, summary?: string): ToolLike => ({
  toolCallId: `t${++seq}`,
  toolName,
  status,
  output: '',
  presentation: { ...(goal ? { goal } : {}), ...(summary ? { summary } : {}) },
});

describe('goal view', () => {
  it.each([
    ['not in goal mode', [user('ship', 'goal'), reply(tool('goal_wait', 'running'))], false, false, 'idle'],
    ['a running wait wins even while streaming', [user('ship', 'goal'), reply(tool('goal_complete', 'done', { phase: 'completed' }), tool('goal_wait', 'running'))], true, true, 'waiting'],
    ['a completed payload', [user('ship', 'goal'), reply(tool('goal_complete', 'done', { phase: 'completed', summary: 'ok' }))], true, false, 'completed'],
    ['a blocked payload', [user('ship', 'goal'), reply(tool('goal_blocked', 'done', { phase: 'blocked', reason: 'no key' }))], true, false, 'blocked'],
    ['streaming with no signal', [user('ship', 'goal'), reply()], true, true, 'running'],
    ['a waited payload last', [user('ship', 'goal'), reply(tool('goal_wait', 'done', { phase: 'waited', reason: 'ci' }))], true, false, 'unknown'],
    ['only unreadable goal tools', [user('ship', 'goal'), reply(tool('goal_wait', 'error'))], true, false, 'unknown'],
    ['a quiet goal session', [user('ship', 'goal'), reply()], true, false, 'running'],
    ['a new round streams past an earlier completion', [user('ship', 'goal'), reply(tool('goal_complete', 'done', { phase: 'completed' })), user('and docs'), reply()], true, true, 'running'],
    ['goal mode before anything was sent', [], true, false, 'unknown'],
  ])('%s', (_name, messages, goalMode, streaming, phase) => {
    expect(goalView(messages as Msg[], goalMode as boolean, streaming as boolean).phase).toBe(phase);
  });

  it('counts rounds from the first goal-mode prompt, not the ordinary turns before it', () => {
    const messages = [user('hi'), reply(), user('and?'), reply(), user('ship it', 'goal'), reply(), user('go on'), reply()];
    const view = goalView(messages, true, false);
    expect(view).toMatchObject({ objective: 'ship it', roundCount: 2, objectiveIndex: 4 });
  });

  it('falls back to the prompt before the first goal tool when no prompt was marked', () => {
    const messages = [user('hi'), reply(), user('ship it'), reply(tool('goal_wait', 'running'))];
    expect(goalView(messages, true, false)).toMatchObject({ objective: 'ship it', roundCount: 1, phase: 'waiting' });
  });
});

describe('goal timeline', () => {
  it('follows the objective with one entry per signal', () => {
    const wait = tool('goal_wait', 'running', undefined, 'CI');
    const messages = [
      user('ship it', 'goal'),
      reply(tool('goal_wait', 'done', { phase: 'waited', reason: 'build' }), tool('goal_blocked', 'done', { phase: 'blocked', reason: 'key' }), tool('goal_complete', 'done', { phase: 'completed', summary: 'done' }), tool('read_file', 'done'), wait),
    ];
    const entries = goalTimeline(messages, goalView(messages, true, false));
    expect(entries.map((entry) => [entry.kind, entry.detail])).toEqual([
      ['objective', 'ship it'],
      ['waited', 'build'],
      ['blocked', 'key'],
      ['completed', 'done'],
      ['waiting', 'CI'],
    ]);
    expect(entries[4]!.toolCallId).toBe(wait.toolCallId);
    expect(entries[0]!.messageId).toBe(messages[0]!.id);
  });

  it('shows a working entry after a lone objective', () => {
    const messages = [user('ship it', 'goal')];
    expect(goalTimeline(messages, goalView(messages, true, true)).map((entry) => entry.kind)).toEqual(['objective', 'running']);
  });
});

describe('goal cards', () => {
  it.each([
    ['completed payload', tool('goal_complete', 'done', { phase: 'completed' }), 'delivery'],
    ['finished goal_complete without payload', tool('goal_complete', 'done'), 'delivery'],
    ['running goal_complete without payload', tool('goal_complete', 'running'), null],
    ['goal_blocked without payload', tool('goal_blocked', 'running'), 'blocked'],
    ['waited payload', tool('goal_wait', 'done', { phase: 'waited', durationSeconds: 3 }), 'waited'],
    ['running wait', tool('goal_wait', 'running'), 'waiting'],
    ['payload with an unknown phase', tool('goal_wait', 'done', { phase: 'later' }), null],
    ['not a goal tool', tool('read_file', 'done', { phase: 'completed' }), null],
  ])('%s', (_name, input, kind) => {
    expect(goalCard(input)?.kind ?? null).toBe(kind);
  });

  it.each([
    [42, '42s', '42 秒'],
    [120, '2m', '2 分'],
    [125, '2m 5s', '2 分 5 秒'],
  ])('a wait of %d seconds', (seconds, en, zh) => {
    expect(waitDuration(seconds, 'en')).toBe(en);
    expect(waitDuration(seconds, 'zh-CN')).toBe(zh);
  });
});
