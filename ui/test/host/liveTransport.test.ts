import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostClient } from '../../src/host/client';
import type { HostPush, SequenceGap } from '../../src/host/protocol';
import { FakeShell } from '../helpers/fakeShell';

function item(seq: number, push: HostPush = { type: 'run/updated', n: seq }) {
  return { seq, eventId: `e-${seq}`, push };
}

function batch(hostInstanceId: string, afterSeq: number, throughSeq: number, seqs: number[]) {
  return { type: 'push/batch', hostInstanceId, afterSeq, throughSeq, items: seqs.map((seq) => item(seq)) };
}

let shell: FakeShell;
let client: HostClient;
let pushes: HostPush[];
let gaps: SequenceGap[];
let warn: ReturnType<typeof vi.spyOn>;

async function started(status: Record<string, unknown> | null = { mode: 'sdk', ready: true, mock: false }) {
  shell.on('host_request', (args) => {
    const envelope = args?.command as { command: { type: string; id: string } };
    return status
      ? { type: 'response', command: 'host/status', id: envelope.command.id, success: true, data: status }
      : { type: 'response', command: 'host/status', id: envelope.command.id, success: false, error: 'host not ready yet' };
  });
  await client.connect();
}

beforeEach(() => {
  shell = new FakeShell().install();
  client = new HostClient({ transport: 'live', clientPrincipalId: () => 'p' });
  pushes = [];
  gaps = [];
  client.subscribe((push) => pushes.push(push));
  client.registerSequenceGapHandler((gap) => gaps.push(gap));
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  FakeShell.uninstall();
});

describe('live start', () => {
  it('installs the four listeners in order before host_start, then asks for the status', async () => {
    await started({ mode: 'rpc', ready: true, mock: true });
    expect(shell.log).toEqual([
      'listen:host-status',
      'listen:host-message',
      'listen:host-message-batch',
      'listen:host-log',
      'invoke:host_start',
      'invoke:host_request',
    ]);
    expect(shell.invocations[0]!.args).toEqual({ mock: false });
    expect(client.isReady()).toBe(true);
    expect(client.getMode()).toBe('rpc');
    expect(pushes).toEqual([{ type: 'host/status', mode: 'rpc', ready: true, mock: true }]);
  });

  it('reads a status without an exact false as ready when announcing it', async () => {
    await started({ mode: 'weird' });
    expect(pushes).toEqual([{ type: 'host/status', mode: 'sdk', ready: true, mock: false }]);
  });

  it('stays not ready and logs the error when the start-up status fails', async () => {
    await started(null);
    expect(client.isReady()).toBe(false);
    expect(pushes).toEqual([{ type: 'host/log', level: 'error', message: 'host not ready yet' }]);
  });

  it('removes listeners left from an earlier start before listening again', async () => {
    await started(null);
    await client.connect();
    expect(shell.listenerCount('host-message-batch')).toBe(1);
    expect(shell.log.filter((entry) => entry.startsWith('unlisten:'))).toHaveLength(4);
  });
});

