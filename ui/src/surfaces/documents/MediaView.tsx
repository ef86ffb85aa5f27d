import { X } from 'lucide-react';
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent, type WheelEvent } from 'react';
import { createPortal } from 'react-dom';
import { isInShell, localFileUrl } from '../../host/shell';
import { requestContextMenu } from '../contextActions/contextMenuBus';
import { useSurfaceText } from '../text';
import { documentTexts } from './documents.i18n';
import type { PreviewMedia } from './loadDocument';

const ZOOM_STEP = 1.15;
const MAX_ZOOM = 8;
/** A click waits this long so a double click (reset) does not also open the lightbox. */
const CLICK_DELAY_MS = 250;

/** The next zoom for one wheel notch (up zooms in), kept within [1, 8]. */
export function zoomAfterWheel(zoom: number, deltaY: number): number {
  const next = deltaY < 0 ? zoom * ZOOM_STEP : zoom / ZOOM_STEP;
  return Math.min(MAX_ZOOM, Math.max(1, next));
}

const isAbsolute = (path: string | undefined): path is string => Boolean(path && (path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path)));

/** The record's data URL, else the shell's local-asset URL of its file; null when neither works. */
export function mediaUrl(media: PreviewMedia): string | null {
  if (media.dataUrl) return media.dataUrl;
  if (isInShell() && isAbsolute(media.path)) return localFileUrl(media.path);
  return null;
}

function Unavailable() {
  const t = useSurfaceText(documentTexts);
  return (
    <div className="tavro-doc-unavailable" data-testid="doc-unavailable" data-reason="media-unavailable">
      <p className="tavro-doc-unavailable-title">{t('title.media-unavailable')}</p>
      <p>{t('detail.media-unavailable')}</p>
    </div>
  );
}

/** A session image (wheel zoom, drag to pan, double click to reset, click for the lightbox) or video. */
export function MediaView({ media, title }: { media: PreviewMedia; title: string }) {
  const url = mediaUrl(media);
  if (!url) return <Unavailable />;
  if ((media.mimeType ?? '').startsWith('video/')) return <VideoView url={url} mimeType={media.mimeType || 'video/mp4'} />;
  return <ImageView url={url} media={media} title={title} />;
}

/** Videos play from a blob URL of their own type, so a data URL's long text is not the element's source. */
function VideoView({ url, mimeType }: { url: string; mimeType: string }) {
  const [source, setSource] = useState<{ from: string; blobUrl: string | null } | null>(null);
  useEffect(() => {
    let live = true;
    let made: string | null = null;
    fetch(url)
      .then((response) => (response.ok ? response.blob() : Promise.reject(new Error(`HTTP ${response.status}`))))
      .then((blob) => {
        if (!live) return;
        made = URL.createObjectURL(new Blob([blob], { type: mimeType }));
        setSource({ from: url, blobUrl: made });
      })
      .catch((error: unknown) => {
        console.warn('[media] video could not be read', error);
        if (live) setSource({ from: url, blobUrl: null });
      });
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [url, mimeType]);
  if (source?.from !== url) return <p className="tavro-tab-pending-body">…</p>;
  if (!source.blobUrl) return <Unavailable />;
  return <video className="tavro-media-video" data-testid="media-video" src={source.blobUrl} controls preload="metadata" />;
}

function useImageMenu(url: string, media: PreviewMedia, title: string, inLightbox: boolean) {
  return (event: ReactMouseEvent) => {
    const opened = requestContextMenu({
      target: {
        surface: 'media-image',
        label: title,
        fileName: title,
        mimeType: media.mimeType ?? 'image/png',
        attachment: null,
        assetId: media.assetId ?? '',
        srcUrl: url,
        inLightbox,
        ...(isAbsolute(media.path) ? { absolutePath: media.path } : {}),
      },
      x: event.clientX,
      y: event.clientY,
    });
    if (opened) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
}

function ImageView({ url, media, title }: { url: string; media: PreviewMedia; title: string }) {
  const t = useSurfaceText(documentTexts);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [drag, setDrag] = useState<{ x: number; y: number } | null>(null);
  const [lightbox, setLightbox] = useState(false);
  const clickTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onMenu = useImageMenu(url, media, title, false);
  useEffect(() => () => {
    if (clickTimer.current) clearTimeout(clickTimer.current);
  }, []);
  const reset = () => {
    if (clickTimer.current) clearTimeout(clickTimer.current);
    clickTimer.current = null;
    setZoom(1);
    setPan({ x: 0, y: 0 });
  };
  const onClick = (event: ReactMouseEvent) => {
    if (zoom !== 1 || event.detail > 1) return;
    clickTimer.current = setTimeout(() => {
      clickTimer.current = null;
      setLightbox(true);
    }, CLICK_DELAY_MS);
  };
  return (
    <div className="tavro-media-view">
      <div className="tavro-media-toolbar">
        <span data-testid="media-zoom">{Math.round(zoom * 100)}%</span>
        <button type="button" className="tavro-doc-button" onClick={reset}>
          {t('media.reset')}
        </button>
      </div>
      <div
        className={`tavro-media-stage${zoom > 1 ? ' is-zoomed' : ''}`}
        data-testid="media-stage"
        onWheel={(e: WheelEvent) => {
          const next = zoomAfterWheel(zoom, e.deltaY);
          setZoom(next);
          if (next === 1) setPan({ x: 0, y: 0 });
        }}
        onDoubleClick={reset}
        onClick={onClick}
        onContextMenu={onMenu}
        onPointerDown={(e: PointerEvent) => {
          if (zoom <= 1 || e.button !== 0) return;
          e.currentTarget.setPointerCapture?.(e.pointerId);
          setDrag({ x: e.clientX - pan.x, y: e.clientY - pan.y });
        }}
        onPointerMove={(e: PointerEvent) => drag && setPan({ x: e.clientX - drag.x, y: e.clientY - drag.y })}
        onPointerUp={() => setDrag(null)}
        onPointerCancel={() => setDrag(null)}
      >
        <img src={url} alt={title} style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }} draggable={false} />
      </div>
      {lightbox && <Lightbox url={url} media={media} title={title} onClose={() => setLightbox(false)} />}
    </div>
  );
}

function Lightbox({ url, media, title, onClose }: { url: string; media: PreviewMedia; title: string; onClose(): void }) {
  const t = useSurfaceText(documentTexts);
  const closeRef = useRef<HTMLButtonElement>(null);
  const onMenu = useImageMenu(url, media, title, true);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    closeRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      before?.focus?.();
    };
  }, [onClose]);
  return createPortal(
    <div className="tavro-media-lightbox" data-testid="media-lightbox" role="dialog" aria-modal="true" aria-label={title} onClick={onClose}>
      <button ref={closeRef} type="button" className="tavro-media-lightbox-close" aria-label={t('media.close')} title={t('media.close')} onClick={onClose}>
        <X size={18} aria-hidden />
      </button>
      <img src={url} alt={title} onClick={(event) => event.stopPropagation()} onContextMenu={onMenu} draggable={false} />
    </div>,
    document.body,
  );
}
