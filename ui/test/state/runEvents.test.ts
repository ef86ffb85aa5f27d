// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Action } from '../../src/state/actions';
import type { AppState } from '../../src/state/appState';
import { ledgerIds } from '../../src/state/eventLedger';
import { reduce } from '../../src/state/reducer';
import { TOOL_OUTPUT_LIMIT_BYTES, TOOL_OUTPUT_MARKER, TEXT_LIMIT_BYTES, TEXT_MARKER, utf8ByteLength } from '../../src/state/retention';
import { T0, ev, hostRun, openSession, run, streamingRun } from './fixtures';

describe('actions that change nothing return the same state object', () => {
  const base = streamingRun('r1');
  const cases: [string, Action][] = [
    ['text delta for an unknown message', ev({ type: 'message/text_delta', messageId: 'nope', delta: 'x', runId: 'r1' })],
    ['event for a session that is not open', ev({ type: 'message/text_delta', messageId: 'a1', delta: 'x', runId: 'r1' }, undefined, 'other')],
    ['event of another run while r1 is active', ev({ type: 'message/text_delta', messageId: 'a1', delta: 'x', runId: 'r9' })],
    ['empty text delta', ev({ type: 'message/text_delta', messageId: 'a1', delta: '', runId: 'r1' })],
    ['second start of the same message', ev({ type: 'message/start', messageId: 'a1', role: 'assistant', runId: 'r1' })],
    ['user message/start', ev({ type: 'message/start', messageId: 'u9', role: 'user', runId: 'r1' })],
    ['unknown event type', ev({ type: 'mystery/thing', runId: 'r1' })],
    ['tool/update of an unknown tool', ev({ type: 'tool/update', toolCallId: 'nope', runId: 'r1', delta: 'x' })],
    ['clearing an unknown permission', { type: 'permission/clear', requestId: 'nope' }],
    ['dismissing a terminal notice that is not shown', { type: 'run/terminal-dismiss' }],
    ['opening the session that is open', { type: 'session/set', sessionId: 's1' }],
    ['marking the active run accepted again', { type: 'run/accepted', sessionId: 's1', runId: 'r1', at: T0 }],
    ['stale clear for another session', { type: 'run/stale-clear', sessionId: 'other' }],
    ['error/clear without an error', { type: 'error/clear' }],
    ['presence that is already active', { type: 'attention/presence', presence: 'active' }],
    ['malformed action', { type: 42 } as unknown as Action],
  ];
  it.each(cases)('%s', (_name, action) => {
    expect(reduce(base, action)).toBe(base);
  });
});

