import { describe, expect, it } from 'vitest';
import { idleLoopDiagnostics, idleLoopNotice, loopDuration } from '../../../src/surfaces/runStatus/format';

describe('idle-loop notice', () => {
  it('shows nothing for a dismissed, unknown or missing notice, and cleans what it shows', () => {
    expect(idleLoopNotice(undefined)).toBeNull();
    expect(idleLoopNotice({ state: 'looping', dismissed: true })).toBeNull();
    expect(idleLoopNotice({ state: 'spinning' })).toBeNull();
    expect(idleLoopNotice({ state: 'ended', repeatedCalls: [{ name: 'read', count: 4 }, { count: 2 }, { name: 'zero', count: 0 }, 'x'] })).toEqual({
      state: 'ended',
      model: null,
      firstToolCall: null,
      lastToolCall: null,
      durationMs: null,
      repeatedCalls: [
        { name: 'read', count: 4 },
        { name: '?', count: 2 },
      ],
      textRepeat: false,
    });
  });

  it.each([
    [999, null],
    [1000, { m: 0, s: 1 }],
    [125_400, { m: 2, s: 5 }],
  ])('duration of %i ms', (ms, expected) => {
    expect(loopDuration(ms)).toEqual(expected);
  });

  it('copies diagnostics headed by the product line', () => {
    const notice = idleLoopNotice({
      state: 'looping',
      model: 'mock-model',
      firstToolCall: 3,
      lastToolCall: 8,
      repeatedCalls: [{ name: 'mock_echo', count: 6 }],
      textRepeat: 'same   passage\nagain',
    })!;
    expect(idleLoopDiagnostics(notice).split('\n')).toEqual([
      'tavro idle-loop notice',
      'state: looping',
      'model: mock-model',
      'repeated calls: mock_echo ×6',
      'tool calls: 3–8',
      'text repeat: same passage again',
    ]);
  });
});
