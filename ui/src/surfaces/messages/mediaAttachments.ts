// Which of a message's attachments are pictures or videos the transcript shows, and how each is
// named and reached.

export interface MediaItem {
  id: string;
  kind: 'image' | 'video';
  mimeType: string;
  /** The file name, else the asset id. */
  name: string;
  /** A data URL the record already carries. */
  dataUrl?: string;
  /** The file on the host's machine, when the record names one. */
  path?: string;
  sessionId?: string;
  width?: number;
  height?: number;
  record: Record<string, unknown>;
}

const str = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v : undefined);
const size = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : undefined);

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|avif|bmp|svg)$/i;
const VIDEO_EXT = /\.(mp4|webm|mov|m4v|ogv)$/i;

function kindOf(record: Record<string, unknown>, mimeType: string | undefined, name: string): MediaItem['kind'] | null {
  if (mimeType?.startsWith('image/')) return 'image';
  if (mimeType?.startsWith('video/')) return 'video';
  if (mimeType) return null;
  const contentKind = str(record.contentKind) ?? str(record.kind);
  if (contentKind === 'image' || IMAGE_EXT.test(name)) return 'image';
  if (contentKind === 'video' || VIDEO_EXT.test(name)) return 'video';
  return null;
}

/** The attachments shown as media, in order; files and web elements are left to other views. */
export function mediaItems(attachments: readonly { id: string; [field: string]: unknown }[] | undefined): MediaItem[] {
  const items: MediaItem[] = [];
  for (const record of attachments ?? []) {
    if (typeof record?.id !== 'string' || record.id === '') continue;
    const mime = str(record.mimeType);
    const path = str(record.path) ?? str(record.absolutePath);
    const name = str(record.name) ?? str(record.fileName) ?? (path ? path.split(/[\\/]/).pop()! : record.id);
    const kind = kindOf(record, mime, name);
    if (!kind) continue;
    const dataUrl = str(record.dataUrl);
    items.push({
      id: record.id,
      kind,
      mimeType: mime ?? (kind === 'video' ? 'video/mp4' : 'image/png'),
      name,
      ...(dataUrl?.startsWith('data:') ? { dataUrl } : {}),
      ...(path ? { path } : {}),
      ...(str(record.sessionId) ? { sessionId: str(record.sessionId) } : {}),
      ...(size(record.width) ? { width: size(record.width) } : {}),
      ...(size(record.height) ? { height: size(record.height) } : {}),
      record,
    });
  }
  return items;
}
