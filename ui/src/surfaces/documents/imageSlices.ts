// A large project image arrives in slices: the host announces a slice size, the page asks for the
// slices a few at a time and joins their Base64 texts into one data URL.
import type { HostResponse } from '../../host/protocol';

/** At most this many slices are asked for at once. */
export const SLICES_IN_FLIGHT = 3;
/** The full image replaces the thumbnail once it decoded, or after this long at the latest. */
export const DECODE_WAIT_MS = 3000;

/** The announced slice size; it must be a positive safe integer and a multiple of 3. */
export function checkedChunkBytes(announced: unknown): number {
  if (typeof announced === 'number' && Number.isSafeInteger(announced) && announced > 0 && announced % 3 === 0) return announced;
  throw new Error(`Host announced an invalid preview chunk size: ${String(announced)}`);
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/**
 * Reads [offset, offset + chunk) for every offset below `byteSize` with `readSlice`, at most three
 * at a time, and joins them in order. A reply without the asked slice fails the whole image.
 */
export async function assembleImageSlices(
  readSlice: (offset: number, length: number) => Promise<HostResponse>,
  byteSize: number,
  chunkBytes: number,
  mimeType: string,
): Promise<string> {
  const offsets: number[] = [];
  for (let offset = 0; offset < byteSize; offset += chunkBytes) offsets.push(offset);
  const parts: string[] = new Array<string>(offsets.length);
  let next = 0;
  const worker = async () => {
    while (next < offsets.length) {
      const index = next++;
      const offset = offsets[index]!;
      const reply = await readSlice(offset, Math.min(chunkBytes, byteSize - offset));
      const slice = record(record(reply.data).previewChunk);
      if (!reply.success || slice.offset !== offset || typeof slice.base64Data !== 'string' || slice.base64Data === '') {
        throw new Error('Host returned no preview slice (it may need an update)');
      }
      parts[index] = slice.base64Data;
    }
  };
  await Promise.all(Array.from({ length: Math.min(SLICES_IN_FLIGHT, offsets.length) }, worker));
  return `data:${mimeType};base64,${parts.join('')}`;
}

/** Resolves once the image decoded (or the wait ran out); rejects when it cannot be decoded. */
export function decodedWithin(dataUrl: string, waitMs = DECODE_WAIT_MS): Promise<void> {
  if (typeof Image === 'undefined') return Promise.resolve();
  const image = new Image();
  image.src = dataUrl;
  if (typeof image.decode !== 'function') return Promise.resolve();
  return new Promise<void>((resolve, reject) => {
    const timer = setTimeout(resolve, waitMs);
    image.decode().then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error('image could not be decoded'));
      },
    );
  });
}
