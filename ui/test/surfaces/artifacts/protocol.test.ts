import { describe, expect, it } from 'vitest';
import { acceptFrameMessage, newCursor, parseFrameMessage } from '../../../src/surfaces/artifacts/protocol';

const frame = { name: 'frame window' };
const other = { name: 'another window' };

describe('frame messages', () => {
  it.each([
    ['size', { type: 'tavro-artifact:size', channelId: 'a', height: 10.2, viewportHeight: 5, revision: 1 }, true],
    ['negative height', { type: 'tavro-artifact:size', channelId: 'a', height: -1, viewportHeight: 5, revision: 1 }, false],
    ['fractional revision', { type: 'tavro-artifact:size', channelId: 'a', height: 1, viewportHeight: 5, revision: 1.5 }, false],
    ['channel too long', { type: 'tavro-artifact:size', channelId: 'x'.repeat(201), height: 1, viewportHeight: 5, revision: 1 }, false],
    ['propose text', { type: 'tavro-artifact:action', channelId: 'a', action: 'composer/propose-text', payload: { text: 'hi' } }, true],
    ['empty proposal', { type: 'tavro-artifact:action', channelId: 'a', action: 'composer/propose-text', payload: { text: '' } }, false],
    ['unknown action', { type: 'tavro-artifact:action', channelId: 'a', action: 'host/request', payload: {} }, false],
    ['long file name', { type: 'tavro-artifact:action', channelId: 'a', action: 'artifact/download-unsupported', payload: { filename: 'x'.repeat(257) } }, false],
    ['script error', { type: 'tavro-artifact:error', channelId: 'a', kind: 'script', message: 'boom', line: 3 }, true],
    ['unknown error kind', { type: 'tavro-artifact:error', channelId: 'a', kind: 'fatal', message: 'boom' }, false],
    ['unknown type', { type: 'tavro-artifact:navigate', channelId: 'a' }, false],
  ])('%s', (_name, data, valid) => {
    expect(parseFrameMessage(data) !== null).toBe(valid);
  });

  it('cuts error texts at 400 characters', () => {
    const m = parseFrameMessage({ type: 'tavro-artifact:error', channelId: 'a', kind: 'script', message: 'e'.repeat(500) });
    expect(m?.type === 'tavro-artifact:error' && m.message).toBe(`${'e'.repeat(400)}…`);
  });

  it('accepts only the own window, own channel, newer seq and revision, and the current epoch', () => {
    const size = (extra: Record<string, unknown>) => ({ type: 'tavro-artifact:size', channelId: 'a', height: 100, viewportHeight: 10, revision: 2, ...extra });
    let cursor = newCursor('a', 3);
    expect(acceptFrameMessage({ source: other, data: size({ seq: 1 }) }, frame, cursor)).toBeNull();
    expect(acceptFrameMessage({ source: frame, data: size({ seq: 1, channelId: 'b' }) }, frame, cursor)).toBeNull();
    expect(acceptFrameMessage({ source: frame, data: size({ seq: 1, epoch: 2 }) }, frame, cursor)).toBeNull();
    const first = acceptFrameMessage({ source: frame, data: size({ seq: 1, epoch: 3 }) }, frame, cursor);
    expect(first).not.toBeNull();
    cursor = first!.cursor;
    expect(acceptFrameMessage({ source: frame, data: size({ seq: 1 }) }, frame, cursor)).toBeNull();
    expect(acceptFrameMessage({ source: frame, data: size({ seq: 2, revision: 1 }) }, frame, cursor)).toBeNull();
    expect(acceptFrameMessage({ source: frame, data: size({ seq: 2, revision: 2 }) }, frame, cursor)).not.toBeNull();
    expect(acceptFrameMessage({ source: null, data: size({ seq: 9 }) }, null, cursor)).toBeNull();
  });
});
