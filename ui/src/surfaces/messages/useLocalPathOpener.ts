import { useCallback } from 'react';
import type { RevealOutcome } from '../../host/localFiles';
import { useOptionalNotices } from '../frame/Notices';
import type { NoticeTone } from '../frame/notices';
import { fill, useSurfaceLocale } from '../text';
import { pathTexts } from './path.i18n';

const OUTCOME: Record<RevealOutcome, { key: keyof typeof pathTexts; tone: NoticeTone }> = {
  ok: { key: 'path.revealed', tone: 'success' },
  missing: { key: 'path.missing', tone: 'warning' },
  'not-local': { key: 'path.notLocal', tone: 'warning' },
  failed: { key: 'path.failed', tone: 'error' },
  'not-desktop': { key: 'path.notDesktop', tone: 'info' },
};

/**
 * Opens a path from the transcript (a file pill, a document chip, a local link): until the page
 * has a document preview, the file is shown in the desktop's file manager, and the outcome is told
 * as a notice — a missing file, a path from another machine, or a plain browser that cannot.
 */
export function useLocalPathOpener(projectPath: string | null): (path: string) => void {
  const notices = useOptionalNotices();
  const locale = useSurfaceLocale();
  return useCallback(
    (path: string) => {
      // The local file code comes with the first path opened, not with the page.
      void import('../../host/localFiles').then(async (files) => {
        const absolute = files.resolveLocalFileAbsolutePath(path, projectPath);
        const { key, tone } = OUTCOME[await files.revealLocalFileInFolder(absolute)];
        const message = fill(pathTexts[key], locale, { path: absolute, name: files.fileNameFromLocalPath(absolute) });
        notices?.show({ tone, message });
      });
    },
    [projectPath, notices, locale],
  );
}
