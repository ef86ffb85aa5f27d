import { describe, expect, it } from 'vitest';

import { encodeLine, LineSplitter } from '../src/framing.ts';
import { PushBatcher, type PushBatch } from '../src/push_batcher.ts';
import { parseArgs } from '../src/args.ts';

describe('LineSplitter', () => {
  it('splits across chunks, drops CR before LF and keeps a last unterminated line', () => {
    const lines: string[] = [];
    const splitter = new LineSplitter((l) => lines.push(l));
    splitter.push('{"a":1}\r\n{"b"');
    splitter.push(':2}\n\n  \n{"c":3}');
    expect(lines).toEqual(['{"a":1}', '{"b":2}', '', '  ']);
    splitter.end();
    expect(lines.at(-1)).toBe('{"c":3}');
  });
});

describe('encodeLine', () => {
  it('writes one compact line even when text holds line separators', () => {
    const line = encodeLine({ text: 'a\nb\u2028c', n: 1 });
    expect(line.endsWith('\n')).toBe(true);
    expect(line.slice(0, -1)).not.toMatch(/[\n\u2028\u2029]/);
    expect(JSON.parse(line)).toEqual({ text: 'a\nb\u2028c', n: 1 });
  });
});

describe('PushBatcher', () => {
  it('numbers pushes strictly upward across batches and keeps a push’s own event id', () => {
    const batches: PushBatch[] = [];
    const scheduled: Array<() => void> = [];
    const batcher = new PushBatcher('inst-1', (b) => batches.push(b), (fn) => scheduled.push(fn));
    batcher.push({ type: 'run/updated' });
    batcher.push({ type: 'session/event', eventId: 'evt-7', seq: 99 });
    expect(scheduled).toHaveLength(1);
    scheduled[0]();
    batcher.push({ type: 'run/updated' });
    batcher.flush();
    expect(batches).toHaveLength(2);
    expect(batches[0]).toMatchObject({ type: 'push/batch', hostInstanceId: 'inst-1', afterSeq: 0, throughSeq: 2 });
    expect(batches[0].items.map((i) => [i.seq, i.eventId])).toEqual([
      [1, 'inst-1:1'],
      [2, 'evt-7'],
    ]);
    // An inner seq must agree with its item, or the page drops the whole batch.
    expect(batches[0].items[1].push.seq).toBe(2);
    expect(batches[1]).toMatchObject({ afterSeq: 2, throughSeq: 3 });
  });

  it('writes nothing when flushed empty', () => {
    const batches: PushBatch[] = [];
    new PushBatcher('i', (b) => batches.push(b), () => {}).flush();
    expect(batches).toEqual([]);
  });
});

describe('parseArgs', () => {
  it.each([
    [['host', 'serve', '--mode', 'sdk'], { mode: 'sdk', mock: false }],
    [['host', 'serve', '--mode=sdk', '--mock'], { mode: 'sdk', mock: true }],
    [['host', 'serve', '--mode', 'rpc'], 'unsupported mode: rpc; only "sdk" is served'],
    [['host', 'serve'], 'unsupported mode: (none); only "sdk" is served'],
    [['serve'], 'usage: host serve --mode sdk [--mock] [--listen ws://127.0.0.1:8787 [--token T]]'],
    [['host', 'serve', '--mode', 'sdk', '--verbose'], 'unknown argument: --verbose'],
  ])('%j', (argv, expected) => {
    expect(parseArgs(argv)).toEqual(expected);
  });
});
