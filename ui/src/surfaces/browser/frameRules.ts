// The rules every mirrored frame passes, whatever transport brought it: which frame is newer,
// what an inline payload must look like, and which text a frame error shows.

export interface FrameMeta {
  frameId: string | number;
  generation: number;
  pageId: string;
  documentRevision: number | null;
  viewportWidth: number;
  viewportHeight: number;
  encodedWidth: number;
  encodedHeight: number;
  sourceDpr: number | null;
  quality: number | null;
  producer: string | null;
}

export type FramePayload = { kind: 'inline'; dataUrl: string } | { kind: 'binary' } | { kind: 'unavailable'; reason: string };

/** Frame errors the pipeline reports; an `unavailable` payload reports its own reason. */
export type FrameError = 'redacted' | 'invalid-inline' | 'payload-timeout' | 'decode-failed' | (string & {});

const INLINE_PREFIX = 'data:image/jpeg;base64,';
/** The longest Base64 body a 12 MiB JPEG can have, with a little slack for padding. */
export const INLINE_BODY_LIMIT = Math.ceil(((12 * 1024 * 1024) / 3) * 4) + 4;

function num(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** The frame fields of a `browser/frame` push, or null when it has no usable frame id. */
export function readFrame(push: Record<string, unknown>): { meta: FrameMeta; payload: FramePayload } | null {
  const frameId = push.frameId;
  if (!((typeof frameId === 'string' && frameId !== '') || typeof frameId === 'number')) return null;
  const width = num(push.width) ?? 0;
  const height = num(push.height) ?? 0;
  const meta: FrameMeta = {
    frameId,
    generation: num(push.generation) ?? 0,
    pageId: typeof push.pageId === 'string' ? push.pageId : '',
    documentRevision: num(push.documentRevision),
    viewportWidth: width,
    viewportHeight: height,
    encodedWidth: num(push.encodedWidth) ?? width,
    encodedHeight: num(push.encodedHeight) ?? height,
    sourceDpr: num(push.sourceDpr),
    quality: num(push.quality),
    producer: typeof push.producer === 'string' ? push.producer : null,
  };
  const raw = push.payload !== null && typeof push.payload === 'object' ? (push.payload as Record<string, unknown>) : {};
  let payload: FramePayload;
  if (raw.kind === 'binary') payload = { kind: 'binary' };
  else if (raw.kind === 'unavailable') payload = { kind: 'unavailable', reason: typeof raw.reason === 'string' && raw.reason ? raw.reason : 'unavailable' };
  else payload = { kind: 'inline', dataUrl: typeof raw.dataUrl === 'string' ? raw.dataUrl : '' };
  return { meta, payload };
}

function numericId(id: string | number): number | null {
  if (typeof id === 'number') return id;
  return /^\d+$/.test(id) ? Number(id) : null;
}

/** Newer: a higher generation; in the same generation another page; else a higher (or, for non-numeric ids, another) frame id. */
export function isNewerFrame(candidate: FrameMeta, latest: FrameMeta | null): boolean {
  if (!latest) return true;
  if (candidate.generation !== latest.generation) return candidate.generation > latest.generation;
  if (candidate.pageId !== latest.pageId) return true;
  const a = numericId(candidate.frameId);
  const b = numericId(latest.frameId);
  if (a !== null && b !== null) return a > b;
  return String(candidate.frameId) !== String(latest.frameId);
}

/** The Base64 body of an inline JPEG, or why it cannot be shown. */
export function checkInline(dataUrl: string): { body: string } | { error: 'redacted' | 'invalid-inline' } {
  if (dataUrl === '[redacted]') return { error: 'redacted' };
  if (!dataUrl.startsWith(INLINE_PREFIX)) return { error: 'invalid-inline' };
  const body = dataUrl.slice(INLINE_PREFIX.length);
  if (body.length === 0 || body.length > INLINE_BODY_LIMIT) return { error: 'invalid-inline' };
  return { body };
}

/** A remote host too old or too new for this client says so; every other problem is a retryable failure. */
export function frameErrorKey(error: FrameError): 'frame.updateNeeded' | 'frame.failed' {
  return error === 'client-update-required' || error === 'unavailable' ? 'frame.updateNeeded' : 'frame.failed';
}

/** Base64 to bytes; null for text that is not Base64. */
export function base64Bytes(body: string): Uint8Array | null {
  try {
    const binary = atob(body);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}
