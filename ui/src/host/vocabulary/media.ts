import type { HostClient } from '../client';

export const MEDIA_CHUNK_LIMIT_BYTES = 393_216;

export interface MediaUploadInput {
  sessionId: string;
  mimeType: string;
  source: string;
  bytes: Uint8Array;
  name?: string;
  contentKind?: string;
}

export type MediaUploadErrorKind = 'empty' | 'cancelled' | 'rejected';

export class MediaUploadError extends Error {
  constructor(
    readonly kind: MediaUploadErrorKind,
    message: string,
  ) {
    super(message);
    this.name = 'MediaUploadError';
  }
}

/** Standard Base64 of a byte range, built in slices so large chunks do not overflow the call stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const slice = 0x8000;
  for (let offset = 0; offset < bytes.length; offset += slice) {
    binary += String.fromCharCode(...bytes.subarray(offset, offset + slice));
  }
  return btoa(binary);
}

/** The chunk size for an upload: the host's limit when it gives one, never above our own. */
export function mediaChunkSize(chunkMaxBytes: unknown): number {
  return typeof chunkMaxBytes === 'number' && chunkMaxBytes > 0
    ? Math.min(Math.floor(chunkMaxBytes), MEDIA_CHUNK_LIMIT_BYTES)
    : MEDIA_CHUNK_LIMIT_BYTES;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
}

/**
 * Uploads an attachment in chunks and resolves to the stored media record. Once the host has
 * opened an upload, any failure or cancellation aborts it so no half-written file stays behind.
 */
export async function uploadMedia(client: HostClient, input: MediaUploadInput, signal?: AbortSignal): Promise<unknown> {
  if (input.bytes.length === 0) throw new MediaUploadError('empty', 'media payload is empty');

  const beginInput: Record<string, unknown> = {
    sessionId: input.sessionId,
    mimeType: input.mimeType,
    source: input.source,
    byteSize: input.bytes.length,
  };
  if (input.name) beginInput.name = input.name;
  if (input.contentKind) beginInput.contentKind = input.contentKind;
  const begun = await client.request({ type: 'media/save-begin', input: beginInput });
  if (!begun.success) throw new MediaUploadError('rejected', begun.error ?? 'media/save-begin failed');
  const uploadId = record(begun.data).uploadId;
  if (typeof uploadId !== 'string' || !uploadId) {
    throw new MediaUploadError('rejected', 'media/save-begin answered without an upload id');
  }

  try {
    const size = mediaChunkSize(record(begun.data).chunkMaxBytes);
    for (let offset = 0, chunkIndex = 0; offset < input.bytes.length; offset += size, chunkIndex += 1) {
      if (signal?.aborted) throw new MediaUploadError('cancelled', 'media upload cancelled');
      const chunk = input.bytes.subarray(offset, Math.min(offset + size, input.bytes.length));
      const sent = await client.request({
        type: 'media/save-chunk',
        input: { uploadId, chunkIndex, base64Data: bytesToBase64(chunk) },
      });
      if (!sent.success) throw new MediaUploadError('rejected', sent.error ?? 'media/save-chunk failed');
    }
    if (signal?.aborted) throw new MediaUploadError('cancelled', 'media upload cancelled');
    const finished = await client.request({ type: 'media/save-finish', input: { uploadId } });
    if (!finished.success) throw new MediaUploadError('rejected', finished.error ?? 'media/save-finish failed');
    return record(finished.data).asset;
  } catch (error) {
    const aborted = await client.request({ type: 'media/save-abort', input: { uploadId } });
    if (!aborted.success) console.warn('[media] media/save-abort failed', uploadId, aborted.error);
    throw error;
  }
}
