// The binary record a remote host sends for one picture of its browser session:
// "TBF1", version 1, a JSON header of n bytes, then exactly `byteLength` bytes of JPEG.

export const BROWSER_FRAME_MAGIC = 0x54424631; // "TBF1"
export const BROWSER_FRAME_VERSION = 1;
export const BROWSER_FRAME_MAX_BYTES = 12_582_912;
export const BROWSER_FRAME_MAX_HEADER = 4096;
export const BROWSER_FRAME_DECODE_BUDGET = 16_000_000;
const FIXED_PART = 8;

export type BrowserFrameRefusal =
  | 'truncated'
  | 'oversized'
  | 'bad-magic'
  | 'unsupported-version'
  | 'bad-header'
  | 'unsupported-mime'
  | 'length-mismatch'
  | 'decode-budget-exceeded';

export interface BrowserFrameHeader {
  frameId: string;
  generation: number;
  documentRevision: number;
  pageId: string;
  width: number;
  height: number;
  encodedWidth: number;
  encodedHeight: number;
  byteLength: number;
  mime: 'image/jpeg';
  version: number;
}

export type BrowserFrameResult = { ok: true; header: BrowserFrameHeader; image: Uint8Array } | { ok: false; reason: BrowserFrameRefusal };

const safeCount = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
const positive = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;

function readHeader(bytes: Uint8Array): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function wellFormed(h: Record<string, unknown>): boolean {
  return (
    typeof h.frameId === 'string' &&
    h.frameId.length >= 1 &&
    h.frameId.length <= 128 &&
    safeCount(h.generation) &&
    safeCount(h.documentRevision) &&
    typeof h.pageId === 'string' &&
    h.pageId.length <= 256 &&
    positive(h.width) &&
    positive(h.height) &&
    positive(h.encodedWidth) &&
    positive(h.encodedHeight) &&
    safeCount(h.byteLength) &&
    typeof h.mime === 'string' &&
    typeof h.version === 'number'
  );
}

/** Reads one browser frame record, or names why it is refused. The image is a view, not a copy. */
export function decodeBrowserFrame(bytes: Uint8Array): BrowserFrameResult {
  if (bytes.byteLength > BROWSER_FRAME_MAX_BYTES) return { ok: false, reason: 'oversized' };
  if (bytes.byteLength <= FIXED_PART) return { ok: false, reason: 'truncated' };
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0) !== BROWSER_FRAME_MAGIC) return { ok: false, reason: 'bad-magic' };
  if (view.getUint16(4) !== BROWSER_FRAME_VERSION) return { ok: false, reason: 'unsupported-version' };
  const headerLength = view.getUint16(6);
  if (headerLength < 1 || headerLength > BROWSER_FRAME_MAX_HEADER) return { ok: false, reason: 'bad-header' };
  if (bytes.byteLength <= FIXED_PART + headerLength) return { ok: false, reason: 'truncated' };
  const header = readHeader(bytes.subarray(FIXED_PART, FIXED_PART + headerLength));
  if (!header || !wellFormed(header)) return { ok: false, reason: 'bad-header' };
  if (header.mime !== 'image/jpeg') return { ok: false, reason: 'unsupported-mime' };
  const image = bytes.subarray(FIXED_PART + headerLength);
  if (image.byteLength !== header.byteLength) return { ok: false, reason: 'length-mismatch' };
  if ((header.encodedWidth as number) * (header.encodedHeight as number) > BROWSER_FRAME_DECODE_BUDGET) {
    return { ok: false, reason: 'decode-budget-exceeded' };
  }
  return { ok: true, header: header as unknown as BrowserFrameHeader, image };
}

/** Builds a record; the host side and tests use it to make frames the decoder reads. */
export function encodeBrowserFrame(header: Omit<BrowserFrameHeader, 'byteLength'> & { byteLength?: number }, image: Uint8Array): Uint8Array {
  const headerBytes = new TextEncoder().encode(JSON.stringify({ ...header, byteLength: header.byteLength ?? image.byteLength }));
  const out = new Uint8Array(FIXED_PART + headerBytes.byteLength + image.byteLength);
  const view = new DataView(out.buffer);
  view.setUint32(0, BROWSER_FRAME_MAGIC);
  view.setUint16(4, BROWSER_FRAME_VERSION);
  view.setUint16(6, headerBytes.byteLength);
  out.set(headerBytes, FIXED_PART);
  out.set(image, FIXED_PART + headerBytes.byteLength);
  return out;
}