describe('push batches', () => {
  beforeEach(async () => {
    await started();
    pushes.length = 0;
  });

  it('skips items already seen and moves the cursor without reporting a gap', () => {
    shell.fire('host-message-batch', batch('h1', 0, 11, [1, 11]));
    pushes.length = 0;
    shell.fire('host-message-batch', batch('h1', 10, 12, [11, 12]));
    expect(pushes.map((p) => p.n)).toEqual([12]);
    expect(client.liveCursor()).toEqual({ hostInstanceId: 'h1', lastHostSeq: 12 });
    expect(gaps).toEqual([]);
  });

  it('starts over for a new host instance: no gap, every item emitted', () => {
    shell.fire('host-message-batch', batch('h1', 0, 5, [5]));
    pushes.length = 0;
    shell.fire('host-message-batch', batch('h2', 40, 42, [41, 42]));
    expect(pushes.map((p) => p.n)).toEqual([41, 42]);
    expect(gaps).toEqual([]);
    expect(client.getHostInstanceId()).toBe('h2');
    expect(client.liveCursor()!.lastHostSeq).toBe(42);
  });

  it('drops a stale batch whole and keeps the cursor', () => {
    shell.fire('host-message-batch', batch('h1', 0, 20, [20]));
    pushes.length = 0;
    shell.fire('host-message-batch', batch('h1', 10, 15, [14, 15]));
    expect(pushes).toEqual([]);
    expect(client.liveCursor()!.lastHostSeq).toBe(20);
    expect(warn).toHaveBeenCalledWith('[host] ignoring stale push batch', { hostInstanceId: 'h1', previousSeq: 20, throughSeq: 15 });
  });

  it('reports a gap with its fields to the handler and still emits the batch', () => {
    shell.fire('host-message-batch', batch('h1', 0, 7, [7]));
    pushes.length = 0;
    shell.fire('host-message-batch', batch('h1', 9, 10, [10]));
    expect(gaps).toEqual([{ hostInstanceId: 'h1', missedFromSeq: 8, receivedFromSeq: 10 }]);
    expect(pushes.map((p) => p.n)).toEqual([10]);
  });

  it.each([
    ['an inner eventId that disagrees', { ...batch('h1', 0, 1, []), items: [{ seq: 1, eventId: 'e-1', push: { type: 'x', eventId: 'other' } }] }],
    ['an inner seq that disagrees', { ...batch('h1', 0, 1, []), items: [{ seq: 1, eventId: 'e-1', push: { type: 'x', seq: 2 } }] }],
    ['an empty eventId', { ...batch('h1', 0, 1, []), items: [{ seq: 1, eventId: '', push: { type: 'x' } }] }],
    ['items out of order', batch('h1', 0, 5, [3, 2])],
    ['an item at afterSeq', batch('h1', 2, 5, [2])],
    ['an item past throughSeq', batch('h1', 0, 5, [6])],
    ['throughSeq before afterSeq', batch('h1', 5, 4, [])],
    ['an unsafe sequence', batch('h1', 0, 2 ** 53, [])],
    ['an empty instance id', batch('', 0, 1, [1])],
    ['a push that is not an object', { ...batch('h1', 0, 1, []), items: [{ seq: 1, eventId: 'e-1', push: [1] }] }],
  ])('ignores a batch with %s', (_name, malformed) => {
    shell.fire('host-message-batch', { ...batch('h1', 0, 1, [1]), items: [] });
    pushes.length = 0;
    shell.fire('host-message-batch', malformed);
    expect(pushes).toEqual([]);
    expect(warn).toHaveBeenCalledWith('[host] ignoring malformed push batch');
    expect(client.liveCursor()!.lastHostSeq).toBe(1);
  });

  it('applies a batched host status before emitting it', () => {
    let readyWhenSeen: boolean | null = null;
    client.subscribe((push) => {
      if (push.type === 'host/status') readyWhenSeen = client.isReady();
    });
    shell.fire('host-message-batch', {
      type: 'push/batch',
      hostInstanceId: 'h1',
      afterSeq: 0,
      throughSeq: 1,
      items: [item(1, { type: 'host/status', mode: 'rpc', ready: false, mock: false })],
    });
    expect(readyWhenSeen).toBe(false);
    expect(client.getMode()).toBe('rpc');
  });
});

describe('single messages, fences, logs and supervisor states', () => {
  beforeEach(async () => {
    await started();
    shell.fire('host-message-batch', batch('h1', 0, 10, [10]));
    pushes.length = 0;
  });

  it('lets replay/done and snapshot only raise the cursor', () => {
    shell.fire('host-message', { type: 'replay/done', currentSeq: 4 });
    expect(client.liveCursor()!.lastHostSeq).toBe(10);
    shell.fire('host-message', { type: 'replay/done', currentSeq: 15 });
    expect(client.liveCursor()!.lastHostSeq).toBe(15);
    expect(pushes).toEqual([]);
    shell.fire('host-message', { type: 'snapshot', currentSeq: 18 });
    expect(client.liveCursor()!.lastHostSeq).toBe(18);
    expect(pushes.map((p) => p.type)).toEqual(['snapshot']);
    expect(client.getHostInstanceId()).toBe('h1');
  });

  it('emits pushes but never responses', () => {
    shell.fire('host-message', { type: 'response', command: 'x', success: false, error: 'late' });
    shell.fire('host-message', { type: 'session/index-updated', op: 'created' });
    expect(pushes.map((p) => p.type)).toEqual(['session/index-updated']);
  });

  it.each([
    ['debug', 'info', 'info'],
    ['error', 'error', 'error'],
    ['warn', 'warn', 'warn'],
  ])('shows a host-log of level %s as %s', (given, level, consoleLevel) => {
    const write = vi.spyOn(console, consoleLevel as 'info').mockImplementation(() => {});
    shell.fire('host-log', { level: given, message: 'spawned host' });
    expect(pushes).toEqual([{ type: 'host/log', level, message: 'spawned host' }]);
    expect(write).toHaveBeenCalledWith('[host] spawned host');
  });

  it('drops readiness on reconnecting and fatal, not on restarted', () => {
    shell.fire('host-status', { state: 'restarted', attempt: 1 });
    expect(client.isReady()).toBe(true);
    expect(pushes).toEqual([]);
    shell.fire('host-status', { state: 'reconnecting', attempt: 1 });
    expect(client.isReady()).toBe(false);
    expect(pushes).toEqual([{ type: 'host/status', mode: 'sdk', ready: false, mock: false }]);
    shell.fire('host-message', { type: 'host/status', mode: 'sdk', ready: true, mock: false });
    expect(client.isReady()).toBe(true);
  });
});
