// The picture files every mock project holds beside its text files. The host answers a read of
// one with a small preview to show at once; the full picture comes from the disk through the
// shell's asset scheme, or inline from this host when the page runs in a plain browser.
import { encodeBlockJpeg, jpegDataUrl } from './jpeg';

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

export const PROJECT_IMAGE_PATHS = Object.keys(IMAGES);

const made = new Map<string, ProjectImage>();

export function projectImage(relativePath: string): ProjectImage | undefined {
  const make = IMAGES[relativePath];
  if (!make) return undefined;
  let image = made.get(relativePath);
  if (!image) made.set(relativePath, (image = make()));
  return image;
}