describe('envelope de-duplication', () => {
  const delta = (text: string, eventId: string, sequence: number) =>
    ev({ type: 'message/text_delta', messageId: 'a1', delta: text, runId: 'r1' }, { eventId, sequence, runId: 'r1' });

  it('applies the same enveloped event once', () => {
    const once = run(streamingRun(), delta('hi', 'e1', 1));
    const twice = reduce(once, delta('hi', 'e1', 1));
    expect(twice).toBe(once);
    expect(once.messages.at(-1)!.text).toBe('hi');
  });

  it('treats a known id as duplicate even with a higher sequence, and a lower sequence as duplicate even with a new id', () => {
    const s = run(streamingRun(), delta('a', 'e1', 5));
    expect(reduce(s, delta('b', 'e1', 6))).toBe(s);
    expect(reduce(s, delta('c', 'e2', 5))).toBe(s);
    expect(reduce(s, delta('d', 'e3', 4))).toBe(s);
    expect(reduce(s, delta('e', 'e4', 6)).messages.at(-1)!.text).toBe('ae');
  });

  it('keeps sequences per run, with "_global" for run-less envelopes', () => {
    const s = run(streamingRun(), delta('a', 'e1', 9));
    const other = reduce(s, ev({ type: 'usage/update', usage: { tokens: 5 }, runId: 'r1' }, { eventId: 'g1', sequence: 1 }));
    expect(other.lastAcceptedSequenceByRun).toEqual({ r1: 9, _global: 1 });
  });

  it('drops the 5000 oldest ids once more than 10000 are held', () => {
    let s = streamingRun();
    for (let i = 1; i <= 10_001; i++) {
      s = reduce(s, ev({ type: 'usage/update', usage: { tokens: i }, runId: 'r1' }, { eventId: `e${i}`, sequence: i, runId: 'r1' }));
    }
    const ids = ledgerIds(s.receivedEventIds);
    expect(ids).toHaveLength(5001);
    expect(ids[0]).toBe('e5001');
    expect(ids.at(-1)).toBe('e10001');
  });

  it('an earlier state does not see ids applied after it, and a new branch from it starts clean', () => {
    const base = run(streamingRun(), delta('a', 'e1', 1));
    const later = reduce(base, delta('b', 'e2', 2));
    expect(ledgerIds(base.receivedEventIds)).toEqual(['e1']);
    const branch = reduce(base, delta('c', 'e3', 3));
    expect(ledgerIds(branch.receivedEventIds)).toEqual(['e1', 'e3']);
    expect(ledgerIds(later.receivedEventIds)).toEqual(['e1', 'e2']);
    expect(reduce(later, delta('b', 'e2', 9))).toBe(later);
    expect(reduce(branch, delta('b', 'e2', 9)).messages.at(-1)!.text).toBe('acb');
  });

  it('applies a batch in order and skips duplicates inside it', () => {
    const s = reduce(streamingRun(), {
      type: 'event/batch',
      sessionId: 's1',
      at: T0,
      events: [
        { type: 'message/text_delta', messageId: 'a1', delta: 'x', runId: 'r1' },
        { type: 'message/text_delta', messageId: 'a1', delta: 'x', runId: 'r1' },
        { type: 'message/text_delta', messageId: 'a1', delta: 'y', runId: 'r1' },
      ],
      envelopes: [
        { eventId: 'b1', sequence: 1, runId: 'r1' },
        { eventId: 'b1', sequence: 1, runId: 'r1' },
        { eventId: 'b2', sequence: 2, runId: 'r1' },
      ],
    });
    expect(s.messages.at(-1)!.text).toBe('xy');
  });

  it('drops events while the transcript of the session is loading', () => {
    const loading = run(openSession(), { type: 'session/set', sessionId: 's2', awaitTranscript: true, at: T0 });
    const s = reduce(loading, ev({ type: 'message/start', messageId: 'a1', role: 'assistant', runId: 'r1' }, undefined, 's2'));
    expect(s).toBe(loading);
  });
});

describe('stale-run guard', () => {
  it('after run A ends, ignores run-less events but starts run B from its message/start', () => {
    const ended = run(streamingRun('rA'), { type: 'run/terminal', run: hostRun({ runId: 'rA', status: 'completed' }), at: T0 });
    expect(ended.lastTerminalRunId).toBe('rA');
    expect(reduce(ended, ev({ type: 'message/start', messageId: 'x', role: 'assistant' }))).toBe(ended);
    const b = reduce(ended, ev({ type: 'message/start', messageId: 'b1', role: 'assistant', runId: 'rB' }));
    expect(b.activeRunId).toBe('rB');
    expect(b.runPhase).toBe('streaming');
    expect(b.runTerminal).toEqual({ kind: 'none' });
    expect(b.messages.at(-1)).toMatchObject({ id: 'b1', runId: 'rB', status: 'streaming' });
  });

  it('a late message/end of the ended run does not bring the run back', () => {
    const ended = run(streamingRun('rA'), { type: 'run/terminal', run: hostRun({ runId: 'rA', status: 'completed' }), at: T0 });
    const s = reduce(ended, ev({ type: 'message/end', messageId: 'a1', runId: 'rA' }));
    expect(s.runPhase).toBe('idle');
    expect(s.activeRunId).toBeNull();
  });
});

