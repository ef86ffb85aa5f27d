import { describe, expect, it } from 'vitest';
import type { ChatMessage, ToolCall } from '../../../src/state/types';
import { groupTurns, liveWork, workSegments } from '../../../src/surfaces/conversation/turns';

function msg(id: string, role: 'user' | 'assistant', extra: Partial<ChatMessage> = {}): ChatMessage {
  return { id, role, text: '', thinking: '', tools: [], attachments: [], status: 'done', createdAt: '2026-01-01T00:00:00Z', runId: 'r1', ...extra };
}
function tool(id: string, status: ToolCall['status'], presentation?: Record<string, unknown>): ToolCall {
  return { toolCallId: id, toolName: 'bash', status, output: '', outputRetainedBytes: 0, outputTruncated: false, ...(presentation ? { presentation } : {}) } as ToolCall;
}
const turnOf = (...messages: ChatMessage[]) => groupTurns([msg('u', 'user'), ...messages]).turns[0]!;

describe('live form of the work row', () => {
  it('folds finished work before the streaming message and names the running tool and the narration', () => {
    const turn = turnOf(
      msg('a1', 'assistant', { thinking: 'hmm', tools: [tool('t1', 'done')] }),
      msg('a2', 'assistant', {
        status: 'streaming',
        text: '\n  Checking the build output now, then the tests, then the lint warnings\nmore',
        tools: [tool('t2', 'running', { targetPaths: ['/repo/src/main.ts'] })],
      }),
    );
    expect(liveWork(turn, 'r1')).toEqual({
      messageIds: ['a1'],
      narration: 'Checking the build output now, then the tests, then the lint…',
      toolOrdinal: 2,
      toolDetail: 'main.ts',
    });
  });

  it.each([
    ['no streaming message', [msg('a1', 'assistant', { text: 'done' })], null],
    ['another run in the finished part', [msg('a1', 'assistant', { tools: [tool('t', 'done')], runId: 'r0' }), msg('a2', 'assistant', { status: 'streaming' })], null],
    ['a failure in the finished part', [msg('a1', 'assistant', { tools: [tool('t', 'done')], error: 'x' }), msg('a2', 'assistant', { status: 'streaming' })], null],
    ['narration only: nothing folds', [msg('a1', 'assistant', { text: 'plan' }), msg('a2', 'assistant', { status: 'streaming' })], []],
    [
      'stops before a running subagent',
      [msg('a1', 'assistant', { tools: [tool('t', 'done')] }), msg('s', 'assistant', { subagentActivity: { state: 'running' } }), msg('a3', 'assistant', { tools: [tool('t3', 'done')] }), msg('a4', 'assistant', { status: 'streaming' })],
      ['a1'],
    ],
  ])('%s', (_name, messages, folded) => {
    const live = liveWork(turnOf(...(messages as ChatMessage[])), 'r1');
    expect(live === null ? null : live.messageIds).toEqual(folded);
  });
});

describe('work segments inside an open fold', () => {
  it('starts a segment at narration once the current one has a title or tools, titled by its first line', () => {
    const segments = workSegments([
      msg('a1', 'assistant', { tools: [tool('t1', 'done')] }),
      msg('a2', 'assistant', { text: '## **Reading** the `config`\nmore', tools: [tool('t2', 'error')] }),
      msg('a3', 'assistant', { text: '> - 1. quoted step' }),
      msg('a4', 'assistant', { tools: [tool('t4', 'done')] }),
      msg('a5', 'assistant', { text: 'x'.repeat(130) }),
    ]);
    expect(segments.map((s) => [s.id, s.title, s.messageIds, s.toolCount, s.failureCount])).toEqual([
      ['seg-a1', null, ['a1'], 1, 0],
      ['seg-a2', 'Reading the config', ['a2'], 1, 1],
      ['seg-a3', 'quoted step', ['a3', 'a4'], 1, 0],
      ['seg-a5', `${'x'.repeat(120)}…`, ['a5'], 0, 0],
    ]);
  });
});
