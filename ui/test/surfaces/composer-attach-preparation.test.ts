import { describe, expect, it } from 'vitest';
import {
  encodeWithinTarget,
  prepareImage,
  renamedFor,
  scaledSize,
  TARGET_BYTES,
  type ImageCodec,
  type Size,
} from '../../src/surfaces/composer/imagePreparation';

const MiB = 1024 * 1024;

function blobOf(bytes: number, type = 'image/jpeg'): Blob {
  return new Blob([new Uint8Array(bytes)], { type });
}

/** A codec whose JPEG sizes per quality are given; records every encode call. */
function fakeCodec(decoded: Size, jpegBytes: Record<number, number>, pngBytes = 1000) {
  const calls: { size: Size; type: string; quality?: number }[] = [];
  let closed = 0;
  const codec: ImageCodec = {
    decode: () =>
      Promise.resolve({
        ...decoded,
        encode(size, type, quality) {
          calls.push({ size, type, ...(quality === undefined ? {} : { quality }) });
          return Promise.resolve(blobOf(type === 'image/png' ? pngBytes : jpegBytes[quality!]!, type));
        },
        close: () => void closed++,
      }),
  };
  return { codec, calls, closed: () => closed };
}

describe('scaledSize', () => {
  it.each([
    [{ width: 4096, height: 2048 }, { width: 2048, height: 1024 }],
    [{ width: 1000, height: 5000 }, { width: 410, height: 2048 }],
    [{ width: 2048, height: 2048 }, { width: 2048, height: 2048 }],
    [{ width: 300, height: 200 }, { width: 300, height: 200 }],
    [{ width: 100000, height: 1 }, { width: 2048, height: 1 }],
  ])('%o → %o', (input, expected) => {
    expect(scaledSize(input)).toEqual(expected);
  });
});

describe('encodeWithinTarget', () => {
  it.each([
    ['the first quality fits', { 0.82: 1 * MiB, 0.7: 0.5 * MiB, 0.58: 0.4 * MiB, 0.45: 0.3 * MiB }, 0.82, [0.82]],
    ['a lower quality fits', { 0.82: 3 * MiB, 0.7: 2.5 * MiB, 0.58: 2 * MiB, 0.45: 1 * MiB }, 0.58, [0.82, 0.7, 0.58]],
    ['none fits: the smallest is kept', { 0.82: 5 * MiB, 0.7: 4 * MiB, 0.58: 3.5 * MiB, 0.45: 3.9 * MiB }, 0.58, [0.82, 0.7, 0.58, 0.45]],
  ])('%s', async (_name, sizes, quality, tried) => {
    const asked: number[] = [];
    const result = await encodeWithinTarget((q) => {
      asked.push(q);
      return Promise.resolve(blobOf(sizes[q as keyof typeof sizes]));
    });
    expect(result.quality).toBe(quality);
    expect(asked).toEqual(tried);
  });

  it('takes exactly 2 MiB as fitting', async () => {
    const result = await encodeWithinTarget(() => Promise.resolve(blobOf(TARGET_BYTES)));
    expect(result.quality).toBe(0.82);
  });
});

describe('prepareImage', () => {
  const file = (bytes: number, type: string, name: string) => Object.assign(blobOf(bytes, type), { name });

  it('replaces a large PNG with a scaled JPEG when that is smaller', async () => {
    const { codec, calls, closed } = fakeCodec({ width: 6000, height: 3000 }, { 0.82: 3 * MiB, 0.7: 1.5 * MiB, 0.58: 1, 0.45: 1 });
    const prepared = await prepareImage(file(8 * MiB, 'image/png', 'screen.png'), codec);
    expect(prepared).toMatchObject({ name: 'screen.jpg', mimeType: 'image/jpeg', changed: true });
    expect(prepared.blob.size).toBe(1.5 * MiB);
    expect(calls.map((c) => c.size)).toEqual([
      { width: 2048, height: 1024 },
      { width: 2048, height: 1024 },
    ]);
    expect(closed()).toBe(1);
  });

  it('keeps the original when the encoding is not smaller', async () => {
    const original = file(200_000, 'image/jpeg', 'photo.jpeg');
    const { codec } = fakeCodec({ width: 800, height: 600 }, { 0.82: 250_000, 0.7: 1, 0.58: 1, 0.45: 1 });
    const prepared = await prepareImage(original, codec);
    expect(prepared).toEqual({ blob: original, name: 'photo.jpeg', mimeType: 'image/jpeg', changed: false });
  });

  it('saves a GIF as the PNG of its first frame even when that is larger', async () => {
    const { codec, calls } = fakeCodec({ width: 3000, height: 1500 }, {}, 900_000);
    const prepared = await prepareImage(file(50_000, 'image/gif', 'loop.gif'), codec);
    expect(prepared).toMatchObject({ name: 'loop.png', mimeType: 'image/png', changed: true });
    expect(calls).toEqual([{ size: { width: 2048, height: 1024 }, type: 'image/png' }]);
  });

  it('leaves files it does not prepare, and images it cannot decode, unchanged', async () => {
    const failing: ImageCodec = { decode: () => Promise.reject(new Error('broken image')) };
    for (const original of [file(10, 'application/pdf', 'a.pdf'), file(10, 'image/png', 'broken.png')]) {
      const prepared = await prepareImage(original, failing);
      expect(prepared).toMatchObject({ blob: original, mimeType: original.type, changed: false });
    }
  });
});

describe('renamedFor', () => {
  it.each([
    ['shot.png', 'image/jpeg', 'shot.jpg'],
    ['archive.tar.gif', 'image/png', 'archive.tar.png'],
    ['noext', 'image/jpeg', 'noext.jpg'],
    ['.hidden', 'image/png', '.hidden.png'],
    ['', 'image/png', 'image.png'],
  ])('%s as %s → %s', (name, type, expected) => {
    expect(renamedFor(name, type)).toBe(expected);
  });
});
