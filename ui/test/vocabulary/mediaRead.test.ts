// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { HostResponse } from '../../src/host/protocol';
import { MEDIA_READ_PIECE_BYTES, readMediaAsset } from '../../src/host/vocabulary/mediaRead';

type Answer = (input: Record<string, unknown>) => Partial<HostResponse>;

function reader(answer: Answer) {
  const calls: Record<string, unknown>[] = [];
  return {
    calls,
    request: async (command: { type: string; [field: string]: unknown }): Promise<HostResponse> => {
      const input = command.input as Record<string, unknown>;
      calls.push(input);
      return { id: 'x', success: true, ...answer(input) } as HostResponse;
    },
  };
}

describe('readMediaAsset', () => {
  it('reads an asset once per session and asset, and asks again after a failure', async () => {
    let fail = true;
    const host = reader(() => (fail ? { success: false, error: 'unknown media asset' } : { data: { status: 'ready', mimeType: 'image/png', base64Data: 'iVBO' } }));
    const owner = {};
    expect(await readMediaAsset(owner, host, 's1', 'a1')).toBeNull();
    fail = false;
    const [first, second] = await Promise.all([readMediaAsset(owner, host, 's1', 'a1'), readMediaAsset(owner, host, 's1', 'a1')]);
    expect(first).toEqual({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,iVBO' });
    expect(second).toBe(first);
    await readMediaAsset(owner, host, 's2', 'a1');
    // One failed read, one shared read, and another session's asset is another asset.
    expect(host.calls.map((c) => c.sessionId)).toEqual(['s1', 's1', 's2']);
  });

  it('takes the type from the media record when the reply has none', async () => {
    const host = reader(() => ({ data: { asset: { mimeType: 'image/jpeg' }, base64Data: '/9j/' } }));
    expect((await readMediaAsset({}, host, 's', 'a'))?.dataUrl).toBe('data:image/jpeg;base64,/9j/');
  });

  it('reads an asset refused as too large in pieces and joins them', async () => {
    const total = MEDIA_READ_PIECE_BYTES + 6;
    const whole = btoa('y'.repeat(total));
    const host = reader((input) => {
      if (input.offset === undefined) return { success: false, error: 'media-too-large: read it in pieces' };
      const offset = input.offset as number;
      const length = Math.min(input.length as number, total - offset);
      return { data: { status: 'ready', mimeType: 'image/png', byteSize: total, offset, base64Data: whole.slice((offset / 3) * 4, ((offset + length) / 3) * 4) } };
    });
    const read = await readMediaAsset({}, host, 's', 'big');
    expect(read?.dataUrl).toBe(`data:image/png;base64,${whole}`);
    expect(host.calls.map((c) => c.offset)).toEqual([undefined, 0, MEDIA_READ_PIECE_BYTES]);
  });

  it.each([
    ['a piece at the wrong offset', (offset: number) => ({ data: { byteSize: 9e6, offset: offset + 3, base64Data: 'AAAA' } })],
    ['an empty piece', () => ({ data: { byteSize: 9e6, offset: 0, base64Data: '' } })],
    ['a size beyond the limit', (offset: number) => ({ data: { byteSize: 1e9, offset, base64Data: 'AAAA' } })],
  ])('gives up on %s', async (_name, piece) => {
    const host = reader((input) => (input.offset === undefined ? { success: false, error: 'too large' } : piece(input.offset as number)));
    expect(await readMediaAsset({}, host, 's', 'a')).toBeNull();
    expect(host.calls.length).toBe(2);
  });
});
