// The page's "save as" and "reveal" with their notices: the outcome of each is told to the user
// (a cancelled dialog says nothing).
import { useMemo } from 'react';
import { revealLocalFileInFolder, saveBlobAs, saveLocalFileAs, saveMediaUrlAs, type RevealOutcome, type SaveOutcome } from '../../host/localFiles';
import { useOptionalNotices } from '../frame/Notices';
import type { NoticeTone } from '../frame/notices';
import { fill, useSurfaceLocale } from '../text';
import { documentTexts, type DocumentTextKey } from './documents.i18n';

/** The notice for a save outcome, or null for a cancelled dialog. */
export function saveAsResultNotice(outcome: SaveOutcome): { key: DocumentTextKey; tone: NoticeTone } | null {
  switch (outcome) {
    case 'saved':
      return { key: 'save.saved', tone: 'success' };
    case 'downloaded':
      return { key: 'save.downloaded', tone: 'success' };
    case 'revealed-fallback':
      return { key: 'save.revealed-fallback', tone: 'info' };
    case 'failed':
      return { key: 'save.failed', tone: 'error' };
    case 'cancelled':
      return null;
  }
}

/** Save-as and reveal for the surfaces, each telling its outcome as a notice. */
export function useSaveActions(): {
  saveText(fileName: string, mimeType: string, text: string): Promise<SaveOutcome>;
  saveFile(path: string, readBytes?: () => Promise<Uint8Array | null>): Promise<SaveOutcome>;
  /** Saves media given by URL (data, blob or asset URL) under a suggested name. */
  saveUrl(url: string, fileName: string): Promise<SaveOutcome>;
  reveal(path: string): Promise<RevealOutcome>;
} {
  const notices = useOptionalNotices();
  const locale = useSurfaceLocale();
  return useMemo(() => {
    const tell = (outcome: SaveOutcome) => {
      const notice = saveAsResultNotice(outcome);
      if (notice) notices?.show({ tone: notice.tone, message: fill(documentTexts[notice.key], locale) });
      return outcome;
    };
    return {
      saveText: async (fileName, mimeType, text) => tell(await saveBlobAs(new Blob([text], { type: mimeType }), fileName)),
      saveFile: async (path, readBytes) => tell(await saveLocalFileAs(path, readBytes)),
      saveUrl: async (url, fileName) => tell(await saveMediaUrlAs(url, fileName)),
      reveal: (path) => revealLocalFileInFolder(path),
    };
  }, [notices, locale]);
}
