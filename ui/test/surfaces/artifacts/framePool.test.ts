import { describe, expect, it } from 'vitest';
import { FramePool, INLINE_PRIORITY, PROTECTED_PRIORITY, REQUESTED_PRIORITY } from '../../../src/surfaces/artifacts/framePool';

describe('live frame pool', () => {
  it('a fourth inline frame recycles the least recently used one; protected frames stay', () => {
    const pool = new FramePool(3);
    pool.request('canvas', PROTECTED_PRIORITY);
    pool.request('a', INLINE_PRIORITY);
    pool.request('b', INLINE_PRIORITY);
    pool.touch('a');
    expect(pool.request('c', INLINE_PRIORITY)).toBe('live');
    expect(['canvas', 'a', 'b', 'c'].map((id) => pool.state(id))).toEqual(['live', 'live', 'recycled', 'live']);
  });

  it('with only protected frames live, a new one waits and is admitted when a slot frees', () => {
    const pool = new FramePool(2);
    pool.request('s1', PROTECTED_PRIORITY);
    pool.request('s2', PROTECTED_PRIORITY);
    expect(pool.request('low', INLINE_PRIORITY)).toBe('waiting');
    expect(pool.request('high', REQUESTED_PRIORITY)).toBe('waiting');
    pool.release('s1');
    expect([pool.state('high'), pool.state('low')]).toEqual(['live', 'waiting']);
  });

  it('"Load preview" brings a recycled frame back by recycling a less important one', () => {
    const pool = new FramePool(1);
    pool.request('a', INLINE_PRIORITY);
    pool.request('b', INLINE_PRIORITY);
    expect(pool.state('a')).toBe('recycled');
    expect(pool.request('a', REQUESTED_PRIORITY)).toBe('live');
    expect(pool.state('b')).toBe('recycled');
    pool.evictAll();
    expect(pool.state('a')).toBe('recycled');
  });
});
