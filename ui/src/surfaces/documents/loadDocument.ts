// Reading what an open request points at, route by route, into one preview state. Every failure
// ends in a defined unavailable state; nothing throws to the panel.
import type { HostResponse } from '../../host/protocol';
import type { DocumentOpenRequest } from '../../state/documentRequests';
import type { ChatMessageLike } from '../messages/types';
import { searchConversation } from './conversationSearch';
import { assembleImageSlices, checkedChunkBytes, decodedWithin } from './imageSlices';
import type { DocumentTextKey } from './documents.i18n';
import { classifyPath, documentTitle, isAbsolutePath, isMarkupChip, markupKindOf, stripFileUrl, type PathRoute } from './routes';

export type Provenance = 'inline' | 'project-current' | 'current-resource' | 'tool-snapshot' | 'transcript' | 'session-media' | 'trusted-config';

export interface PreviewMedia {
  path?: string;
  assetId?: string;
  dataUrl?: string;
  mimeType?: string;
  byteSize?: number;
}

export type PreviewState =
  | { status: 'loading'; title: string; displayRef: string }
  | {
      status: 'ready';
      title: string;
      content: string;
      displayRef: string;
      provenance: Provenance;
      media?: PreviewMedia;
      readOnly: true;
      warning?: DocumentTextKey;
      skillId?: string;
      /** The path as it can be read on this machine, for reveal and save as. */
      localPath?: string;
      relativePath?: string;
    }
  | {
      status: 'unavailable';
      title: string;
      displayRef: string;
      reason: string;
      suggestion?: DocumentTextKey;
      /** The host's own suggestion text, when it gave one. */
      hostSuggestion?: string;
      byteSize?: number;
      maxBytes?: number;
      fileType?: string;
    };

export const IMAGE_PREVIEW_LIMIT = 8 * 1024 * 1024;

