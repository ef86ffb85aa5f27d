import { describe, expect, it } from 'vitest';
import { encodeBrowserFrame } from '../../../src/host/remote/browserFrame';
import { FramePipeline, PAYLOAD_WAIT_MS, type ShownFrame } from '../../../src/surfaces/browser/framePipeline';
import { checkInline, frameErrorKey, INLINE_BODY_LIMIT, isNewerFrame, type FrameMeta } from '../../../src/surfaces/browser/frameRules';

const meta = (frameId: string | number, generation = 1, pageId = 'p1'): FrameMeta => ({
  frameId,
  generation,
  pageId,
  documentRevision: 1,
  viewportWidth: 1280,
  viewportHeight: 800,
  encodedWidth: 1280,
  encodedHeight: 800,
  sourceDpr: 1,
  quality: 80,
  producer: 'test',
});

describe('frame rules', () => {
  it.each([
    ['no frame yet', meta('5'), null, true],
    ['a higher generation', meta('1', 2), meta('9', 1), true],
    ['a lower generation', meta('99', 1), meta('1', 2), false],
    ['another page, same generation', meta('1', 1, 'p2'), meta('9', 1, 'p1'), true],
    ['a higher numeric id', meta('10'), meta('9'), true],
    ['a lower numeric id (older)', meta('9'), meta('10'), false],
    ['the same id', meta(7), meta(7), false],
    ['another non-numeric id', meta('a'), meta('b'), true],
  ])('%s → newer %s', (_name, candidate, latest, expected) => {
    expect(isNewerFrame(candidate, latest)).toBe(expected);
  });

  it.each([
    ['a JPEG', 'data:image/jpeg;base64,AAAA', { body: 'AAAA' }],
    ['a redacted payload', '[redacted]', { error: 'redacted' }],
    ['a PNG', 'data:image/png;base64,AAAA', { error: 'invalid-inline' }],
    ['an empty body', 'data:image/jpeg;base64,', { error: 'invalid-inline' }],
    ['a body at the limit', `data:image/jpeg;base64,${'A'.repeat(INLINE_BODY_LIMIT)}`, { body: 'A'.repeat(INLINE_BODY_LIMIT) }],
    ['a body over the limit', `data:image/jpeg;base64,${'A'.repeat(INLINE_BODY_LIMIT + 1)}`, { error: 'invalid-inline' }],
  ])('inline payload: %s', (_name, dataUrl, expected) => {
    expect(checkInline(dataUrl)).toEqual(expected);
  });

  it('says an update is needed only for the update reasons', () => {
    expect(frameErrorKey('client-update-required')).toBe('frame.updateNeeded');
    expect(frameErrorKey('unavailable')).toBe('frame.updateNeeded');
    expect(frameErrorKey('payload-timeout')).toBe('frame.failed');
  });
});