describe('message events', () => {
  it('message/start closes the run’s other streaming reply and removes empty finished replies', () => {
    const s = run(
      streamingRun('r1'),
      ev({ type: 'message/end', messageId: 'a1', runId: 'r1' }),
      ev({ type: 'message/start', messageId: 'a2', role: 'assistant', runId: 'r1' }),
      ev({ type: 'message/text_delta', messageId: 'a2', delta: 'hello', runId: 'r1' }),
      ev({ type: 'message/start', messageId: 'a3', role: 'assistant', runId: 'r1' }),
    );
    expect(s.messages.map((m) => [m.id, m.status])).toEqual([
      ['a2', 'done'],
      ['a3', 'streaming'],
    ]);
  });

  it('stamps the end of thinking on the first text after it', () => {
    const s = run(
      streamingRun(),
      { type: 'event', sessionId: 's1', event: { type: 'message/thinking_delta', messageId: 'a1', delta: 'hmm', runId: 'r1' }, at: T0 + 10 },
      { type: 'event', sessionId: 's1', event: { type: 'message/text_delta', messageId: 'a1', delta: 'ok', runId: 'r1' }, at: T0 + 50 },
    );
    expect(s.messages[0]).toMatchObject({ thinking: 'hmm', thinkingStartedAt: T0 + 10, thinkingEndedAt: T0 + 50, text: 'ok' });
  });

  it('cuts text at the retention limit with the marker, on a character boundary, and takes no more', () => {
    const big = 'é'.repeat(TEXT_LIMIT_BYTES / 2 + 10);
    let s = reduce(streamingRun(), ev({ type: 'message/text_delta', messageId: 'a1', delta: big, runId: 'r1' }));
    const m = s.messages[0]!;
    expect(m.text.endsWith(TEXT_MARKER)).toBe(true);
    expect(utf8ByteLength(m.text)).toBeLessThanOrEqual(TEXT_LIMIT_BYTES);
    expect(m.text.includes('\uFFFD')).toBe(false);
    expect(m.uiTruncated).toBe(true);
    const after = reduce(s, ev({ type: 'message/text_delta', messageId: 'a1', delta: 'more', runId: 'r1' }));
    expect(after).toBe(s);
    s = after;
  });

  it('message/end without any run ends the turn as complete', () => {
    const s = run(
      openSession(),
      ev({ type: 'message/start', messageId: 'a1', role: 'assistant' }),
      ev({ type: 'message/end', messageId: 'a1' }),
    );
    expect(s.runPhase).toBe('idle');
    expect(s.streaming).toBe(false);
    expect(s.runTerminal.kind).toBe('complete');
  });

  it('session/aborted closes streaming replies and shows the run stopped', () => {
    const s = reduce(streamingRun('r1'), ev({ type: 'session/aborted', runId: 'r1' }));
    expect(s.messages[0]!.status).toBe('done');
    expect(s.runTerminal.kind).toBe('stopped');
    expect(s.lastTerminalRunId).toBe('r1');
    expect(s.activeRunId).toBeNull();
  });
});

