// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Action } from '../../src/state/actions';
import { reduce } from '../../src/state/reducer';
import { T0, openSession, run } from './fixtures';

const stream = (event: Record<string, unknown>, eventId?: string, childSessionId = 'child-1'): Action => ({
  type: 'subagent/stream',
  sessionId: 's1',
  childSessionId,
  event: event as never,
  ...(eventId ? { envelope: { eventId, sequence: Number(eventId.slice(1)) } } : {}),
  at: T0,
});

describe('subagent streams', () => {
  it('keeps the streamed message, turns ended messages into segments, and ignores replays', () => {
    const s = run(
      openSession(),
      stream({ type: 'message/start', messageId: 'c1' }, 'e1'),
      stream({ type: 'message/text_delta', messageId: 'c1', delta: 'x'.repeat(70_000) }, 'e2'),
      stream({ type: 'message/text_delta', messageId: 'c1', delta: 'x'.repeat(70_000) }, 'e2'),
      stream({ type: 'message/end', messageId: 'c1' }, 'e3'),
      stream({ type: 'message/start', messageId: 'c2' }, 'e4'),
      stream({ type: 'message/text_delta', messageId: 'c2', delta: 'live' }, 'e5'),
    );
    const child = s.subagentStreams['child-1']!;
    expect(child.segments).toHaveLength(1);
    expect(new TextEncoder().encode(child.segments[0]!.text).length).toBe(65_536);
    expect(child.segments[0]!.text.endsWith('[display truncated: retention limit reached]')).toBe(true);
    expect(child.current).toMatchObject({ id: 'c2', text: 'live' });
  });

  it('keeps only the last 30 segments, and session/ended stops the stream and clears its prompts', () => {
    let s = openSession();
    for (let i = 0; i < 35; i++) {
      s = run(s, stream({ type: 'message/start', messageId: `m${i}` }), stream({ type: 'message/end', messageId: `m${i}` }));
    }
    s = run(s, stream({ type: 'permission/request', requestId: 'p1', action: 'x' }), stream({ type: 'session/ended' }));
    const child = s.subagentStreams['child-1']!;
    expect(child.segments).toHaveLength(30);
    expect(child.segments[0]!.messageId).toBe('m5');
    expect(child.streaming).toBe(false);
    expect(child.permissions).toEqual([]);
  });

  it('streams of another parent session are dropped, and the maps are emptied on session change', () => {
    const s = openSession();
    expect(reduce(s, { ...stream({ type: 'message/start', messageId: 'c1' }), sessionId: 'other' } as Action)).toBe(s);
    const withChild = run(s, stream({ type: 'message/start', messageId: 'c1' }), { type: 'subagent/updated', record: { childSessionId: 'child-1', status: 'running' } });
    const switched = reduce(withChild, { type: 'session/set', sessionId: 's2', at: T0 });
    expect(switched.subagentStreams).toEqual({});
    expect(switched.subagentChildren).toEqual({});
  });

  it('bounded record maps drop finished entries first', () => {
    let s = openSession();
    for (let i = 0; i < 64; i++) s = reduce(s, { type: 'subagent/updated', record: { childSessionId: `c${i}`, status: i === 10 ? 'completed' : 'running' } });
    s = reduce(s, { type: 'subagent/updated', record: { childSessionId: 'c64', status: 'running' } });
    const keys = Object.keys(s.subagentChildren);
    expect(keys).toHaveLength(64);
    expect(keys).not.toContain('c10');
    expect(keys).toContain('c0');
  });
});
