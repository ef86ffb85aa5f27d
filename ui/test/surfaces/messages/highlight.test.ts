import { describe, expect, it } from 'vitest';
import { HighlightCache, fnv1a32, highlightingAllowed, setHighlightMemoryPressure } from '../../../src/surfaces/messages/highlight';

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
