// What an image's menu items do with its bytes: put them on the clipboard, attach them to the next
// prompt, save them, or open the image in the media viewer.
import { isInShell } from '../../host/shell';
import { openDocument } from '../../state/documentRequests';
import type { ComposerShelf } from './composerShelf';
import { imageSaveName, type ImageActionHandlers, type MediaImageTarget } from './imageMenu';

async function imageBlob(url: string): Promise<Blob> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`image fetch failed: ${response.status}`);
  return response.blob();
}

/** The clipboard takes PNG everywhere; other formats are redrawn as PNG first. */
export async function asPngBlob(blob: Blob): Promise<Blob> {
  if (blob.type === 'image/png') return blob;
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no 2d canvas to convert the image');
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return new Promise((resolve, reject) => canvas.toBlob((png) => (png ? resolve(png) : reject(new Error('PNG encoding failed'))), 'image/png'));
}

export async function copyImageToClipboard(target: MediaImageTarget): Promise<boolean> {
  const url = target.srcUrl;
  if (!url || typeof ClipboardItem === 'undefined' || !navigator.clipboard?.write) return false;
  try {
    // The item takes a promise so the write starts inside the click that asked for it.
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': imageBlob(url).then(asPngBlob) })]);
    return true;
  } catch (error) {
    console.warn('[tavro] copy image failed', error);
    return false;
  }
}

const isAbsolute = (path: string | undefined): path is string => Boolean(path && (path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path)));

export interface ImageActionDeps {
  shelf(): ComposerShelf | null;
  saveFile(path: string, readBytes?: () => Promise<Uint8Array | null>): Promise<unknown>;
  saveUrl(url: string, fileName: string): Promise<unknown>;
}

export function imageActionHandlers(deps: ImageActionDeps): Required<ImageActionHandlers> {
  return {
    openImage: (target) =>
      openDocument({
        path: target.assetId ? `remote-asset:${target.assetId}` : (target.absolutePath ?? target.fileName),
        title: target.fileName,
        media: {
          ...(target.assetId ? { assetId: target.assetId } : {}),
          ...(target.srcUrl?.startsWith('data:') ? { dataUrl: target.srcUrl } : {}),
          ...(target.absolutePath ? { path: target.absolutePath } : {}),
          mimeType: target.mimeType,
        },
        origin: 'image',
      }),
    saveImage: async (target) => {
      const name = imageSaveName(target.fileName, target.mimeType);
      if (isInShell() && isAbsolute(target.absolutePath)) {
        const url = target.srcUrl;
        const readBytes = url ? async () => new Uint8Array(await (await imageBlob(url)).arrayBuffer()) : undefined;
        await deps.saveFile(target.absolutePath, readBytes);
      } else if (target.srcUrl) {
        await deps.saveUrl(target.srcUrl, name);
      }
    },
    copyImage: copyImageToClipboard,
    addMediaAttachment: async (target) => {
      const shelf = deps.shelf();
      if (!shelf || !target.srcUrl) return false;
      try {
        const blob = await imageBlob(target.srcUrl);
        shelf.attach([new File([blob], imageSaveName(target.fileName, target.mimeType), { type: blob.type || target.mimeType })]);
        return true;
      } catch {
        return false;
      }
    },
  };
}
