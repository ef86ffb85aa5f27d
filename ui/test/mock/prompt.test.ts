// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { HostPush } from '../../src/host/protocol';
import { makeHarness } from './harness';

/** One readable label per push: the run phase/status, or the event type. */
function label(push: HostPush): string {
  if (push.type === 'run/updated' || push.type === 'run/terminal') {
    const run = push.run as { status: string; phase?: string };
    return `${push.type}:${run.status}/${run.phase ?? ''}`;
  }
  if (push.type === 'event') {
    const event = push.event as { type: string; toolName?: string };
    return event.toolName ? `${event.type}:${event.toolName}` : event.type;
  }
  return push.type;
}

function collapse(labels: string[]): string[] {
  return labels.filter((entry, index) => entry !== 'message/text_delta' || labels[index - 1] !== 'message/text_delta');
}

describe('session/prompt', () => {
  it('answers, then streams the reply in order with 28-character chunks every 12 ms', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const before = h.pushes.length;
    const answer = await h.call<{ sessionId: string; runId: string; acceptedAt: string }>('session/prompt', {
      sessionId,
      input: { text: 'hello there', clientMessageId: 'user-1' },
    });
    expect(answer.sessionId).toBe(sessionId);
    expect(answer.runId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(Date.parse(answer.acceptedAt)).toBe(h.clock.now());
    // The pet's state follows the run in pushes of its own (tested with the pets).
    const runPushes = (from: number) => h.pushes.slice(from).filter((entry) => entry.push.type !== 'pet/state');
    const beforeAnswer = runPushes(before).map((entry) => label(entry.push));
    expect(beforeAnswer).toEqual(['run/updated:running/accepted', 'run/updated:running/preparing', 'session/name-updated']);

    const streamStart = h.pushes.length;
    h.clock.runAll();
    const streamed = runPushes(streamStart);
    expect(collapse(streamed.map((entry) => label(entry.push)))).toEqual([
      'run/updated:running/waiting-first-token',
      'message/start',
      'tool/start:mock_echo',
      'tool/end:mock_echo',
      'run/updated:running/streaming',
      'message/text_delta',
      'message/end',
      'session/context-updated',
      'run/updated:completed/finished',
      'run/terminal:completed/finished',
    ]);
    const deltas = streamed.filter((entry) => label(entry.push) === 'message/text_delta');
    const texts = deltas.map((entry) => (entry.push.event as { delta: string }).delta);
    expect(texts.join('')).toBe('tavro desktop mock reply.\nYou said: hello there');
    expect(texts.slice(0, -1).every((text) => text.length === 28)).toBe(true);
    for (let i = 1; i < deltas.length; i++) expect((deltas[i]?.at ?? 0) - (deltas[i - 1]?.at ?? 0)).toBe(12);

    const terminal = h.pushesOfType('run/terminal')[0]?.run as Record<string, unknown>;
    expect(terminal).toMatchObject({ runId: answer.runId, status: 'completed', sessionId });
    const messages = (await h.call<{ messages: Record<string, unknown>[] }>('session/messages', { sessionId })).messages;
    expect(messages.map((message) => [message.id === 'user-1' ? 'user-1' : 'other', message.role, message.status])).toEqual([
      ['user-1', 'user', 'done'],
      ['other', 'assistant', 'done'],
    ]);
    expect(messages[1]?.text).toBe('tavro desktop mock reply.\nYou said: hello there');
    expect(messages[1]?.tools).toMatchObject([{ toolName: 'mock_echo', status: 'done', output: 'hello there' }]);
  });

  it('gives every run event an envelope with rising sequences', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const runId = await h.promptAndFinish(sessionId, 'check envelopes');
    const envelopes = h.pushesOfType('event').map((push) => push.envelope as { eventId: string; sequence: number; runId: string });
    expect(envelopes.length).toBeGreaterThan(4);
    envelopes.forEach((envelope, index) => {
      expect(envelope).toEqual({ eventId: `${runId}:${index + 1}`, sequence: index + 1, runId });
    });
  });

  it.each([
    ['a short text', 'hi', 12, 0],
    ['the word abort', 'please ABORT later', 35, 80],
    // A reply to be paused mid way lasts long enough for the pause to find it streaming.
    ['the words mid way', 'stop me Mid Way', 35, 800],
    ['the words fairly long reply', 'give a fairly long reply', 35, 80],
    ['more than 120 characters', 'x'.repeat(121), 35, 80],
    ['exactly 120 characters', 'y'.repeat(120), 12, 0],
  ])('paces a reply to %s at %i ms, with %i filler words', async (_case, text, interval, chunks) => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.promptAndFinish(sessionId, text);
    const deltas = h.pushes.filter((entry) => entry.push.type === 'event' && (entry.push.event as { type: string }).type === 'message/text_delta');
    expect((deltas[1]?.at ?? 0) - (deltas[0]?.at ?? 0)).toBe(interval);
    const reply = deltas.map((entry) => (entry.push.event as { delta: string }).delta).join('');
    expect(reply.split('\n').at(-1)).toBe(chunks > 0 ? 'chunk '.repeat(chunks) : `You said: ${text}`);
  });

  it('lists media attachments in the reply', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.call('session/prompt', {
      sessionId,
      input: { text: 'see', attachments: [{ id: 'a1', kind: 'media', mimeType: 'image/png', path: '/tmp/a.png' }, { id: 'a2', kind: 'media', mimeType: 'image/jpeg', path: '/tmp/b.jpg' }] },
    });
    h.clock.runAll();
    const reply = h.events().filter((event) => event.type === 'message/text_delta').map((event) => event.delta).join('');
    expect(reply).toBe('tavro desktop mock reply.\nYou said: see [attachments: /tmp/a.png, /tmp/b.jpg]');
  });

  it('keeps no credential in the echo tool it records and streams', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.call('session/prompt', { sessionId, input: { text: 'env: GITHUB_TOKEN=ghx-1 auth_token: "s3"' } });
    h.clock.runAll();
    const tools = h.events().filter((event) => String(event.type).startsWith('tool/'));
    const { messages } = await h.call<{ messages: { tools: unknown[] }[] }>('session/messages', { sessionId });
    const recorded = JSON.stringify([tools, messages.flatMap((m) => m.tools)]);
    expect(recorded).toContain('GITHUB_TOKEN=[redacted] auth_token: \\"[redacted]\\"');
    expect(recorded).not.toMatch(/ghx-1|s3\\"/);
    expect(tools.at(-1)).toMatchObject({ type: 'tool/end', presentation: { output: { redacted: true } } });
  });

  it('refuses a prompt while the session has a run, without any push', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.call('session/prompt', { sessionId, input: { text: 'first' } });
    const count = h.pushes.length;
    const second = await h.send('session/prompt', { sessionId, input: { text: 'second' } });
    expect(second).toMatchObject({ success: false, error: `run-active: session ${sessionId} already has foreground run` });
    expect(h.pushes.length).toBe(count);
  });

  it.each([
    ['unknown session', { sessionId: 'nope', input: { text: 'x' } }, 'unknown session nope'],
    ['continuation with a branch', { input: { text: '', source: 'continuation', branchFromMessageId: 'm' } }, 'continuation-and-repair-conflict'],
    ['continuation with a retry', { input: { text: '', source: 'continuation', retryUserMessageId: 'm' } }, 'continuation-and-repair-conflict'],
    ['a branch with a retry', { input: { text: 'x', branchFromMessageId: 'm', retryUserMessageId: 'm' } }, 'retry-and-branch-conflict'],
    ['a retry of an unknown message', { input: { text: '', retryUserMessageId: 'missing' } }, 'unknown retry message missing'],
  ])('fails for %s', async (_case, fields, error) => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const response = await h.send('session/prompt', { sessionId, ...fields });
    expect(response).toMatchObject({ success: false, error });
    expect(h.pushesOfType('run/updated')).toHaveLength(0);
  });

  it('names a session from its first message only while no other name source exists', async () => {
    const h = makeHarness();
    const unnamed = await h.createSession();
    await h.promptAndFinish(unnamed, '  \nFix the flaky   login test\nplease');
    await h.promptAndFinish(unnamed, 'second message');
    expect(h.pushesOfType('session/name-updated')).toEqual([
      { type: 'session/name-updated', sessionId: unnamed, name: 'Fix the flaky login test', nameSource: 'text' },
    ]);
    const named = await h.createSession('My own name');
    await h.promptAndFinish(named, 'anything');
    expect(h.pushesOfType('session/name-updated')).toHaveLength(1);
  });

  it('retries a turn on a new branch and reports the branch point', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.call('session/prompt', { sessionId, input: { text: 'one', clientMessageId: 'u1' } });
    h.clock.runAll();
    await h.promptAndFinish(sessionId, 'two');
    await h.call('session/prompt', { sessionId, input: { text: '', retryUserMessageId: 'u1' } });
    h.clock.runAll();
    expect(h.pushesOfType('session/branch-updated').at(-1)).toMatchObject({ sessionId, branchPointCount: 1 });
    const messages = (await h.call<{ messages: { id: string; role: string }[] }>('session/messages', { sessionId })).messages;
    expect(messages.map((message) => message.role)).toEqual(['user', 'assistant']);
    expect(messages[0]?.id).toBe('u1');
    const branches = await h.call<{ branchPoints: { branches: unknown[] }[] }>('session/branch-list', { sessionId });
    expect(branches.branchPoints).toHaveLength(1);
    expect(branches.branchPoints[0]?.branches).toHaveLength(2);
  });

  it('asks before a retry throws away file writes, and proceeds with confirm', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.call('session/prompt', { sessionId, input: { text: '__TAVRO_TOOL_CARDS__ show cards', clientMessageId: 'u1' } });
    h.clock.runAll();
    const refused = await h.send('session/prompt', { sessionId, input: { text: '', retryUserMessageId: 'u1' } });
    expect(refused).toMatchObject({
      success: false,
      error: 'retry-discards-writes',
      problem: { code: 'retry-discards-writes', data: { files: ['src/formatter.ts'], hasUnknownWrites: false } },
    });
    const confirmed = await h.send('session/prompt', { sessionId, input: { text: '', retryUserMessageId: 'u1' }, confirm: true });
    expect(confirmed.success).toBe(true);
  });

  it('appends 500 history messages and streams 100000 characters for the render-stress marker', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.promptAndFinish(sessionId, 'stress __TAVRO_RENDER_STRESS__');
    expect(h.pushesOfType('transcript/append')).toHaveLength(500);
    const reply = h.events().filter((event) => event.type === 'message/text_delta').map((event) => event.delta as string).join('');
    expect(reply).toHaveLength(100000);
    const messages = (await h.call<{ messages: unknown[] }>('session/messages', { sessionId })).messages;
    expect(messages).toHaveLength(502);
    // The history arrives in several tasks but all of it before the reply starts.
    const kinds = h.pushes.map((entry) => (entry.push.type === 'event' ? (entry.push.event as { type: string }).type : entry.push.type));
    expect(kinds.lastIndexOf('transcript/append')).toBeLessThan(kinds.indexOf('message/start'));
  });
});

