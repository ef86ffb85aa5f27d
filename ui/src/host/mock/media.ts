// Media uploads in chunks, kept in memory for the session that attached them.
import type { MockContext } from './context';
import type { CommandHandler } from './handlers';
import { MockFailure, inputOf, optInteger, optString } from './util';

export const MEDIA_PASTE_LIMIT = 10485760;
export const MEDIA_CHUNK_MAX = 524288;
export const MEDIA_IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];
const OTHER_TYPES = ['application/pdf', 'text/plain', 'text/markdown', 'audio/webm', 'audio/wav', 'video/mp4'];
/** An upload whose file name carries this marker is always refused (for the page's failure paths). */
export const SAVE_FAIL_MARKER = '__TAVRO_SAVE_FAIL__';
/** An upload whose file name carries this marker is refused the first time only (a retry succeeds). */
export const SAVE_FAIL_ONCE_MARKER = '__TAVRO_SAVE_FAIL_ONCE__';
const KEPT_ASSETS = 64;
/** A whole read above this many bytes is refused: the reader asks for it in pieces instead. */
export const MEDIA_READ_WHOLE_LIMIT = 4 * 1024 * 1024;
/** One piece of a read: a multiple of 3, so the pieces' Base64 texts join into one. */
export const MEDIA_READ_PIECE_MAX = 3 * 1024 * 1024;
const OPEN_UPLOADS = 16;

interface Upload {
  uploadId: string;
  sessionId: string | null;
  mimeType: string;
  name: string;
  byteSize: number;
  received: number;
  chunks: string[];
  contentKind: string;
}

export interface MediaAsset {
  id: string;
  sessionId: string | null;
  mimeType: string;
  name: string;
  byteSize: number;
  path: string;
  createdAt: string;
  contentKind: string;
}

interface MediaState {
  uploads: Map<string, Upload>;
  assets: Map<string, { asset: MediaAsset; base64: string }>;
  /** Names already refused once under the fail-once marker. */
  failedOnce: Set<string>;
}

function mediaState(ctx: MockContext): MediaState {
  return ctx.group<MediaState>('media', () => ({ uploads: new Map(), assets: new Map(), failedOnce: new Set() }));
}

function refuseMarkedName(state: MediaState, name: string | undefined): void {
  if (!name) return;
  if (name.includes(SAVE_FAIL_ONCE_MARKER)) {
    if (state.failedOnce.has(name)) return;
    state.failedOnce.add(name);
    throw new MockFailure('media store is not writable right now');
  }
  if (name.includes(SAVE_FAIL_MARKER)) throw new MockFailure('media store is not writable right now');
}

/** Bytes encoded by a standard Base64 text; anything else is refused. */
export function base64Bytes(text: string): number {
  if (text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) throw new MockFailure('media chunk is not valid Base64');
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return (text.length / 4) * 3 - padding;
}

function checkType(mimeType: string | undefined): string {
  if (!mimeType || (!MEDIA_IMAGE_TYPES.includes(mimeType) && !OTHER_TYPES.includes(mimeType))) {
    throw new MockFailure(`unsupported media type ${mimeType ?? ''}`.trimEnd());
  }
  return mimeType;
}

function store(ctx: MockContext, upload: Omit<Upload, 'chunks' | 'received'>, base64: string): MediaAsset {
  const state = mediaState(ctx);
  const id = ctx.newId();
  const extension = upload.mimeType.split('/')[1]?.replace('jpeg', 'jpg') ?? 'bin';
  const asset: MediaAsset = {
    id,
    sessionId: upload.sessionId,
    mimeType: upload.mimeType,
    name: upload.name,
    byteSize: upload.byteSize,
    path: `~/.tavro/media/${id}.${extension}`,
    createdAt: ctx.nowIso(),
    contentKind: upload.contentKind,
  };
  state.assets.set(id, { asset, base64 });
  while (state.assets.size > KEPT_ASSETS) {
    const oldest = state.assets.keys().next().value;
    if (oldest === undefined) break;
    state.assets.delete(oldest);
  }
  return asset;
}

/** Stores media the stand-in agent made itself (a generated image) as a session asset. */
export function storeGeneratedMedia(ctx: MockContext, media: { sessionId: string; mimeType: string; name: string; base64: string; contentKind: string }): MediaAsset {
  const byteSize = base64Bytes(media.base64);
  return store(ctx, { uploadId: '', sessionId: media.sessionId, mimeType: media.mimeType, name: media.name, byteSize, contentKind: media.contentKind }, media.base64);
}

/** The Base64 text of bytes [offset, offset + length) of a Base64 text whose offset is a multiple of 3. */
function base64Slice(base64: string, offset: number, length: number): string {
  return base64.slice((offset / 3) * 4, Math.ceil((offset + length) / 3) * 4);
}

function uploadOf(ctx: MockContext, input: Record<string, unknown>): Upload {
  const uploadId = optString(input, 'uploadId');
  const upload = uploadId ? mediaState(ctx).uploads.get(uploadId) : undefined;
  if (!upload) throw new MockFailure(`unknown upload ${uploadId ?? ''}`.trimEnd());
  return upload;
}

function assetOf(ctx: MockContext, input: Record<string, unknown>): { asset: MediaAsset; base64: string } {
  const assetId = optString(input, 'assetId') ?? optString(input, 'id');
  const entry = assetId ? mediaState(ctx).assets.get(assetId) : undefined;
  if (!entry) throw new MockFailure(`unknown media asset ${assetId ?? ''}`.trimEnd());
  return entry;
}

