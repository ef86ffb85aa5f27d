// The context menu of an image (generated media in the transcript, the media viewer and its
// lightbox): what it offers, what its header says and how its actions run.
import type { ContextActionText } from './contextActions.i18n';
import type { ContextAction, MenuEntry } from './menus';

export interface MediaImageTarget {
  surface: 'media-image';
  label: string;
  fileName: string;
  mimeType: string;
  /** The media record the image came from, when it came from one. */
  attachment: Record<string, unknown> | null;
  assetId: string;
  sessionId?: string;
  /** What the image shows from (a data URL, a local-asset URL or a blob URL). */
  srcUrl?: string;
  inLightbox: boolean;
  /** The image's file on this machine, when it has one. */
  absolutePath?: string;
}

export interface ImageMenuCapabilities {
  canReveal: boolean;
  canSendPreset: boolean;
  canAddMediaAttachment: boolean;
}

/** The runners an image menu needs; a missing one leaves its item out. */
export interface ImageActionHandlers {
  /** Opens the image in the media viewer. */
  openImage?(target: MediaImageTarget): void;
  /** Saves a copy where the user chooses (its own notices). */
  saveImage?(target: MediaImageTarget): Promise<void>;
  /** Puts the image on the clipboard; false when that failed. */
  copyImage?(target: MediaImageTarget): Promise<boolean>;
  /** Adds the image as an attachment of the next prompt; false when it could not be read. */
  addMediaAttachment?(target: MediaImageTarget): Promise<boolean>;
}

const UUID_START = /^[0-9a-f]{8}-[0-9a-f]{4}(?:-|$)/i;

/** Labels that say nothing to a person: empty, or an asset id rather than a name. */
export function looksLikeId(label: string): boolean {
  const trimmed = label.trim();
  return trimmed === '' || /^(remote-asset:|asset:)/i.test(trimmed) || UUID_START.test(trimmed);
}

/** "PNG" for image/png, "SVG" for image/svg+xml; null when the subtype is no short word. */
export function imageExtension(mimeType: string): string | null {
  const subtype = (mimeType.split('/')[1] ?? '').split('+')[0]!.trim();
  return /^[A-Za-z0-9]{2,5}$/.test(subtype) ? subtype.toUpperCase() : null;
}

export type ImageHeader = { key: 'header.image' } | { key: 'header.image-ext'; ext: string } | { label: string };

export function imageHeader(target: MediaImageTarget): ImageHeader {
  if (!looksLikeId(target.label)) return { label: target.label };
  const ext = imageExtension(target.mimeType);
  return ext ? { key: 'header.image-ext', ext } : { key: 'header.image' };
}

const SAVE_EXTENSIONS: Record<string, string> = {
  png: 'png',
  jpeg: 'jpg',
  jpg: 'jpg',
  webp: 'webp',
  gif: 'gif',
  'svg+xml': 'svg',
  svg: 'svg',
  avif: 'avif',
  bmp: 'bmp',
};

/** The name a saved image gets: its own file name, or "image.{ext}" when the name is an id. */
export function imageSaveName(fileName: string, mimeType: string): string {
  if (!looksLikeId(fileName)) return fileName;
  const subtype = (mimeType.split('/')[1] ?? '').toLowerCase();
  return `image.${SAVE_EXTENSIONS[subtype] ?? 'png'}`;
}

const isAbsolute = (path: string | undefined): path is string => Boolean(path && (path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path)));

function item(action: ContextAction, enabled: boolean, hint: 'unavailable' | 'noChat', label?: ContextActionText): MenuEntry {
  return { type: 'item', action, disabled: enabled ? null : hint, ...(label ? { label } : {}) };
}

/** Save As…, Copy Image, View image — Add to Chat, Ask about… — Show in Folder. */
export function imageMenu(target: MediaImageTarget, caps: ImageMenuCapabilities): MenuEntry[] {
  const canSave = Boolean(target.srcUrl || isAbsolute(target.absolutePath));
  const canAttach = caps.canAddMediaAttachment && caps.canSendPreset && Boolean(target.srcUrl);
  return [
    item('save-as', canSave, 'unavailable'),
    item('copy-image', Boolean(target.srcUrl), 'unavailable'),
    ...(target.inLightbox ? [] : [item('open', true, 'unavailable', 'action.view-image')]),
    { type: 'separator' },
    item('add-to-chat', canAttach, 'noChat'),
    item('ask-about', canAttach, 'noChat'),
    { type: 'separator' },
    ...(caps.canReveal && isAbsolute(target.absolutePath) ? [item('reveal', true, 'unavailable')] : []),
  ];
}

export interface ImageActionEnv extends ImageActionHandlers {
  notify(level: 'error' | 'info' | 'success', key: ContextActionText, params?: Record<string, string>): void;
  focusComposer(): void;
  reveal?(absolutePath: string): Promise<'ok' | 'not-desktop' | 'missing' | 'not-local' | 'failed'>;
}

export async function runImageAction(action: ContextAction, target: MediaImageTarget, env: ImageActionEnv): Promise<void> {
  switch (action) {
    case 'open':
      env.openImage?.(target);
      return;
    case 'save-as':
      await env.saveImage?.(target);
      return;
    case 'copy-image': {
      const copied = (await env.copyImage?.(target)) ?? false;
      env.notify(copied ? 'success' : 'error', copied ? 'notice.imageCopied' : 'notice.imageCopyFailed');
      return;
    }
    case 'add-to-chat':
    case 'ask-about': {
      if (!env.addMediaAttachment) return;
      if (!(await env.addMediaAttachment(target))) {
        env.notify('error', 'notice.imageAttachFailed');
        return;
      }
      if (action === 'ask-about') env.focusComposer();
      return;
    }
    case 'reveal': {
      if (!env.reveal || !isAbsolute(target.absolutePath)) return;
      const outcome = await env.reveal(target.absolutePath);
      if (outcome === 'not-desktop') env.notify('error', 'reveal.notDesktop');
      else if (outcome === 'not-local') env.notify('info', 'hint.remote');
      else if (outcome === 'missing') env.notify('info', 'reveal.missing', { path: target.absolutePath });
      else if (outcome === 'failed') env.notify('error', 'reveal.failed');
      return;
    }
    default:
      return;
  }
}
