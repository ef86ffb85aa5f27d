import { describe, expect, it, vi } from 'vitest';
import { ToolOutputMemo, toolOutputLoader } from '../../../src/surfaces/conversation/toolOutput';

type Reply = { success: boolean; data?: unknown } | Error;

function client(replies: Reply[], supported = true) {
  const request = vi.fn(async () => {
    const reply = replies.shift() ?? { success: false };
    if (reply instanceof Error) throw reply;
    return { type: 'response' as const, command: 'session/tool-output', ...reply };
  });
  return { request, supportsCommand: (type: string) => supported && type === 'session/tool-output' };
}

const READY = { success: true, data: { status: 'ready', output: 'full output', truncated: true } };

describe('tool output memo', () => {
  it('keeps a ready output per session under message and tool, and asks with those ids', async () => {
    const host = client([READY, READY]);
    const memo = new ToolOutputMemo(host as never);
    expect(await memo.fetch('s1', 'm1', 't1')).toEqual({ status: 'ready', output: 'full output', truncated: true });
    await memo.fetch('s1', 'm1', 't1');
    expect(host.request).toHaveBeenCalledTimes(1);
    expect(host.request).toHaveBeenCalledWith({ type: 'session/tool-output', sessionId: 's1', messageId: 'm1', toolCallId: 't1' });
    // The same ids in another session, or the tool under another message, are other entries.
    await memo.fetch('s2', 'm1', 't1');
    expect(host.request).toHaveBeenCalledTimes(2);
  });

  it.each<[string, Reply]>([
    ['snapshot gone', { success: true, data: { status: 'unavailable', reason: 'snapshot-unavailable' } }],
    ['refused reply', { success: false }],
    ['failed request', new Error('transport lost')],
    ['ready without output', { success: true, data: { status: 'ready' } }],
  ])('forgets an unavailable answer (%s) so the next render asks again', async (_name, first) => {
    const host = client([first, READY]);
    const memo = new ToolOutputMemo(host as never);
    expect(await memo.fetch('s', 'm', 't')).toEqual({ status: 'unavailable' });
    expect((await memo.fetch('s', 'm', 't')).status).toBe('ready');
    expect(host.request).toHaveBeenCalledTimes(2);
  });

  it('shares one request between concurrent asks', async () => {
    const host = client([READY]);
    const memo = new ToolOutputMemo(host as never);
    const [a, b] = await Promise.all([memo.fetch('s', 'm', 't'), memo.fetch('s', 'm', 't')]);
    expect(a).toEqual(b);
    expect(host.request).toHaveBeenCalledTimes(1);
  });

  it('offers no loader when the host lacks the command, and shows an unavailable output as empty', async () => {
    expect(toolOutputLoader(new ToolOutputMemo(client([], false) as never), 's', 'm')).toBeUndefined();
    const load = toolOutputLoader(new ToolOutputMemo(client([{ success: true, data: { status: 'unavailable', reason: 'snapshot-unavailable' } }]) as never), 's', 'm')!;
    expect(await load('t')).toBe('');
  });
});