/** A pipeline whose decodes finish when the test says, on a clock the test moves. */
function harness() {
  const shown: ShownFrame[] = [];
  const errors: string[] = [];
  const released: string[] = [];
  const decodes: { url: string; resolve(): void; reject(): void }[] = [];
  const timers: { at: number; fn(): void; live: boolean }[] = [];
  let now = 0;
  let urls = 0;
  const pipeline = new FramePipeline({
    createUrl: (bytes) => `blob:${++urls}:${Array.from(bytes).join(',')}`,
    releaseUrl: (url) => released.push(url),
    decode: (url) => new Promise<void>((resolve, reject) => decodes.push({ url, resolve, reject })),
    setTimer: (fn, ms) => {
      const timer = { at: now + ms, fn, live: true };
      timers.push(timer);
      return timer;
    },
    clearTimer: (handle) => {
      (handle as { live: boolean }).live = false;
    },
    onShow: (frame) => shown.push(frame),
    onError: (error) => errors.push(error),
  });
  const advance = (ms: number) => {
    now += ms;
    for (const timer of timers) {
      if (!timer.live || timer.at > now) continue;
      timer.live = false;
      timer.fn();
    }
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const frame = (frameId: string, payload: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({ frameId, generation: 1, pageId: 'p1', width: 1280, height: 800, payload, ...extra });
  const inline = (frameId: string, extra: Record<string, unknown> = {}) => frame(frameId, { kind: 'inline', dataUrl: 'data:image/jpeg;base64,AQID' }, extra);
  return { pipeline, shown, errors, released, decodes, advance, settle, frame, inline };
}

describe('frame pipeline', () => {
  it('shows only the newest decoded frame and releases the URLs it replaces', async () => {
    const h = harness();
    h.pipeline.push(h.inline('1'));
    h.pipeline.push(h.inline('3'));
    h.pipeline.push(h.inline('2')); // older than 3: dropped before decoding
    expect(h.decodes).toHaveLength(2);
    h.decodes[1]!.resolve();
    await h.settle();
    h.decodes[0]!.resolve(); // frame 1 finished last but is no longer the newest
    await h.settle();
    expect(h.shown.map((f) => f.frameId)).toEqual(['3']);
    expect(h.shown[0]!.src).toBe('blob:2:1,2,3');
    expect(h.released).toEqual(['blob:1:1,2,3']);
    h.pipeline.push(h.inline('4'));
    h.decodes[2]!.resolve();
    await h.settle();
    expect(h.released).toEqual(['blob:1:1,2,3', 'blob:2:1,2,3']);
  });

  it('reports bad payloads and always reports unavailable ones', async () => {
    const h = harness();
    h.pipeline.push(h.inline('5'));
    h.decodes[0]!.reject();
    await h.settle();
    h.pipeline.push(h.frame('6', { kind: 'inline', dataUrl: '[redacted]' }));
    h.pipeline.push(h.frame('7', { kind: 'inline', dataUrl: 'data:image/jpeg;base64,%%%' }));
    h.pipeline.push(h.frame('1', { kind: 'unavailable', reason: 'client-update-required' }));
    expect(h.errors).toEqual(['decode-failed', 'redacted', 'invalid-inline', 'client-update-required']);
    expect(h.shown).toEqual([]);
  });

  it('takes binary records as the remote connection delivers them, and refuses broken ones', async () => {
    const h = harness();
    const header = { frameId: '4', generation: 1, documentRevision: 0, pageId: 'p1', width: 1280, height: 800, encodedWidth: 1280, encodedHeight: 800, mime: 'image/jpeg' as const, version: 1 };
    const record = encodeBrowserFrame(header, Uint8Array.of(0xff, 0xd8, 0xff, 0xd9));
    h.pipeline.record(record);
    h.pipeline.push(h.frame('4', { kind: 'binary' }));
    h.decodes[0]!.resolve();
    await h.settle();
    expect(h.shown.map((f) => f.src)).toEqual(['blob:1:255,216,255,217']);
    h.pipeline.record(record.slice(0, record.length - 1));
    expect(h.errors).toEqual(['decode-failed']);
  });

  it('pairs binary frames with their bytes in either order, and gives up after 2 s', async () => {
    const h = harness();
    // Bytes first: held until their push arrives.
    h.pipeline.bytes('1', Uint8Array.of(9));
    h.pipeline.push(h.frame('1', { kind: 'binary' }));
    h.decodes[0]!.resolve();
    await h.settle();
    expect(h.shown.map((f) => f.frameId)).toEqual(['1']);
    // Push first: waits for its bytes.
    h.pipeline.push(h.frame('2', { kind: 'binary' }));
    h.advance(PAYLOAD_WAIT_MS - 1);
    h.pipeline.bytes('2', Uint8Array.of(8));
    h.decodes[1]!.resolve();
    await h.settle();
    expect(h.shown.map((f) => f.frameId)).toEqual(['1', '2']);
    // Bytes that never come: an error, the shown frame stays, late bytes are dropped.
    h.pipeline.push(h.frame('3', { kind: 'binary' }));
    h.advance(PAYLOAD_WAIT_MS);
    expect(h.errors).toEqual(['payload-timeout']);
    h.pipeline.bytes('3', Uint8Array.of(7));
    expect(h.decodes).toHaveLength(2);
    expect(h.shown.map((f) => f.frameId)).toEqual(['1', '2']);
    h.pipeline.bytesFailed();
    expect(h.errors).toEqual(['payload-timeout', 'decode-failed']);
  });

  it('a new page drops what is in flight and releases the shown frame', async () => {
    const h = harness();
    h.pipeline.push(h.inline('8'));
    h.decodes[0]!.resolve();
    await h.settle();
    h.pipeline.push(h.inline('9'));
    h.pipeline.reset();
    h.decodes[1]!.resolve();
    await h.settle();
    expect(h.shown.map((f) => f.frameId)).toEqual(['8']);
    expect(h.released).toEqual(['blob:1:1,2,3', 'blob:2:1,2,3']);
    // After the reset a low frame id of the new page is accepted.
    h.pipeline.push(h.inline('1', { pageId: 'p2' }));
    h.decodes[2]!.resolve();
    await h.settle();
    expect(h.shown.map((f) => f.frameId)).toEqual(['8', '1']);
  });
});
