import { useState, type WheelEvent, type PointerEvent } from 'react';
import { localFileUrl, isInShell } from '../../host/shell';
import { useSurfaceText } from '../text';
import { documentTexts } from './documents.i18n';
import type { PreviewMedia } from './loadDocument';

const ZOOM_STEP = 1.15;
const MAX_ZOOM = 8;

/** The next zoom for one wheel notch (up zooms in), kept within [1, 8]. */
export function zoomAfterWheel(zoom: number, deltaY: number): number {
  const next = deltaY < 0 ? zoom * ZOOM_STEP : zoom / ZOOM_STEP;
  return Math.min(MAX_ZOOM, Math.max(1, next));
}

function mediaUrl(media: PreviewMedia): string | null {
  if (media.dataUrl) return media.dataUrl;
  if (media.path && isInShell() && media.path.startsWith('/')) return localFileUrl(media.path);
  return null;
}

/** A session image (wheel zoom, drag to pan, double click to reset) or video (native controls). */
export function MediaView({ media, title }: { media: PreviewMedia; title: string }) {
  const t = useSurfaceText(documentTexts);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [drag, setDrag] = useState<{ x: number; y: number } | null>(null);
  const url = mediaUrl(media);
  if (!url) {
    return (
      <div className="tavro-doc-unavailable" data-testid="doc-unavailable" data-reason="media-unavailable">
        <p className="tavro-doc-unavailable-title">{t('title.media-unavailable')}</p>
        <p>{t('detail.media-unavailable')}</p>
      </div>
    );
  }
  if ((media.mimeType ?? '').startsWith('video/')) {
    return <video className="tavro-media-video" src={url} controls preload="metadata" />;
  }
  const reset = () => {
    setZoom(1);
    setPan({ x: 0, y: 0 });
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
        className="tavro-media-stage"
        onWheel={(e: WheelEvent) => setZoom((z) => zoomAfterWheel(z, e.deltaY))}
        onDoubleClick={reset}
        onPointerDown={(e: PointerEvent) => zoom > 1 && setDrag({ x: e.clientX - pan.x, y: e.clientY - pan.y })}
        onPointerMove={(e: PointerEvent) => drag && setPan({ x: e.clientX - drag.x, y: e.clientY - drag.y })}
        onPointerUp={() => setDrag(null)}
      >
        <img src={url} alt={title} style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }} draggable={false} />
      </div>
    </div>
  );
}
