// Reading a session media asset ("media/read") as a data URL. Answers are memoised per client,
// session and asset: the transcript, the media viewer and artifacts show the same picture many
// times, and every read crosses the bridge with the whole file in Base64.
import type { HostResponse } from '../protocol';

export interface MediaReader {
  request(command: { type: string; [field: string]: unknown }): Promise<HostResponse>;
}

export interface MediaReadResult {
  mimeType: string;
  dataUrl: string;
}

/** One piece of a read in pieces: a multiple of 3, so the pieces' Base64 texts join into one. */
export const MEDIA_READ_PIECE_BYTES = 3 * 1024 * 1024;
/** An asset read in pieces is never taken beyond this size (the host's own size is not trusted). */
export const MEDIA_READ_MAX_BYTES = 96 * 1024 * 1024;
/** The memo keeps at most this many answers and this many characters of data URLs. */
const MEMO_ENTRIES = 48;
const MEMO_CHARS = 128 * 1024 * 1024;

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

const str = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

function mimeOf(data: Record<string, unknown>): string {
  return str(data.mimeType) ?? str(record(data.asset).mimeType) ?? 'application/octet-stream';
}

function byteSizeOf(data: Record<string, unknown>): number | undefined {
  const size = data.byteSize ?? record(data.asset).byteSize;
  return typeof size === 'number' && Number.isSafeInteger(size) && size >= 0 ? size : undefined;
}

/** A whole read the host refused for its size; such an asset is read again in pieces. */
function refusedAsTooLarge(reply: HostResponse): boolean {
  const data = record(reply.data);
  if (data.status === 'too-large') return true;
  return !reply.success && /too[\s_-]?large/i.test(reply.error ?? '');
}

async function readInPieces(reader: MediaReader, sessionId: string, assetId: string): Promise<MediaReadResult | null> {
  const parts: string[] = [];
  let offset = 0;
  let total: number | undefined;
  let mimeType = 'application/octet-stream';
  do {
    const reply = await reader.request({ type: 'media/read', input: { sessionId, assetId, offset, length: MEDIA_READ_PIECE_BYTES } });
    const data = record(reply.data);
    const piece = str(data.base64Data);
    if (!reply.success || !piece || (data.offset !== undefined && data.offset !== offset)) return null;
    total ??= byteSizeOf(data);
    if (total === undefined || total > MEDIA_READ_MAX_BYTES) return null;
    mimeType = mimeOf(data);
    parts.push(piece);
    // Every piece but the last is a whole number of Base64 quanta: its bytes are 3/4 of its text.
    offset += (piece.length / 4) * 3;
  } while (offset < total);
  return { mimeType, dataUrl: `data:${mimeType};base64,${parts.join('')}` };
}

async function readOnce(reader: MediaReader, sessionId: string, assetId: string): Promise<MediaReadResult | null> {
  const reply = await reader.request({ type: 'media/read', input: { sessionId, assetId } });
  if (refusedAsTooLarge(reply)) return readInPieces(reader, sessionId, assetId);
  const data = record(reply.data);
  const base64 = str(data.base64Data);
  if (!reply.success || !base64 || (data.status !== undefined && data.status !== 'ready')) return null;
  const mimeType = mimeOf(data);
  return { mimeType, dataUrl: `data:${mimeType};base64,${base64}` };
}

interface Memo {
  entries: Map<string, Promise<MediaReadResult | null>>;
  sizes: Map<string, number>;
  chars: number;
}

const memos = new WeakMap<object, Memo>();

function memoOf(owner: object): Memo {
  let memo = memos.get(owner);
  if (!memo) {
    memo = { entries: new Map(), sizes: new Map(), chars: 0 };
    memos.set(owner, memo);
  }
  return memo;
}

function forget(memo: Memo, key: string): void {
  memo.entries.delete(key);
  memo.chars -= memo.sizes.get(key) ?? 0;
  memo.sizes.delete(key);
}

/**
 * The asset as a data URL, or null when it cannot be read. `owner` scopes the memo (the client:
 * another host's assets are other assets). A failed read is not remembered, so opening it again
 * asks the host again.
 */
export function readMediaAsset(owner: object, reader: MediaReader, sessionId: string, assetId: string): Promise<MediaReadResult | null> {
  const memo = memoOf(owner);
  const key = `${sessionId}\u0000${assetId}`;
  const known = memo.entries.get(key);
  if (known) {
    // Most recently used last, so the oldest answer is the first to go.
    memo.entries.delete(key);
    memo.entries.set(key, known);
    return known;
  }
  const pending = readOnce(reader, sessionId, assetId).then(
    (result) => {
      if (memo.entries.get(key) !== pending) return result;
      if (!result) {
        forget(memo, key);
        return null;
      }
      memo.sizes.set(key, result.dataUrl.length);
      memo.chars += result.dataUrl.length;
      for (const oldest of memo.entries.keys()) {
        if (memo.entries.size <= MEMO_ENTRIES && memo.chars <= MEMO_CHARS) break;
        if (oldest === key) continue;
        forget(memo, oldest);
      }
      return result;
    },
    () => {
      forget(memo, key);
      return null;
    },
  );
  memo.entries.set(key, pending);
  return pending;
}
