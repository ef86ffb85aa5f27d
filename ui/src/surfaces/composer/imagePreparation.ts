// Shrinking pasted and picked images before they are saved to the host: screenshots from large
// displays are often several megabytes, and the model sees them scaled down anyway.

export const MAX_EDGE_PX = 2048;
export const TARGET_BYTES = 2 * 1024 * 1024;
export const JPEG_QUALITIES = [0.82, 0.7, 0.58, 0.45] as const;

/** Image types the page decodes and re-encodes; anything else is saved as it is. */
const PREPARED_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/gif']);

export interface Size {
  width: number;
  height: number;
}

/** The size an image is drawn at: the long edge at most `maxEdge`, the aspect ratio kept, never scaled up. */
export function scaledSize(size: Size, maxEdge = MAX_EDGE_PX): Size {
  const longEdge = Math.max(size.width, size.height);
  if (longEdge <= maxEdge) return { width: size.width, height: size.height };
  const factor = maxEdge / longEdge;
  return {
    width: Math.max(1, Math.round(size.width * factor)),
    height: Math.max(1, Math.round(size.height * factor)),
  };
}

/**
 * Walks the quality ladder and stops at the first encoding that fits the target; when none fits,
 * the smallest one is kept. The encoder is called at most once per quality.
 */
export async function encodeWithinTarget(encode: (quality: number) => Promise<Blob>, target = TARGET_BYTES): Promise<{ blob: Blob; quality: number }> {
  let smallest: { blob: Blob; quality: number } | null = null;
  for (const quality of JPEG_QUALITIES) {
    const blob = await encode(quality);
    if (blob.size <= target) return { blob, quality };
    if (!smallest || blob.size < smallest.blob.size) smallest = { blob, quality };
  }
  return smallest!;
}

/** A prepared image replaces the original only when it is smaller; a GIF always becomes its first frame. */
export function keepPrepared(originalType: string, originalBytes: number, preparedBytes: number): boolean {
  return originalType === 'image/gif' || preparedBytes < originalBytes;
}

/** The file name that goes with a new type: "shot.png" saved as JPEG becomes "shot.jpg". */
export function renamedFor(name: string, mimeType: string): string {
  const extension = mimeType === 'image/jpeg' ? 'jpg' : mimeType === 'image/png' ? 'png' : null;
  if (!extension) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name || 'image';
  return `${stem}.${extension}`;
}

export function isPreparedType(mimeType: string): boolean {
  return PREPARED_TYPES.has(mimeType);
}

/** Drawing and encoding, injectable so the decisions above can be checked without a canvas. */
export interface ImageCodec {
  /** Decodes the image (a GIF's first frame) and draws it at `size` of the decoded size. */
  decode(blob: Blob): Promise<DecodedImage>;
}

export interface DecodedImage extends Size {
  /** Encodes the image drawn at `size`; JPEG gets a white background under transparent pixels. */
  encode(size: Size, type: 'image/jpeg' | 'image/png', quality?: number): Promise<Blob>;
  close(): void;
}

export interface PreparedImage {
  blob: Blob;
  name: string;
  mimeType: string;
  /** False when the original is kept as it is. */
  changed: boolean;
}

/**
 * The bytes to save for a picked image: scaled to the long-edge limit and encoded as JPEG within the
 * size target (kept only when smaller than the original), or the PNG of a GIF's first frame.
 * Types the page does not re-encode, and images it cannot decode, are saved unchanged.
 */
export async function prepareImage(file: Blob & { name?: string }, codec: ImageCodec = canvasCodec()): Promise<PreparedImage> {
  const name = file.name ?? 'image';
  const original: PreparedImage = { blob: file, name, mimeType: file.type, changed: false };
  if (!isPreparedType(file.type)) return original;
  let image: DecodedImage;
  try {
    image = await codec.decode(file);
  } catch {
    return original;
  }
  try {
    const size = scaledSize(image);
    if (file.type === 'image/gif') {
      const blob = await image.encode(size, 'image/png');
      return { blob, name: renamedFor(name, 'image/png'), mimeType: 'image/png', changed: true };
    }
    const { blob } = await encodeWithinTarget((quality) => image.encode(size, 'image/jpeg', quality));
    if (!keepPrepared(file.type, file.size, blob.size)) return original;
    return { blob, name: renamedFor(name, 'image/jpeg'), mimeType: 'image/jpeg', changed: true };
  } finally {
    image.close();
  }
}

type Surface = OffscreenCanvas | HTMLCanvasElement;

function surfaceOf(size: Size): Surface {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(size.width, size.height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  return canvas;
}

function encodeSurface(surface: Surface, type: string, quality: number | undefined): Promise<Blob> {
  if ('convertToBlob' in surface) return surface.convertToBlob(quality === undefined ? { type } : { type, quality });
  return new Promise((resolve, reject) => {
    surface.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(`the image could not be encoded as ${type}`))), type, quality);
  });
}

/** The browser's decoder and canvas; `createImageBitmap` decodes only the first frame of a GIF. */
export function canvasCodec(): ImageCodec {
  return {
    async decode(blob) {
      const bitmap = await createImageBitmap(blob);
      return {
        width: bitmap.width,
        height: bitmap.height,
        async encode(size, type, quality) {
          const surface = surfaceOf(size);
          const context = surface.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
          if (!context) throw new Error('no 2D canvas to prepare the image');
          if (type === 'image/jpeg') {
            // JPEG has no transparency: without a fill, transparent screenshots turn black.
            context.fillStyle = '#ffffff';
            context.fillRect(0, 0, size.width, size.height);
          }
          context.imageSmoothingQuality = 'high';
          context.drawImage(bitmap, 0, 0, size.width, size.height);
          return encodeSurface(surface, type, quality);
        },
        close: () => bitmap.close(),
      };
    },
  };
}
