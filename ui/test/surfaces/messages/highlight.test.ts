import { afterEach, describe, expect, it, vi } from 'vitest';
import { HighlightCache, fnv1a32, highlightCache, highlightCode, highlightingAllowed, setHighlightMemoryPressure, setTokenizer, warmHighlighter, WorkerTokenizer } from '../../../src/surfaces/messages/highlight';

describe('highlight cache', () => {
  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
  ])('hashes %j as %s', (text, hash) => {
    expect(fnv1a32(text)).toBe(hash);
  });

  it('evicts the least recently used entry first', () => {
    const cache = new HighlightCache(2, 1_000_000);
    const lines = [[{ content: 'x' }]];
    cache.set('a', 'aa', lines);
    cache.set('b', 'bb', lines);
    cache.get('a');
    cache.set('c', 'cc', lines);
    expect(cache.get('a')).toBeDefined();
    expect(cache.get('b')).toBeUndefined();
    expect(cache.size).toBe(2);
  });

  it('keeps the byte budget using max(2 × length, 64 × tokens)', () => {
    const cache = new HighlightCache(100, 1000);
    cache.set('a', 'x'.repeat(300), [[{ content: 'x' }]]); // 600
    cache.set('b', 'y', Array.from({ length: 6 }, () => [{ content: 'y' }])); // 384
    expect(cache.totalCost).toBe(984);
    cache.set('c', 'z'.repeat(100), [[{ content: 'z' }]]); // 200: "a" must go
    expect(cache.get('a')).toBeUndefined();
    expect(cache.totalCost).toBe(584);
  });

  it('skips big sources and everything under critical pressure', () => {
    expect(highlightingAllowed('x'.repeat(40_001))).toBe(false);
    expect(highlightingAllowed('x\n'.repeat(400))).toBe(false);
    expect(highlightingAllowed('x\n'.repeat(399))).toBe(true);
    setHighlightMemoryPressure('critical');
    expect(highlightingAllowed('x')).toBe(false);
    setHighlightMemoryPressure('normal');
    expect(highlightingAllowed('x')).toBe(true);
  });
});

describe('highlight scheduling', () => {
  afterEach(() => {
    setTokenizer(null);
    highlightCache.clear();
    vi.unstubAllGlobals();
  });

  it('tokenizes one source once, however many blocks ask at the same time', async () => {
    const tokenize = vi.fn(async (source: string) => source.split('\n').map((line) => [{ content: line }]));
    setTokenizer(tokenize);
    const results = await Promise.all([highlightCode('a\nb', 'ts', 'dark'), highlightCode('a\nb', 'ts', 'dark'), highlightCode('a\nb', 'typescript', 'dark')]);
    expect(tokenize).toHaveBeenCalledTimes(1);
    expect(tokenize).toHaveBeenCalledWith('a\nb', 'typescript', 'github-dark');
    expect(results[0]).toEqual([[{ content: 'a' }], [{ content: 'b' }]]);
    expect(results[1]).toBe(results[0]);
    await highlightCode('a\nb', 'ts', 'dark');
    expect(tokenize).toHaveBeenCalledTimes(1);
  });

  it('warms a grammar once while its block still streams', () => {
    const tokenize = vi.fn(async () => []);
    setTokenizer(tokenize);
    warmHighlighter('ts', 'light');
    warmHighlighter('typescript', 'light');
    warmHighlighter('py', 'light');
    expect(tokenize.mock.calls).toEqual([
      ['', 'typescript', 'github-light'],
      ['', 'python', 'github-light'],
    ]);
  });

  it('answers null when tokenizing fails, and tries again next time', async () => {
    const tokenize = vi.fn().mockRejectedValueOnce(new Error('grammar broke')).mockResolvedValueOnce([[{ content: 'x' }]]);
    setTokenizer(tokenize);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await highlightCode('x', 'ts', 'dark')).toBeNull();
    expect(await highlightCode('x', 'ts', 'dark')).toEqual([[{ content: 'x' }]]);
  });

  it.each([
    ['cannot be built', 'throw'],
    ['fails to load', 'error'],
  ])('tokenizes on the page when the worker %s', async (_name, mode) => {
    let built = 0;
    class FakeWorker {
      onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
      constructor() {
        built += 1;
        if (mode === 'throw') throw new Error('no workers here');
      }
      postMessage() {
        setTimeout(() => this.onerror?.({ message: 'cannot load', preventDefault() {} }), 0);
      }
      terminate() {}
    }
    vi.stubGlobal('Worker', FakeWorker);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const fallback = vi.fn(async (source: string) => [[{ content: source }]]);
    const tokenizer = new WorkerTokenizer(fallback);
    const [a, b] = await Promise.all([tokenizer.tokenize('a', 'ts', 'github-dark'), tokenizer.tokenize('b', 'ts', 'github-dark')]);
    expect([a, b]).toEqual([[[{ content: 'a' }]], [[{ content: 'b' }]]]);
    await tokenizer.tokenize('c', 'ts', 'github-dark');
    expect(fallback).toHaveBeenCalledTimes(3);
    expect(built).toBe(1);
  });

  it('hands each worker reply to the request it answers', async () => {
    class EchoWorker {
      onmessage: ((event: { data: unknown }) => void) | null = null;
      onerror = null;
      postMessage(request: { id: number; source: string }) {
        // Replies come back out of order.
        setTimeout(() => this.onmessage?.({ data: { id: request.id, lines: [[{ content: request.source.toUpperCase() }]] } }), request.source === 'x' ? 20 : 0);
      }
      terminate() {}
    }
    vi.stubGlobal('Worker', EchoWorker);
    const tokenizer = new WorkerTokenizer(() => Promise.reject(new Error('not used')));
    expect(await Promise.all([tokenizer.tokenize('x', 'ts', 't'), tokenizer.tokenize('y', 'ts', 't')])).toEqual([[[{ content: 'X' }]], [[{ content: 'Y' }]]]);
  });
});