describe('tool events', () => {
  const start = (fields: Record<string, unknown> = {}) =>
    ev({ type: 'tool/start', toolCallId: 't1', toolName: 'shell', runId: 'r1', ...fields });

  it('stores a 300000-byte output as exactly 262144 bytes ending in the marker', () => {
    const s = reduce(streamingRun(), start({ presentation: { output: { text: 'x'.repeat(300_000) } } }));
    const tool = s.messages[0]!.tools[0]!;
    expect(utf8ByteLength(tool.output)).toBe(TOOL_OUTPUT_LIMIT_BYTES);
    expect(tool.output.endsWith(TOOL_OUTPUT_MARKER)).toBe(true);
    expect(tool.outputTruncated).toBe(true);
  });

  it.each([
    ['environment API key', 'OPENAI_API_KEY=abc123def', 'OPENAI_API_KEY=[redacted]'],
    ['environment token', 'GITHUB_TOKEN=ghx-value-1', 'GITHUB_TOKEN=[redacted]'],
    ['exported quoted secret', 'export AWS_SECRET_ACCESS_KEY="wJal rXUt"', 'export AWS_SECRET_ACCESS_KEY="[redacted]"'],
    ['YAML key with quotes', 'auth_token: "s3cr3t"', 'auth_token: "[redacted]"'],
    ['JSON member', '{"client_secret":"abc","name":"x"}', '{"client_secret":"[redacted]","name":"x"}'],
    ['dotted config key', 'db.password = hunter2', 'db.password = [redacted]'],
    ['HTTP header with bearer', 'Authorization: Bearer eyJ.abc.def', 'Authorization: Bearer [redacted]'],
    ['header name with hyphen', 'x-api-key: k-123', 'x-api-key: [redacted]'],
    ['bearer in prose', 'curl -H "Bearer abc.def"', 'curl -H "Bearer [redacted]"'],
    ['command-line flag', 'login --password hunter2 --user me', 'login --password [redacted] --user me'],
    ['URL credentials', 'git clone https://me:pa55@example.com/r.git', 'git clone https://me:[redacted]@example.com/r.git'],
    ['provider key alone', 'key sk-ant-api03-abcdefghijklmnop', 'key [redacted]'],
    ['GitHub token alone', 'ghp_abcdefghijklmnopqrstuvwxyz0123', '[redacted]'],
    ['AWS key id alone', 'AKIAABCDEFGHIJKLMNOP', '[redacted]'],
    ['value stays on its line', 'PASSWORD=\nNEXT=1', 'PASSWORD=\nNEXT=1'],
    ['counts and file names are not secrets', 'max_tokens: 100 TOKEN_FILE=/tmp/t PWD=/home/me', 'max_tokens: 100 TOKEN_FILE=/tmp/t PWD=/home/me'],
    ['already redacted stays as it is', 'API_KEY=[redacted] Bearer [redacted]', 'API_KEY=[redacted] Bearer [redacted]'],
  ])('redacts %s before storing output, keeping the name', (_name, text, stored) => {
    const s = reduce(streamingRun(), start({ presentation: { output: { text }, inputPreview: text } }));
    const tool = s.messages[0]!.tools[0]!;
    expect(tool.output).toBe(stored);
    expect(tool.presentation?.output?.text).toBe(stored);
    expect(tool.presentation?.inputPreview).toBe(stored);
    expect(tool.presentation?.output?.redacted === true).toBe(stored !== text);
  });

  it('redacts streamed deltas and the final presentation', () => {
    const streamed = run(streamingRun(), start(), ev({ type: 'tool/update', toolCallId: 't1', runId: 'r1', delta: 'GITHUB_TOKEN=abc\n' }));
    expect(streamed.messages[0]!.tools[0]!.output).toBe('GITHUB_TOKEN=[redacted]\n');
    const s = reduce(streamed, ev({ type: 'tool/end', toolCallId: 't1', runId: 'r1', presentation: { summary: 'env', output: { text: 'SOMETHING_API_KEY=xyz' } } }));
    const tool = s.messages[0]!.tools[0]!;
    expect(tool.output).toBe('SOMETHING_API_KEY=[redacted]');
    expect(JSON.stringify(tool)).not.toMatch(/abc|xyz/);
  });

  it('appends update deltas, replaces with presentation text, and ends with merged presentation and attachments', () => {
    const s = run(
      streamingRun(),
      start({ presentation: { summary: 'List files', inputPreview: 'ls' } }),
      ev({ type: 'tool/update', toolCallId: 't1', runId: 'r1', delta: 'a\n' }),
      ev({ type: 'tool/update', toolCallId: 't1', runId: 'r1', delta: 'b\n' }),
      ev({ type: 'tool/end', toolCallId: 't1', runId: 'r1', isError: true, presentation: { summary: '{"json":1}', error: 'boom' }, attachments: [{ id: 'f1' }, { id: 'f1' }] }),
    );
    const m = s.messages[0]!;
    expect(m.tools[0]).toMatchObject({ status: 'error', output: 'a\nb\n', presentation: { summary: 'List files', inputPreview: 'ls', error: 'boom' } });
    expect(m.attachments).toEqual([{ id: 'f1' }]);
  });

  it('a message holds at most 128 tools', () => {
    let s = streamingRun();
    for (let i = 0; i < 130; i++) s = reduce(s, ev({ type: 'tool/start', toolCallId: `t${i}`, toolName: 'x', runId: 'r1' }));
    expect(s.messages[0]!.tools).toHaveLength(128);
  });

  it('targets the message named by responseMessageId, and removes argument progress', () => {
    const s = run(
      streamingRun(),
      ev({ type: 'message/tool_args_progress', messageId: 'a1', argumentCharCount: 40, toolName: 'write', runId: 'r1' }),
      start({ responseMessageId: 'a1' }),
    );
    expect(s.messages[0]!.toolArgsProgress).toBeUndefined();
    expect(s.messages[0]!.tools[0]!.responseMessageId).toBe('a1');
  });
});

