// Pictures in the stand-in projects: every project holds one photo, read the way a real host
// sends a large image: a thumbnail at once, then the whole file in slices.
import { encodeBlockJpeg, jpegDataUrl } from './jpeg';
import { MockFailure } from './util';

export const PROJECT_IMAGE_PATH = 'docs/board.jpg';
/** The slice size announced for project images: small, so even the mock's photo takes several. */
export const PROJECT_IMAGE_CHUNK = 3 * 1024;

interface ProjectImage {
  mimeType: string;
  base64: string;
  byteSize: number;
  thumbDataUrl: string;
}

let cached: ProjectImage | null = null;

function base64Of(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function image(): ProjectImage {
  if (cached) return cached;
  const shade = (bx: number, by: number) => 128 + 90 * Math.sin(bx / 6) * Math.cos(by / 5);
  const bytes = encodeBlockJpeg(800, 600, shade);
  cached = { mimeType: 'image/jpeg', base64: base64Of(bytes), byteSize: bytes.length, thumbDataUrl: jpegDataUrl(encodeBlockJpeg(80, 60, (bx, by) => shade(bx * 10, by * 10))) };
  return cached;
}

export function isProjectImage(relative: string): boolean {
  return relative === PROJECT_IMAGE_PATH;
}

/** The reply of "project/read-file" for the photo: its announcement, or one slice of it. */
export function readProjectImage(relative: string, range: unknown): Record<string, unknown> {
  const picture = image();
  const slice = range as { offset?: unknown; length?: unknown } | undefined;
  if (slice?.offset === undefined) {
    return {
      relativePath: relative,
      isBinary: true,
      mimeHint: picture.mimeType,
      byteSize: picture.byteSize,
      previewThumbDataUrl: picture.thumbDataUrl,
      previewChunkBytes: PROJECT_IMAGE_CHUNK,
    };
  }
  const { offset, length } = slice;
  if (typeof offset !== 'number' || !Number.isSafeInteger(offset) || offset < 0 || offset % 3 !== 0 || offset >= picture.byteSize) {
    throw new MockFailure(`preview slice offset must be a multiple of 3 below ${picture.byteSize}`);
  }
  const size = typeof length === 'number' && length > 0 ? Math.min(length, PROJECT_IMAGE_CHUNK) : PROJECT_IMAGE_CHUNK;
  const end = Math.min(picture.byteSize, offset + size);
  return { relativePath: relative, previewChunk: { offset, base64Data: picture.base64.slice((offset / 3) * 4, Math.ceil(end / 3) * 4) } };
}
