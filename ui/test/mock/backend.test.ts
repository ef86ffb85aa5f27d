// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeHarness } from './harness';

describe('mock host backend', () => {
  it.each(['foo/bar', 'session/does-not-exist', 'mobile-access/status'])('fails unknown command %s with the fixed text', async (type) => {
    const h = makeHarness();
    const response = await h.backend.handle({ type, id: 'cmd-7' });
    expect(response).toEqual({ type: 'response', command: type, id: 'cmd-7', success: false, error: `mock client does not implement ${type}` });
  });

  it('reports a ready mock host with its capabilities', async () => {
    const h = makeHarness();
    await h.createSession('one');
    const status = await h.call<Record<string, unknown>>('host/status');
    expect(status).toMatchObject({
      mode: 'sdk',
      ready: true,
      mock: true,
      tavroRoot: '~/.tavro',
      generalWorkspacePath: '~/.tavro/workspace',
      capabilities: { pty: false, contextTelemetryVersion: 1, queuedTurns: true, sessionPause: true, knowledgeBases: true },
    });
    expect(status.activeSessionIds).toHaveLength(1);
    expect(await h.call('host/ping')).toMatchObject({ pong: true });
    expect(await h.call('mcp/status')).toMatchObject({ servers: expect.any(Array) });
  });

  it('asks extra handlers first and forgets them when removed', async () => {
    const h = makeHarness();
    const remove = h.backend.addHandler((command) =>
      command.type === 'host/ping' ? { type: 'response', command: 'host/ping', success: true, data: { pong: 'custom' } } : undefined,
    );
    expect(await h.call('host/ping')).toEqual({ pong: 'custom' });
    expect(await h.call('host/status')).toMatchObject({ mock: true });
    remove();
    expect(await h.call('host/ping')).toMatchObject({ pong: true });
  });

  it('turns a throwing extra handler into a failed response', async () => {
    const h = makeHarness();
    h.backend.addHandler(() => {
      throw new Error('  broken handler  ');
    });
    expect(await h.send('host/ping')).toMatchObject({ success: false, error: 'broken handler', command: 'host/ping' });
  });

  it('clear() stops streams and forgets sessions', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession('gone');
    await h.call('session/prompt', { sessionId, input: { text: 'a fairly long reply' } });
    h.clock.advance(50);
    h.backend.clear();
    const count = h.pushes.length;
    h.clock.runAll();
    expect(h.pushes.length).toBe(count);
    expect(h.clock.pending).toBe(0);
    expect(await h.send('session/resume', { sessionId })).toMatchObject({ success: false, error: `unknown session ${sessionId}` });
    expect(h.backend.diagnostics()).toMatchObject({ sessionCount: 0, activeRunCount: 0 });
  });

  it('keeps sessions apart: runs of two sessions stream side by side', async () => {
    const h = makeHarness();
    const a = await h.createSession('a');
    const b = await h.createSession('b');
    await h.call('session/prompt', { sessionId: a, input: { text: 'first' } });
    await h.call('session/prompt', { sessionId: b, input: { text: 'second' } });
    h.clock.runAll();
    const terminals = h.pushesOfType('run/terminal').map((push) => push.sessionId);
    expect(terminals.sort()).toEqual([a, b].sort());
  });

  it('hands out copies, so a caller changing an answer or a push changes nothing inside', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession('copies');
    await h.promptAndFinish(sessionId, 'original');
    const first = await h.call<{ messages: { text: string }[] }>('session/messages', { sessionId });
    first.messages[0]!.text = 'changed by the page';
    const pushed = h.pushesOfType('run/terminal')[0]?.run as { status: string };
    pushed.status = 'running';
    expect((await h.call<{ messages: { text: string }[] }>('session/messages', { sessionId })).messages[0]?.text).toBe('original');
    expect(await h.call('session/foreground-run', { sessionId })).toMatchObject({ run: null });
  });
});
