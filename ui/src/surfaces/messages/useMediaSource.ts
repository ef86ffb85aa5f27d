import { useEffect, useState } from 'react';
import { isInShell, localFileUrl } from '../../host/shell';
import type { MediaItem } from './mediaAttachments';
import { useMessageDisplay } from './messageDisplay';

export type MediaSource = { status: 'loading' } | { status: 'ready'; url: string; mimeType: string } | { status: 'unavailable' };

const isAbsolute = (path: string | undefined): path is string => Boolean(path && (path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path)));

/**
 * Where a media item shows from: the data URL its record carries, else the session asset read from
 * the host (memoised there), else the shell's local-asset URL of its file.
 */
export function useMediaSource(item: MediaItem): MediaSource {
  const { readMedia, sessionId: shownSession } = useMessageDisplay();
  const sessionId = item.sessionId ?? shownSession ?? null;
  const localUrl = isInShell() && isAbsolute(item.path) ? localFileUrl(item.path) : null;
  const immediate: MediaSource | null = item.dataUrl
    ? { status: 'ready', url: item.dataUrl, mimeType: item.mimeType }
    : !readMedia || !sessionId
      ? localUrl
        ? { status: 'ready', url: localUrl, mimeType: item.mimeType }
        : { status: 'unavailable' }
      : null;
  const [read, setRead] = useState<{ key: string; source: MediaSource } | null>(null);
  const key = `${sessionId ?? ''}:${item.id}`;
  useEffect(() => {
    if (immediate || !readMedia || !sessionId) return;
    let live = true;
    void readMedia(sessionId, item.id).then((result) => {
      if (!live) return;
      const source: MediaSource = result
        ? { status: 'ready', url: result.dataUrl, mimeType: result.mimeType }
        : localUrl
          ? { status: 'ready', url: localUrl, mimeType: item.mimeType }
          : { status: 'unavailable' };
      setRead({ key, source });
    });
    return () => {
      live = false;
    };
    // The key names the asset; the immediate source wins whenever there is one.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, readMedia, Boolean(immediate)]);
  if (immediate) return immediate;
  return read?.key === key ? read.source : { status: 'loading' };
}
