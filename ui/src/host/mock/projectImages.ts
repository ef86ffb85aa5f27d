// The pictures every mock project holds beside its text files, read the two ways a real host
// sends them. `docs/overview.jpg` answers with a small preview at once; the full picture comes
// from the disk through the shell's asset scheme, or inline from this host for a plain browser.
// `docs/board.jpg` is large enough to be announced with a thumbnail and read in slices.
import { encodeBlockJpeg, jpegDataUrl } from './jpeg';
import { MockFailure } from './util';

export const SLICED_IMAGE_PATH = 'docs/board.jpg';
/** The slice size announced for project images: small, so even the mock's photo takes several. */
export const PROJECT_IMAGE_CHUNK = 3 * 1024;

interface SlicedImage {
  mimeType: string;
  base64: string;
  byteSize: number;
  thumbDataUrl: string;
}

let cached: SlicedImage | null = null;

function base64Of(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function image(): SlicedImage {
  if (cached) return cached;
  const shade = (bx: number, by: number) => 128 + 90 * Math.sin(bx / 6) * Math.cos(by / 5);
  const bytes = encodeBlockJpeg(800, 600, shade);
  cached = { mimeType: 'image/jpeg', base64: base64Of(bytes), byteSize: bytes.length, thumbDataUrl: jpegDataUrl(encodeBlockJpeg(80, 60, (bx, by) => shade(bx * 10, by * 10))) };
  return cached;
}

export function isSlicedProjectImage(relative: string): boolean {
  return relative === SLICED_IMAGE_PATH;
}

/** The reply of "project/read-file" for the photo: its announcement, or one slice of it. */
export function readSlicedProjectImage(relative: string, range: unknown): Record<string, unknown> {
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


export interface ProjectImage {
  mimeType: string;
  width: number;
  height: number;
  /** The full picture as a data URL, and its size in bytes. */
  dataUrl: string;
  byteSize: number;
  /** A quarter-size copy, quick to send and draw. */
  previewDataUrl: string;
}

// Diagonal bands, so the preview and the full picture are visibly the same image.
const bands = (scale: number) => (bx: number, by: number) => 60 + ((((bx + by) * scale) >> 1) % 8) * 22;

function makeImage(width: number, height: number): ProjectImage {
  const full = encodeBlockJpeg(width, height, bands(1));
  const preview = encodeBlockJpeg(width / 4, height / 4, bands(4));
  return { mimeType: 'image/jpeg', width, height, dataUrl: jpegDataUrl(full), byteSize: full.length, previewDataUrl: jpegDataUrl(preview) };
}

const IMAGES: Record<string, () => ProjectImage> = {
  'docs/overview.jpg': () => makeImage(320, 192),
};

/** The pictures a project's listing shows (the sliced photo is reached by its path from replies). */
export const PROJECT_IMAGE_PATHS = Object.keys(IMAGES);

const made = new Map<string, ProjectImage>();

export function projectImage(relativePath: string): ProjectImage | undefined {
  const make = IMAGES[relativePath];
  if (!make) return undefined;
  let image = made.get(relativePath);
  if (!image) made.set(relativePath, (image = make()));
  return image;
}