export const mediaCommands: Record<string, CommandHandler> = {
  'media/save-begin': (command, ctx) => {
    const input = inputOf(command);
    const mimeType = checkType(optString(input, 'mimeType'));
    const byteSize = optInteger(input, 'byteSize');
    if (byteSize === undefined || byteSize <= 0) throw new MockFailure('media payload is empty');
    if (byteSize > MEDIA_PASTE_LIMIT) throw new MockFailure(`media exceeds ${MEDIA_PASTE_LIMIT} bytes`);
    const state = mediaState(ctx);
    refuseMarkedName(state, optString(input, 'name'));
    if (state.uploads.size >= OPEN_UPLOADS) throw new MockFailure('too many media uploads in progress');
    const upload: Upload = {
      uploadId: ctx.newId(),
      sessionId: optString(input, 'sessionId') ?? null,
      mimeType,
      name: optString(input, 'name') ?? 'attachment',
      byteSize,
      received: 0,
      chunks: [],
      contentKind: optString(input, 'contentKind') ?? (MEDIA_IMAGE_TYPES.includes(mimeType) ? 'image' : 'file'),
    };
    state.uploads.set(upload.uploadId, upload);
    return { uploadId: upload.uploadId, chunkMaxBytes: MEDIA_CHUNK_MAX };
  },
  'media/save-chunk': (command, ctx) => {
    const input = inputOf(command);
    const upload = uploadOf(ctx, input);
    const index = optInteger(input, 'chunkIndex');
    if (index !== upload.chunks.length) throw new MockFailure(`expected chunk ${upload.chunks.length}, got ${String(input.chunkIndex)}`);
    const data = typeof input.base64Data === 'string' ? input.base64Data : '';
    const bytes = base64Bytes(data);
    if (bytes === 0 || bytes > MEDIA_CHUNK_MAX) throw new MockFailure(`media chunk must hold 1 to ${MEDIA_CHUNK_MAX} bytes`);
    if (upload.received + bytes > upload.byteSize) throw new MockFailure('media chunks exceed the announced size');
    upload.chunks.push(data);
    upload.received += bytes;
    return { uploadId: upload.uploadId, receivedBytes: upload.received };
  },
  'media/save-finish': (command, ctx) => {
    const upload = uploadOf(ctx, inputOf(command));
    mediaState(ctx).uploads.delete(upload.uploadId);
    if (upload.received !== upload.byteSize) throw new MockFailure(`media upload incomplete: ${upload.received} of ${upload.byteSize} bytes`);
    return { asset: store(ctx, upload, upload.chunks.join('')) };
  },
  'media/save-abort': (command, ctx) => {
    const uploadId = optString(inputOf(command), 'uploadId');
    return { aborted: uploadId ? mediaState(ctx).uploads.delete(uploadId) : false };
  },
  'media/save': (command, ctx) => {
    const input = inputOf(command);
    const mimeType = checkType(optString(input, 'mimeType'));
    const data = typeof input.base64Data === 'string' ? input.base64Data : '';
    const byteSize = base64Bytes(data);
    if (byteSize === 0) throw new MockFailure('media payload is empty');
    if (byteSize > MEDIA_PASTE_LIMIT) throw new MockFailure(`media exceeds ${MEDIA_PASTE_LIMIT} bytes`);
    const base = {
      uploadId: '',
      sessionId: optString(input, 'sessionId') ?? null,
      mimeType,
      name: optString(input, 'name') ?? 'attachment',
      byteSize,
      contentKind: optString(input, 'contentKind') ?? 'image',
    };
    return { asset: store(ctx, base, data) };
  },
  'media/read': (command, ctx) => {
    const input = inputOf(command);
    const entry = assetOf(ctx, input);
    const { asset } = entry;
    const base = { status: 'ready', asset, mimeType: asset.mimeType, byteSize: asset.byteSize };
    const offset = optInteger(input, 'offset');
    if (offset === undefined) {
      if (asset.byteSize > MEDIA_READ_WHOLE_LIMIT) throw new MockFailure(`media-too-large: ${asset.byteSize} bytes exceed ${MEDIA_READ_WHOLE_LIMIT} for one read; read it in pieces`);
      return { ...base, base64Data: entry.base64 };
    }
    const length = optInteger(input, 'length') ?? MEDIA_READ_PIECE_MAX;
    if (offset < 0 || offset % 3 !== 0 || offset > asset.byteSize) throw new MockFailure('media read offset must be a multiple of 3 within the asset');
    if (length <= 0 || length % 3 !== 0 || length > MEDIA_READ_PIECE_MAX) throw new MockFailure(`media read length must be a multiple of 3 from 3 to ${MEDIA_READ_PIECE_MAX}`);
    return { ...base, offset, base64Data: base64Slice(entry.base64, offset, Math.min(length, asset.byteSize - offset)) };
  },
  'media/list': (command, ctx) => {
    const sessionId = optString(inputOf(command), 'sessionId');
    const assets = [...mediaState(ctx).assets.values()].map((entry) => entry.asset).filter((asset) => !sessionId || asset.sessionId === sessionId);
    return { assets };
  },
  'media/delete': (command, ctx) => {
    const entry = assetOf(ctx, inputOf(command));
    mediaState(ctx).assets.delete(entry.asset.id);
    return { deleted: entry.asset.id };
  },
  'speech/transcribe': (command) => {
    const input = inputOf(command);
    const audio = typeof input.audioBase64 === 'string' ? input.audioBase64 : typeof input.base64Data === 'string' ? input.base64Data : '';
    const bytes = audio === '' ? 0 : base64Bytes(audio);
    if (bytes === 0) throw new MockFailure('audio is required');
    return { text: 'Transcribed by the mock host.', language: 'en', durationMs: Math.round(bytes / 16) };
  },
};
