// Annotating the page: a capture of it with a drawing layer at the image's natural size.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import type { HostClient } from '../../host/client';
import { useSurfaceText } from '../text';
import { addStroke, ANNOTATION_COLOURS, ANNOTATION_TOOLS, drawStroke, EMPTY_DRAWING, redo, undo, type AnnotationTool, type Drawing, type Stroke } from './annotationModel';
import { browserTexts } from './browser.i18n';
import type { Size } from './coordinates';
import { annotationFile, attachToComposer } from './toComposer';

export interface AnnotationProps {
  client: HostClient;
  sessionId: string | null;
  /** The shown frame's natural size; 1280 × 800 when none is known. */
  frameSize: Size | null;
  onClose(): void;
  /** The annotation could not reach the composer. */
  onFailed(): void;
}

const DEFAULT_SIZE: Size = { width: 1280, height: 800 };

type Capture = { status: 'loading' } | { status: 'ready'; src: string; size: Size } | { status: 'failed' };

export function Annotation({ client, sessionId, frameSize, onClose, onFailed }: AnnotationProps) {
  const t = useSurfaceText(browserTexts);
  const [capture, setCapture] = useState<Capture>({ status: 'loading' });
  const [tool, setTool] = useState<AnnotationTool>('pen');
  const [colour, setColour] = useState<string>(ANNOTATION_COLOURS[0]);
  const [drawing, setDrawing] = useState<Drawing>(EMPTY_DRAWING);
  const [draft, setDraft] = useState<Stroke | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const imageRef = useRef<HTMLImageElement>(null);
  const [initialSize] = useState(frameSize ?? DEFAULT_SIZE);

  useEffect(() => {
    let live = true;
    void client.request({ type: 'browser/capture', ...(sessionId ? { sessionId } : {}) }).then((response) => {
      if (!live) return;
      const data = (response.data ?? {}) as Record<string, unknown>;
      const src = typeof data.dataUrl === 'string' && data.dataUrl.startsWith('data:image/') ? data.dataUrl : null;
      if (!response.success || !src) return setCapture({ status: 'failed' });
      const width = typeof data.width === 'number' && data.width > 0 ? data.width : initialSize.width;
      const height = typeof data.height === 'number' && data.height > 0 ? data.height : initialSize.height;
      setCapture({ status: 'ready', src, size: { width, height } });
    });
    return () => {
      live = false;
    };
  }, [client, sessionId, initialSize]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  useEffect(() => {
    const context = canvasRef.current?.getContext('2d');
    if (!context) return;
    context.clearRect(0, 0, context.canvas.width, context.canvas.height);
    for (const stroke of drawing.strokes) drawStroke(context, stroke);
    if (draft) drawStroke(context, draft);
  }, [drawing, draft, capture]);

  const size = capture.status === 'ready' ? capture.size : initialSize;
  const addToConversation = async () => {
    const image = imageRef.current;
    const canvas = canvasRef.current;
    if (!image || !canvas) return;
    try {
      if (!attachToComposer(await annotationFile(image, canvas))) return onFailed();
    } catch {
      return onFailed();
    }
    onClose();
  };
  const pointOf = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return { x: ((event.clientX - rect.left) / rect.width) * size.width, y: ((event.clientY - rect.top) / rect.height) * size.height };
  };
  const onDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const point = pointOf(event);
    if (tool === 'text') {
      const text = window.prompt(t('tool.textPrompt'));
      if (text) setDrawing((current) => addStroke(current, { tool, colour, points: [point], text }));
      return;
    }
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDraft({ tool, colour, points: [point] });
  };
  const onMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (!draft) return;
    const point = pointOf(event);
    setDraft({ ...draft, points: draft.tool === 'pen' ? [...draft.points, point] : [draft.points[0]!, point] });
  };
  const onUp = () => {
    if (draft && draft.points.length > 1) setDrawing((current) => addStroke(current, draft));
    setDraft(null);
  };

  return (
    <div className="tavro-browser-annotation" data-testid="browser-annotation">
      <div className="tavro-browser-annotation-tools" role="toolbar" aria-label={t('annotate.tools')}>
        {ANNOTATION_TOOLS.map((entry) => (
          <button key={entry} type="button" aria-pressed={tool === entry} className={tool === entry ? 'is-on' : ''} onClick={() => setTool(entry)}>
            {t(`tool.${entry}`)}
          </button>
        ))}
        {ANNOTATION_COLOURS.map((entry) => (
          <button
            key={entry}
            type="button"
            className={`tavro-browser-swatch${colour === entry ? ' is-on' : ''}`}
            aria-label={t('annotate.colour', { colour: entry })}
            aria-pressed={colour === entry}
            style={{ background: entry }}
            onClick={() => setColour(entry)}
          />
        ))}
        <button type="button" disabled={drawing.strokes.length === 0} onClick={() => setDrawing(undo)}>
          {t('annotate.undo')}
        </button>
        <button type="button" disabled={drawing.redo.length === 0} onClick={() => setDrawing(redo)}>
          {t('annotate.redo')}
        </button>
        <button type="button" disabled={drawing.strokes.length === 0} onClick={() => setDrawing(EMPTY_DRAWING)}>
          {t('annotate.clear')}
        </button>
        <button type="button" disabled={capture.status !== 'ready'} onClick={() => void addToConversation()}>
          {t('annotate.add')}
        </button>
        <button type="button" onClick={onClose}>
          {t('annotate.close')}
        </button>
      </div>
      {capture.status === 'loading' && <p className="tavro-browser-waiting">{t('annotate.capturing')}</p>}
      {capture.status === 'failed' && (
        <p className="tavro-browser-error" role="alert">
          {t('annotate.captureFailed')}
        </p>
      )}
      {capture.status === 'ready' && (
        <div className="tavro-browser-annotation-sheet" style={{ aspectRatio: `${size.width} / ${size.height}` }}>
          <img ref={imageRef} src={capture.src} alt="" data-testid="browser-capture" draggable={false} />
          <canvas
            ref={canvasRef}
            width={size.width}
            height={size.height}
            data-testid="browser-annotation-canvas"
            data-strokes={drawing.strokes.length}
            onPointerDown={onDown}
            onPointerMove={onMove}
            onPointerUp={onUp}
            onPointerCancel={() => setDraft(null)}
          />
        </div>
      )}
    </div>
  );
}