describe('error events', () => {
  it('while aborting, clears the error instead of showing it', () => {
    const aborting = run(streamingRun(), { type: 'error', error: 'earlier' }, { type: 'run/aborting' });
    const s = reduce(aborting, ev({ type: 'error', message: 'provider died', runId: 'r1' }));
    expect(s.error).toBeNull();
    expect(s.streaming).toBe(false);
    expect(s.messages[0]!.error).toBeUndefined();
  });

  it('stamps the run’s reply and marks running tools as errors', () => {
    const s = run(streamingRun(), ev({ type: 'tool/start', toolCallId: 't1', toolName: 'x', runId: 'r1' }), ev({ type: 'error', message: '  boom  ', runId: 'r1' }));
    expect(s.messages[0]).toMatchObject({ error: 'boom', status: 'streaming' });
    expect(s.messages[0]!.tools[0]!.status).toBe('error');
  });

  it('appends an error message when the run has no reply', () => {
    const s = run(openSession(), { type: 'run/accepted', sessionId: 's1', runId: 'r1', at: T0 }, ev({ type: 'error', runId: 'r1' }));
    expect(s.messages.at(-1)).toMatchObject({ id: 'tav-m-error-r1', status: 'error', error: 'Run failed' });
  });
});

describe('compaction events', () => {
  it('start then end records the outcome and the context usage', () => {
    const s = run(
      openSession('s1', [{ id: 'u1', role: 'user', text: 'hi' }]),
      { type: 'event', sessionId: 's1', event: { type: 'compaction/start', reason: 'manual' }, at: T0 },
      { type: 'event', sessionId: 's1', event: { type: 'compaction/end', ok: true, tokensAfter: 500, tokensBefore: 4000 }, at: T0 + 5 },
    );
    expect(s.compacting).toBe(false);
    expect(s.compactionActivity).toMatchObject({ phase: 'succeeded', message: 'Context compacted', anchorMessageId: 'u1', reason: 'manual' });
    expect(s.contextUsage).toMatchObject({ tokens: 500, source: 'zeph-contextUsage' });
    expect(s.lastCompactionTokensBefore).toBe(4000);
  });
});

function withPermission(state: AppState, requestId: string, sessionId: string, runId?: string): AppState {
  return reduce(state, { type: 'permission/show', prompt: { requestId, sessionId, runId, action: 'run', detail: '', defaultDecision: 'ask' } });
}

describe('permission queue', () => {
  it('ignores a prompt of the active session for another run, but queues one of another session', () => {
    const s = streamingRun('rA');
    expect(withPermission(s, 'p1', 's1', 'rB')).toBe(s);
    const other = withPermission(s, 'p2', 's2', 'rX');
    expect(other.permissionQueue.map((p) => p.requestId)).toEqual(['p2']);
  });

  it('holds at most 16 prompts; a 17th is dropped until one is resolved', () => {
    let s = openSession();
    for (let i = 0; i < 17; i++) s = withPermission(s, `p${i}`, 's1');
    expect(s.permissionQueue).toHaveLength(16);
    s = reduce(s, { type: 'permission/clear', requestId: 'p0' });
    s = withPermission(s, 'p16', 's1');
    expect(s.permissionQueue.at(-1)!.requestId).toBe('p16');
  });

  it('reconcile keeps still-pending prompts in order and appends new ones', () => {
    let s = openSession();
    for (const id of ['a', 'b', 'c']) s = withPermission(s, id, 's1');
    const prompt = (requestId: string) => ({ requestId, sessionId: 's1', action: '', detail: '', defaultDecision: 'ask' as const });
    s = reduce(s, { type: 'permission/reconcile', pending: [prompt('d'), prompt('c'), prompt('a')] });
    expect(s.permissionQueue.map((p) => p.requestId)).toEqual(['a', 'c', 'd']);
    expect(s.permissionPrompt?.requestId).toBe('a');
  });

  it('a run end drops the prompts of that run', () => {
    const s = run(withPermission(streamingRun('r1'), 'p1', 's1', 'r1'), { type: 'run/terminal', run: hostRun({ runId: 'r1', status: 'completed' }), at: T0 });
    expect(s.permissionQueue).toEqual([]);
  });
});

describe('reducer cost guard rails', () => {
  it('keeps untouched messages by identity while streaming', () => {
    const before = streamingRun();
    const after = reduce(before, ev({ type: 'message/text_delta', messageId: 'a1', delta: 'x', runId: 'r1' }));
    expect(after.sessions).toBe(before.sessions);
    expect(after.runRecordsById).toBe(before.runRecordsById);
  });
});
