// The pictures and videos a reply carries (an image tool's output, say): shown under the tool
// work, each opening the media viewer on click and offering the image menu on right-click.
import { ImageOff, Play } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { openDocument } from '../../state/documentRequests';
import { requestContextMenu } from '../contextActions/contextMenuBus';
import { useSurfaceText } from '../text';
import type { MediaItem } from './mediaAttachments';
import { messageTexts } from './messages.i18n';
import { useMediaSource, type MediaSource } from './useMediaSource';

function openInViewer(item: MediaItem, source: MediaSource): void {
  const dataUrl = source.status === 'ready' && source.url.startsWith('data:') ? source.url : item.dataUrl;
  openDocument({
    path: item.path ?? `remote-asset:${item.id}`,
    title: item.name,
    media: { assetId: item.id, mimeType: source.status === 'ready' ? source.mimeType : item.mimeType, ...(dataUrl ? { dataUrl } : {}), ...(item.path ? { path: item.path } : {}) },
    origin: 'media',
  });
}

function MediaTile({ item }: { item: MediaItem }) {
  const t = useSurfaceText(messageTexts);
  const source = useMediaSource(item);
  const tile = useRef<HTMLButtonElement>(null);
  const latest = useRef({ item, source });
  useEffect(() => {
    latest.current = { item, source };
  });
  // A native listener, so the image's own menu opens rather than the message's around it.
  useEffect(() => {
    const node = tile.current;
    if (!node) return;
    const onMenu = (event: MouseEvent) => {
      const { item: shown, source: from } = latest.current;
      if (shown.kind !== 'image') return;
      const opened = requestContextMenu({
        target: {
          surface: 'media-image',
          label: shown.name,
          fileName: shown.name,
          mimeType: from.status === 'ready' ? from.mimeType : shown.mimeType,
          attachment: shown.record,
          assetId: shown.id,
          ...(shown.sessionId ? { sessionId: shown.sessionId } : {}),
          ...(from.status === 'ready' ? { srcUrl: from.url } : {}),
          inLightbox: false,
          ...(shown.path && shown.path.startsWith('/') ? { absolutePath: shown.path } : {}),
        },
        x: event.clientX,
        y: event.clientY,
      });
      if (opened) {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    node.addEventListener('contextmenu', onMenu);
    return () => node.removeEventListener('contextmenu', onMenu);
  }, []);
  const ratio = item.width && item.height ? `${item.width} / ${item.height}` : undefined;
  return (
    <button
      ref={tile}
      type="button"
      className="tavro-media-tile"
      data-testid="generated-media"
      data-media-kind={item.kind}
      data-status={source.status}
      aria-label={t('media.open', { name: item.name })}
      title={item.name}
      style={ratio ? { aspectRatio: ratio } : undefined}
      onClick={(event) => event.button === 0 && openInViewer(item, source)}
    >
      {source.status === 'ready' && item.kind === 'image' && <img src={source.url} alt={item.name} loading="lazy" referrerPolicy="no-referrer" draggable={false} />}
      {source.status === 'ready' && item.kind === 'video' && <video src={source.url} preload="metadata" muted playsInline tabIndex={-1} />}
      {source.status === 'ready' && item.kind === 'video' && (
        <span className="tavro-media-play" aria-hidden>
          <Play size={18} />
        </span>
      )}
      {source.status === 'loading' && <span className="tavro-media-placeholder">{t('media.loading')}</span>}
      {source.status === 'unavailable' && (
        <span className="tavro-media-placeholder is-unavailable">
          <ImageOff size={16} aria-hidden />
          {t('media.unavailable')}
        </span>
      )}
    </button>
  );
}

export function GeneratedMedia({ items }: { items: readonly MediaItem[] }) {
  if (items.length === 0) return null;
  return (
    <div className="tavro-media tavro-generated-media" data-count={Math.min(items.length, 3)}>
      {items.map((item) => (
        <MediaTile key={item.id} item={item} />
      ))}
    </div>
  );
}