export interface DocumentReader {
  request(command: { type: string; [field: string]: unknown }): Promise<HostResponse>;
  supports(type: string): boolean;
  projectPath: string | null;
  sessionId: string | null;
  /** The host runs on another machine: local paths of this one cannot be read by it. */
  remote: boolean;
  homeDir?: string;
  messages: readonly ChatMessageLike[];
  /** Reads a session media asset (memoised by the caller); `media/read` is asked directly without it. */
  readMedia?(sessionId: string, assetId: string): Promise<{ mimeType: string; dataUrl: string } | null>;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

type Ready = Extract<PreviewState, { status: 'ready' }>;
type Unavailable = Extract<PreviewState, { status: 'unavailable' }>;

function extensionOf(path: string): string {
  return /\.([A-Za-z0-9]+)$/.exec(path)?.[1]?.toLowerCase() ?? '';
}

/**
 * Reads one request. `partial` receives states shown before the final one (a tool snapshot). A tool
 * snapshot already shown stays when every later route ends unavailable: it is real content.
 */
export async function loadDocument(req: DocumentOpenRequest, reader: DocumentReader, partial?: (state: PreviewState) => void): Promise<PreviewState> {
  let snapshot: PreviewState | null = null;
  const final = await readRequest(req, reader, (state) => {
    snapshot = state;
    partial?.(state);
  });
  return final.status === 'unavailable' && snapshot ? snapshot : final;
}

async function readRequest(req: DocumentOpenRequest, reader: DocumentReader, partial: (state: PreviewState) => void): Promise<PreviewState> {
  const path = stripFileUrl(req.path || req.title || '');
  // Media keep the name they were shown under; a path's title is its file name.
  const title = req.media && req.title ? req.title : documentTitle(path, req.title);
  const displayRef = path || title;
  const ready = (content: string, provenance: Provenance, extra: Partial<Ready> = {}): Ready => ({
    status: 'ready',
    title,
    content,
    displayRef,
    provenance,
    readOnly: true,
    ...extra,
  });
  const unavailable = (reason: string, extra: Partial<Unavailable> = {}): Unavailable => ({ status: 'unavailable', title, displayRef, reason, ...extra });
  const fromConversation = (warning: DocumentTextKey, markup: 'svg' | 'html' | null = null): Ready | null => {
    const found = searchConversation(reader.messages, { path, title: req.title, markup });
    return found === null ? null : ready(found, 'transcript', { warning });
  };

  if (req.content !== undefined) return ready(req.content, 'inline');
  if (req.media) {
    // Media the transcript already shows: its own data when at hand, else its session asset.
    const { media } = req;
    const localPath = media.path && isAbsolutePath(media.path) ? media.path : undefined;
    if (media.dataUrl) return ready('', 'session-media', { media, ...(localPath ? { localPath } : {}) });
    if (media.assetId) {
      const read = await readMedia(media.assetId, reader, ready, unavailable);
      if (read.status === 'ready') return { ...read, media: { ...media, ...read.media }, ...(localPath ? { localPath } : {}) };
      if (!localPath) return read;
    }
    if (localPath) return ready('', 'session-media', { media, localPath });
  }
  if (!path && !req.relativePath && !req.absolutePath && !req.skillId) return unavailable('no-path');

  const markup = markupKindOf(path);
  if (isMarkupChip(path) || (markup && !path.includes('/'))) {
    const found = searchConversation(reader.messages, { path, title: req.title, markup });
    if (found !== null) {
      const ref = path.endsWith(`.${markup ?? ''}`) && !isMarkupChip(path) ? path : markup === 'svg' ? 'preview.svg' : 'preview.html';
      return { ...ready(found, 'transcript'), title: markup === 'svg' ? 'SVG' : markup === 'html' ? 'HTML' : title, displayRef: ref };
    }
    if (isMarkupChip(path)) return unavailable('not-found', { suggestion: markup === 'svg' ? 'suggest.noSvg' : markup === 'html' ? 'suggest.noHtml' : 'suggest.noMarkup' });
  }

  // A read tool's recorded output is shown first, while the current file is read.
  if (req.tool?.output && !/^(permission denied|error)/i.test(req.tool.output)) {
    partial(ready(req.tool.output, 'tool-snapshot', req.tool.truncated ? { warning: 'warning.toolTruncated' } : {}));
  }

  if (reader.remote && isAbsolutePath(path) && !(reader.projectPath && path.startsWith(`${reader.projectPath}/`))) {
    return fromConversation('warning.transcript') ?? unavailable('remote-local-path-denied');
  }

  let route: PathRoute | null = req.skillId
    ? { kind: 'skill', skillId: req.skillId, absolutePath: req.absolutePath ?? path }
    : req.relativePath && reader.projectPath
      ? { kind: 'project-file', relativePath: req.relativePath }
      : null;
  if (!route && reader.supports('preview/resolve-path')) {
    // The host knows the session's folders and what exists; its answer comes before the page's guess.
    const resolved = await resolveOnHost(req.absolutePath ?? path, reader);
    if (resolved?.status === 'resolved') route = resolved.route;
    else if (resolved?.status === 'unresolved') {
      const suggestion = RESOLVER_SUGGESTIONS[resolved.reason];
      return fromConversation('warning.transcriptNotDisk') ?? unavailable(resolved.reason, suggestion ? { suggestion } : {});
    }
  }
  route ??= classifyPath(req.absolutePath ?? path, { projectPath: reader.projectPath, sessionActive: !!reader.sessionId, homeDir: reader.homeDir });

  switch (route.kind) {
    case 'project-file':
      return readProjectFile(route.relativePath, req, reader, ready, unavailable, fromConversation, partial);
    case 'local-file': {
      const local = await readLocalFile(route.absolutePath, reader, ready, unavailable);
      if (local.status === 'ready') return local;
      if (route.projectRelative) return readProjectFile(route.projectRelative, { ...req, allowLocalFileFallback: false }, reader, ready, unavailable, fromConversation, partial);
      return req.transcriptFallback ? (fromConversation('warning.transcript') ?? local) : local;
    }
    case 'media-file':
      return readLocalFile(route.absolutePath, reader, ready, unavailable);
    case 'media':
      return readMedia(route.assetId, reader, ready, unavailable);
    case 'skill': {
      const reply = reader.supports('skills/read')
        ? await reader.request({ type: 'skills/read', skillId: route.skillId, legacyPath: route.absolutePath, ...(reader.projectPath ? { projectPath: reader.projectPath } : {}) })
        : null;
      const data = record(reply?.data);
      const content = str(data.content);
      if (reply?.success && content !== undefined && (data.status === undefined || data.status === 'ready')) {
        return { ...ready(content, 'current-resource', { warning: 'warning.skill', skillId: str(data.skillId) ?? route.skillId }), title: str(data.name) ?? str(data.skillId) ?? route.skillId };
      }
      if (reply?.success) return fromConversation('warning.transcriptNotSkill') ?? unavailable('skill-unresolved', { suggestion: 'suggest.skill' });
      return unavailable('skill-unresolved', { suggestion: 'suggest.skill' });
    }
    case 'trusted-config': {
      const reply = await reader.request({ type: 'preview/read-trusted-text', input: { relativePath: route.relativePath, path } });
      const data = record(reply.data);
      const content = str(data.content) ?? str(data.text);
      if (reply.success && content !== undefined) return ready(content, 'trusted-config');
      return fromConversation('warning.transcript') ?? unavailable('outside-config-root');
    }
    case 'conversation':
      return (
        fromConversation('warning.transcript') ??
        (route.reason === 'not-found' ? unavailable('not-found') : unavailable('outside-project', { suggestion: 'suggest.outsideProject' }))
      );
  }
}

const RESOLVER_SUGGESTIONS: Partial<Record<string, DocumentTextKey>> = {
  'outside-domains': 'suggest.outsideDomains',
  'not-found': 'suggest.notFound',
  'ambiguous-file': 'suggest.ambiguous',
};

type Resolution = { status: 'resolved'; route: PathRoute } | { status: 'unresolved'; reason: string };

/** The host's resolver; null when it failed or answered something this page cannot read. */
async function resolveOnHost(rawPath: string, reader: DocumentReader): Promise<Resolution | null> {
  const input: Record<string, unknown> = { rawPath };
  if (reader.projectPath) input.projectPath = reader.projectPath;
  if (reader.sessionId) input.sessionId = reader.sessionId;
  const reply = await reader.request({ type: 'preview/resolve-path', input });
  if (!reply.success) return null;
  const data = record(reply.data);
  if (data.status === 'unresolved') return { status: 'unresolved', reason: str(data.reason) ?? 'not-found' };
  if (data.status !== 'resolved') return null;
  const target = record(data.target);
  const route = routeOfTarget(target);
  return route ? { status: 'resolved', route } : null;
}

function routeOfTarget(target: Record<string, unknown>): PathRoute | null {
  const relativePath = str(target.relativePath);
  switch (target.kind) {
    case 'project-file':
      return relativePath ? { kind: 'project-file', relativePath } : null;
    case 'trusted-config':
      return relativePath ? { kind: 'trusted-config', relativePath } : null;
    case 'skill': {
      const skillId = str(target.skillId);
      return skillId ? { kind: 'skill', skillId, absolutePath: str(target.absolutePath) ?? '' } : null;
    }
    case 'media': {
      const assetId = str(target.assetId);
      return assetId ? { kind: 'media', assetId } : null;
    }
    case 'local-file': {
      const absolutePath = str(target.absolutePath);
      return absolutePath ? { kind: 'local-file', absolutePath, projectRelative: null } : null;
    }
    default:
      return null;
  }
}

type MakeReady = (content: string, provenance: Provenance, extra?: Partial<Ready>) => Ready;
type MakeUnavailable = (reason: string, extra?: Partial<Unavailable>) => Unavailable;

async function readProjectFile(
  relativePath: string,
  req: DocumentOpenRequest,
  reader: DocumentReader,
  ready: MakeReady,
  unavailable: MakeUnavailable,
  fromConversation: (warning: DocumentTextKey) => Ready | null,
  partial: (state: PreviewState) => void,
  searched = false,
): Promise<PreviewState> {
  const projectPath = reader.projectPath as string;
  const absolute = `${projectPath.replace(/[\\/]+$/, '')}/${relativePath}`;
  const reply = await reader.request({ type: 'project/read-file', projectPath, relativePath });
  if (reply.success) {
    const data = record(reply.data);
    const content = str(data.content) ?? str(data.text);
    const byteSize = num(data.byteSize);
    const mime = str(data.mimeHint) ?? str(data.mimeType) ?? '';
    if (data.isBinary === true || (content === undefined && (str(data.previewDataUrl) || str(data.previewThumbDataUrl)))) {
      if (mime.startsWith('image/')) {
        if (byteSize !== undefined && byteSize > IMAGE_PREVIEW_LIMIT) return unavailable('too-large', { byteSize, maxBytes: IMAGE_PREVIEW_LIMIT });
        if (data.previewChunkBytes !== undefined && !str(data.previewDataUrl)) {
          return readImageSlices(data, { projectPath, relativePath, absolute, mime, byteSize }, reader, ready, partial);
        }
        const dataUrl = str(data.previewDataUrl) ?? str(data.previewThumbDataUrl);
        if (dataUrl) return ready('', 'project-current', { media: { path: absolute, dataUrl, mimeType: mime, byteSize }, localPath: absolute, relativePath });
      }
      return unavailable('binary', { fileType: extensionOf(relativePath).toUpperCase() || undefined, suggestion: 'suggest.binary' });
    }
    if (content !== undefined) return ready(content, 'project-current', { localPath: absolute, relativePath, displayRef: relativePath });
  }
  if (/project-root-missing/.test(reply.error ?? '') || reply.problem?.code === 'project-root-missing') return unavailable('project-root-missing');
  if (!searched && reader.supports('project/find-file')) {
    const found = await reader.request({ type: 'project/find-file', projectPath, query: relativePath });
    if (!found.success && /project-root-missing/.test(found.error ?? '')) return unavailable('project-root-missing');
    const matches = Array.isArray(record(found.data).matches) ? (record(found.data).matches as unknown[]).map(record) : [];
    const exact = matches.filter((m) => {
      const rel = str(m.relativePath) ?? '';
      return rel === relativePath || rel.endsWith(`/${relativePath}`);
    });
    if (exact.length === 1) {
      const rel = str(exact[0]?.relativePath) as string;
      if (rel !== relativePath) return readProjectFile(rel, req, reader, ready, unavailable, fromConversation, partial, true);
    } else if (exact.length > 1) {
      return unavailable('ambiguous-file', { suggestion: 'suggest.ambiguous' });
    }
  }
  if (req.allowLocalFileFallback !== false && reader.sessionId && !reader.remote) {
    const local = await readLocalFile(absolute, reader, ready, unavailable);
    if (local.status === 'ready') return local;
  }
  return fromConversation('warning.transcriptNotDisk') ?? unavailable('not-found', { suggestion: 'suggest.confirmExists' });
}

/**
 * An image announced in slices: its thumbnail shows at once, the slices are read and joined, and the
 * full image replaces the thumbnail once it decoded. A failure keeps the thumbnail.
 */
async function readImageSlices(
  data: Record<string, unknown>,
  file: { projectPath: string; relativePath: string; absolute: string; mime: string; byteSize: number | undefined },
  reader: DocumentReader,
  ready: MakeReady,
  partial: (state: PreviewState) => void,
): Promise<PreviewState> {
  const media = { path: file.absolute, mimeType: file.mime, byteSize: file.byteSize };
  const place = { localPath: file.absolute, relativePath: file.relativePath, displayRef: file.relativePath };
  const thumb = str(data.previewThumbDataUrl);
  const thumbnail = thumb ? ready('', 'project-current', { media: { ...media, dataUrl: thumb }, ...place }) : null;
  if (thumbnail) partial(thumbnail);
  try {
    const chunk = checkedChunkBytes(data.previewChunkBytes);
    if (file.byteSize === undefined || file.byteSize <= 0) throw new Error('Host announced image slices without the image size');
    const readSlice = (offset: number, length: number) =>
      reader.request({ type: 'project/read-file', projectPath: file.projectPath, relativePath: file.relativePath, previewRange: { offset, length } });
    const full = await assembleImageSlices(readSlice, file.byteSize, chunk, file.mime);
    await decodedWithin(full);
    return ready('', 'project-current', { media: { ...media, dataUrl: full }, ...place });
  } catch (error) {
    console.warn('[active-document] Unable to assemble image preview.', error);
    return thumbnail ?? ready('', 'project-current', { media, ...place });
  }
}

async function readLocalFile(absolutePath: string, reader: DocumentReader, ready: MakeReady, unavailable: MakeUnavailable): Promise<PreviewState> {
  if (!reader.supports('preview/read-local-file')) return unavailable('not-found', { suggestion: 'suggest.unreadable' });
  const reply = await reader.request({ type: 'preview/read-local-file', input: { sessionId: reader.sessionId, absolutePath, path: absolutePath } });
  if (!reply.success) return unavailable('not-found', { suggestion: 'suggest.unreadable' });
  const data = record(reply.data);
  if (data.status === 'unavailable') {
    const reason = str(data.reason) ?? 'not-found';
    return unavailable(reason, { hostSuggestion: str(data.suggestion), ...(reason === 'binary' ? { suggestion: 'suggest.binary' } : {}) });
  }
  const asset = record(data.asset);
  if (data.kind === 'media' || str(asset.id)) {
    return ready('', 'session-media', { media: { path: str(asset.absolutePath) ?? absolutePath, assetId: str(asset.id), mimeType: str(asset.mimeType), byteSize: num(asset.byteSize) }, localPath: absolutePath });
  }
  const content = str(data.content) ?? str(data.text);
  if (content === undefined) return unavailable('not-found', { suggestion: 'suggest.unreadable' });
  return ready(content, 'project-current', { localPath: absolutePath, ...(data.truncated === true ? { warning: 'warning.textTruncated' } : {}) });
}

async function readMedia(assetId: string, reader: DocumentReader, ready: MakeReady, unavailable: MakeUnavailable): Promise<PreviewState> {
  if (!reader.sessionId) return unavailable('media-unavailable', { suggestion: 'suggest.mediaNoSession' });
  if (reader.readMedia) {
    const read = await reader.readMedia(reader.sessionId, assetId);
    if (!read) return unavailable('media-unavailable', { suggestion: 'suggest.media' });
    return ready('', 'session-media', { media: { assetId, mimeType: read.mimeType, dataUrl: read.dataUrl } });
  }
  const reply = await reader.request({ type: 'media/read', input: { sessionId: reader.sessionId, assetId } });
  const data = record(reply.data);
  const base64 = str(data.base64Data);
  const mimeType = str(data.mimeType) ?? str(record(data.asset).mimeType) ?? 'application/octet-stream';
  if (!reply.success || !base64) return unavailable('media-unavailable', { suggestion: 'suggest.media' });
  return ready('', 'session-media', { media: { assetId, mimeType, dataUrl: `data:${mimeType};base64,${base64}` } });
}
