// The shell's WebSocket client as the transport sees it, over a bridge the test answers.
import { describe, expect, it } from 'vitest';
import { EARLY_MESSAGE_LIMIT, EarlyTraffic, nativeSocketFactory, type NativeBridge } from '../../../src/host/remote/nativeSocket';

function fakeBridge() {
  let handler: ((payload: unknown) => void) | null = null;
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const connects: ((id: number) => void)[] = [];
  const bridge: NativeBridge = {
    listen: async (_event, h) => {
      handler = h;
      return () => undefined;
    },
    invoke: (command, args) => {
      calls.push({ command, args });
      if (command === 'websocket_connect') return new Promise((resolve) => connects.push((id) => resolve({ id })));
      return Promise.resolve(null);
    },
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { bridge, calls, connects, fire: (payload: unknown) => handler?.(payload), settle };
}

describe('native socket', () => {
  it('delivers what arrived before the connect answer, in order, after open; connects go one at a time', async () => {
    const shell = fakeBridge();
    const factory = nativeSocketFactory(shell.bridge);
    const seen: string[] = [];
    const events = (name: string) => ({
      open: () => void seen.push(`${name}:open`),
      text: (data: string) => void seen.push(`${name}:${data}`),
      binary: (bytes: Uint8Array) => void seen.push(`${name}:bin:${[...bytes].join(',')}`),
      close: (code: number) => void seen.push(`${name}:close:${code}`),
      error: () => undefined,
    });
    factory('ws://h:1', events('a'));
    factory('ws://h:1', events('b'));
    await shell.settle();
    expect(shell.calls.filter((c) => c.command === 'websocket_connect')).toHaveLength(1);
    shell.fire({ id: 7, type: 'text', data: 'hello' });
    shell.fire({ id: 7, type: 'binary', encoding: 'base64', data: btoa('\x01\x02') });
    shell.connects[0]!(7);
    await shell.settle();
    expect(seen).toEqual(['a:open', 'a:hello', 'a:bin:1,2']);
    // The second connect starts only now; a stray message for the first id goes nowhere.
    expect(shell.calls.filter((c) => c.command === 'websocket_connect')).toHaveLength(2);
    shell.connects[1]!(8);
    await shell.settle();
    shell.fire({ id: 8, type: 'close', code: 1006 });
    expect(seen.slice(3)).toEqual(['b:open', 'b:close:1006']);
  });

  it('keeps no traffic for connections already settled, and at most its limit for one not yet known', () => {
    const early = new EarlyTraffic();
    expect(early.take(3)).toEqual([]);
    for (const id of [1, 2, 3]) early.hold({ id, type: 'close', code: 1000 });
    expect(early.size()).toBe(0);
    for (let i = 0; i < EARLY_MESSAGE_LIMIT + 10; i++) early.hold({ id: 4, type: 'text', data: String(i) });
    expect(early.size()).toBe(EARLY_MESSAGE_LIMIT);
    expect(early.take(4).map((m) => m.data)).toEqual(Array.from({ length: EARLY_MESSAGE_LIMIT }, (_, i) => String(i)));
    expect(early.size()).toBe(0);
  });
});