describe('files a prompt names', () => {
  it('are read one after the other before the echo ends, each a read tool with its target path', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const start = h.pushes.length;
    await h.call('session/prompt', { sessionId, input: { text: '看看 /home/me/app/README.md 和 ./src/main.ts，还有 /tmp/dir 和 https://example.invalid/x.ts' } });
    h.clock.runAll();
    const events = h.pushes.slice(start).flatMap((entry) => (entry.push.type === 'event' ? [entry] : []));
    const reads = events.filter((entry) => (entry.push.event as { toolName?: string }).toolName === 'read_file');
    expect(reads.map((entry) => [(entry.push.event as { type: string }).type, (entry.push.event as { presentation: { targetPaths: string[] } }).presentation.targetPaths[0]])).toEqual([
      ['tool/start', '/home/me/app/README.md'],
      ['tool/end', '/home/me/app/README.md'],
      ['tool/start', './src/main.ts'],
      ['tool/end', './src/main.ts'],
    ]);
    // Each read runs long enough for the page to name it.
    expect(reads[1]!.at - reads[0]!.at).toBeGreaterThanOrEqual(1000);
    const echo = events.find((entry) => (entry.push.event as { type: string; toolName?: string }).type === 'tool/end' && (entry.push.event as { toolName?: string }).toolName === 'mock_echo');
    expect((echo!.push.event as { presentation: { summary: string } }).presentation.summary).toBe('看看 /home/me/app/README.md 和 ./src/main.ts，还有 /tmp/dir 和 https://example.invalid/x.ts');
  });
});
