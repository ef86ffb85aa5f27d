import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useOptionalNotices } from '../frame/Notices';
import { useThemeMode } from '../messages/useThemeMode';
import { useSurfaceText } from '../text';
import { useArtifactEnvironment } from './artifactContext';
import { inlineArtifactMedia } from './artifactMedia';
import { repairArtifactSource } from './sourceRepair';
import { buildArtifactDocument, relativeLineHeight, type InlineTypography } from './artifactDocument';
import { artifactTexts } from './artifacts.i18n';
import { rollingHash, type ArtifactDescriptor } from './fence';
import { applyReportedHeight, bootstrapHeight, HEIGHT_TIMEOUT_MS, RECOVERY_HEIGHT, viewportFrameHeight, type FrameMode, type HeightStatus } from './frameModel';
import {
  acceptFrameMessage,
  ACTION_DOWNLOAD_UNSUPPORTED,
  ACTION_PROPOSE_TEXT,
  MSG_ACTION,
  MSG_ERROR,
  MSG_MEASURE,
  MSG_SIZE,
  MSG_STREAM,
  newCursor,
  type ChannelCursor,
} from './protocol';
import { framePool, useFrameSlot } from './framePool';
import { loadQueue, useLoadTurn } from './loadQueue';
import { publishArtifactDocument } from './publish';
import { receivedSize, rampPrefixes, streamingPreview } from './streamPreview';
import { utf8ByteLength } from '../../utf8';

export const STREAM_INTERVAL_MS = 300;
const RAMP_STEP_MS = 140;
const RAMP_MIN_CHARS = 4096;

export interface ArtifactFrameProps {
  descriptor: ArtifactDescriptor;
  /** The message is still writing this fence. */
  streaming: boolean;
  /** Where the frame lives: the transcript (inline) or the canvas panel. */
  placement: 'inline' | 'canvas';
  /** Whole documents and viewport-dependent sources start viewport-sized. */
  layout: 'flow' | 'viewport' | 'canvas';
  onProposeText?(text: string, label?: string): void;
}

interface ShownError {
  kind: 'script' | 'rejection';
  message: string;
  name?: string;
  line?: number;
}

function availableHeight(): number {
  return typeof window === 'undefined' ? 800 : window.innerHeight;
}

function transcriptTypography(el: HTMLElement | null): InlineTypography | undefined {
  const host = el?.closest('.tavro-markdown') ?? el?.parentElement;
  if (!host) return undefined;
  const style = getComputedStyle(host);
  return {
    fontSize: style.fontSize,
    lineHeight: relativeLineHeight(style.lineHeight, style.fontSize),
    letterSpacing: style.letterSpacing,
    fontSmoothing: style.getPropertyValue('-webkit-font-smoothing') || 'auto',
  };
}

/**
 * An artifact in its sandboxed frame: scripts may run, but the frame has an opaque origin (no
 * `allow-same-origin`), is served from the artifact scheme, and its messages are checked against
 * this frame's own window, channel and counters before anything happens.
 */
export function ArtifactFrame({ descriptor, streaming, placement, layout, onProposeText }: ArtifactFrameProps) {
  const t = useSurfaceText(artifactTexts);
  const notices = useOptionalNotices();
  const theme = useThemeMode();
  const { readMedia } = useArtifactEnvironment();
  const frameRef = useRef<HTMLIFrameElement>(null);
  const holderRef = useRef<HTMLDivElement>(null);
  const initialMode: FrameMode = placement === 'canvas' ? 'canvas' : layout === 'viewport' ? 'inline-viewport' : 'inline-flow';
  const [frameMode, setFrameMode] = useState<FrameMode>(initialMode);
  const [height, setHeight] = useState(() =>
    initialMode === 'inline-viewport' ? viewportFrameHeight(availableHeight()) : bootstrapHeight(descriptor.type, descriptor.source, 780),
  );
  const [status, setStatus] = useState<HeightStatus>(streaming ? 'streaming' : 'loading');
  const [overflow, setOverflow] = useState(false);
  const [error, setError] = useState<ShownError | null>(null);
  const [url, setUrl] = useState<string | null>(null);
  const cursor = useRef<ChannelCursor>(newCursor(descriptor.id, 0));
  const epoch = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const reported = useRef(false);
  const slotKey = `${placement}:${descriptor.id}`;
  const slot = useFrameSlot(slotKey, placement === 'canvas' || streaming);
  const live = slot.state === 'live';
  // The document the frame element shows; a newly published one waits for this frame's load turn.
  const [shownUrl, setShownUrl] = useState<string | null>(null);
  const loadTurn = useLoadTurn(slotKey, slot.priority, live && url !== null && url !== shownUrl);
  // Adjusted while rendering: the turn hands the frame its document; a recycled frame drops its own.
  if (loadTurn && live && url !== null && url !== shownUrl) setShownUrl(url);
  if (!live && shownUrl !== null) setShownUrl(null);
  // Set by the frame's load event: the first height report, error or timeout after it hands the
  // load turn on (a late report from the previous document does not).
  const settling = useRef(false);
  const settled = useCallback(() => {
    if (!settling.current) return;
    settling.current = false;
    loadQueue.finish(slotKey);
  }, [slotKey]);
  const modeRef = useRef(frameMode);
  useEffect(() => {
    modeRef.current = frameMode;
  }, [frameMode]);

  // Streaming: the frame keeps one document and receives the growing preview by message.
  const preview = useMemo(() => (streaming ? repairArtifactSource(streamingPreview(descriptor.source)) : ''), [streaming, descriptor.source]);
  const stream = useRef({
    revision: 0,
    lastSent: '' as string,
    lastAt: 0,
    pending: null as ReturnType<typeof setTimeout> | null,
    rampTimers: [] as ReturnType<typeof setTimeout>[],
    ramp: false,
    loaded: false,
  });
  const cancelStreamTimers = useCallback(() => {
    const s = stream.current;
    if (s.pending) clearTimeout(s.pending);
    for (const id of s.rampTimers) clearTimeout(id);
    s.pending = null;
    s.rampTimers = [];
    s.ramp = false;
  }, []);

  const settledSource = useMemo(() => (streaming ? '' : repairArtifactSource(descriptor.source)), [streaming, descriptor.source]);
  const docKey = streaming ? `stream:${descriptor.id}:${theme}` : `final:${descriptor.id}:${theme}:${rollingHash(settledSource)}`;

  useEffect(() => {
    let live = true;
    const typography = placement === 'inline' ? transcriptTypography(holderRef.current) : undefined;
    // Session images the artifact names are written in first (only its finished document has them).
    const withMedia = readMedia && !streaming ? inlineArtifactMedia(settledSource, readMedia) : Promise.resolve(settledSource);
    void withMedia.then((source) => {
      if (!live) return;
      let html: string;
      try {
        html = buildArtifactDocument(descriptor, source, { theme, frameMode: initialMode, typography, streaming });
      } catch (error) {
        console.warn('[tavro] artifact fence materialize failed', error);
        return;
      }
      void publishArtifactDocument(docKey, html).then((next) => {
        if (live) setUrl(next);
      });
    });
    return () => {
      live = false;
    };
    // The document key names everything the document is built from.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [docKey]);

  const post = useCallback((message: Record<string, unknown>) => {
    frameRef.current?.contentWindow?.postMessage({ ...message, channelId: descriptor.id }, '*');
  }, [descriptor.id]);

  const sendStream = useCallback(
    (source: string, final: boolean) => {
      const s = stream.current;
      s.revision += 1;
      s.lastSent = source;
      s.lastAt = Date.now();
      post({ type: MSG_STREAM, revision: s.revision, source, frameMode: modeRef.current, final });
    },
    [post],
  );

  useEffect(() => {
    const s = stream.current;
    if (!streaming) {
      // The finished document replaces the streamed one; nothing queued for the old one may follow.
      cancelStreamTimers();
      return;
    }
    if (!s.loaded || s.ramp || preview === s.lastSent) return;
    if (s.pending) clearTimeout(s.pending);
    s.pending = null;
    if (s.lastSent === '' && preview.length >= RAMP_MIN_CHARS) {
      // A large first update arrives as growing prefixes rather than one jump.
      const steps = rampPrefixes(descriptor.source).map(repairArtifactSource);
      s.ramp = true;
      s.rampTimers = steps.map((step, i) =>
        setTimeout(() => {
          sendStream(step, false);
          if (i === steps.length - 1) {
            s.ramp = false;
            s.rampTimers = [];
          }
        }, i * RAMP_STEP_MS),
      );
      return;
    }
    const wait = s.lastSent === '' ? 0 : Math.max(0, STREAM_INTERVAL_MS - (Date.now() - s.lastAt));
    s.pending = setTimeout(() => {
      s.pending = null;
      sendStream(preview, false);
    }, wait);
  }, [preview, streaming, descriptor.source, sendStream, cancelStreamTimers]);

  useEffect(() => () => {
    cancelStreamTimers();
    if (timer.current) clearTimeout(timer.current);
  }, [cancelStreamTimers]);

  const measure = useCallback(
    (fallbackViewport: boolean, force: boolean) => {
      post({ type: MSG_MEASURE, fallbackViewport, force, epoch: epoch.current });
    },
    [post],
  );

  const startTimer = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    if (placement === 'canvas') return;
    timer.current = setTimeout(() => {
      if (reported.current) return;
      settled();
      setHeight(RECOVERY_HEIGHT);
      setStatus('fallback');
      measure(true, false);
      console.warn('[tavro] Artifact height bridge timed out; keeping the preview in a scrollable recovery viewport.');
    }, HEIGHT_TIMEOUT_MS);
  }, [measure, placement, settled]);

  const onLoad = () => {
    epoch.current += 1;
    cursor.current = newCursor(descriptor.id, epoch.current);
    reported.current = false;
    setError(null);
    if (!streaming) setStatus(placement === 'canvas' ? 'ready' : 'loading');
    // A canvas frame fills its panel and never reports a height: loaded is settled.
    settling.current = true;
    if (placement === 'canvas') settled();
    // Forced: a report the frame sent before this load event was counted for the old epoch.
    measure(false, true);
    startTimer();
    const s = stream.current;
    s.loaded = true;
    if (streaming) {
      s.lastSent = '';
      sendStream(preview, false);
    }
  };

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const accepted = acceptFrameMessage(event, frameRef.current?.contentWindow ?? null, cursor.current);
      if (!accepted) return;
      cursor.current = accepted.cursor;
      const { message } = accepted;
      if (message.type === MSG_SIZE) {
        if (modeRef.current === 'canvas') return;
        settled();
        reported.current = true;
        if (timer.current) clearTimeout(timer.current);
        const outcome = applyReportedHeight(modeRef.current, message.height, availableHeight());
        if (modeRef.current === 'inline-viewport') {
          setStatus(streaming ? 'streaming' : 'ready');
          return;
        }
        setFrameMode(outcome.mode);
        setOverflow(outcome.overflow);
        setHeight(outcome.height);
        setStatus(streaming ? 'streaming' : 'ready');
      } else if (message.type === MSG_ERROR) {
        settled();
        setError((shown) => shown ?? { kind: message.kind, message: message.message, name: message.name, line: message.line });
      } else if (message.type === MSG_ACTION) {
        if (message.action === ACTION_DOWNLOAD_UNSUPPORTED) {
          const filename = message.payload.filename;
          const text = filename ? t('download.named', { filename }) : t('download.unnamed');
          notices?.show({ tone: 'warning', message: text });
        } else if (message.action === ACTION_PROPOSE_TEXT && placement === 'canvas') {
          onProposeText?.(message.payload.text, message.payload.label);
        }
      }
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [notices, onProposeText, placement, settled, streaming, t]);

  useEffect(() => {
    // A recycled frame gives up its place in the load queue and loads afresh when it comes back;
    // its next document load starts the stream over.
    if (live) return;
    stream.current.loaded = false;
    loadQueue.remove(slotKey);
  }, [live, slotKey]);

  const bytes = utf8ByteLength(descriptor.source);
  const waiting = streaming && preview === '';
  return (
    <div
      ref={holderRef}
      className={`tavro-artifact-frame is-${placement}`}
      data-artifact-id={descriptor.id}
      onPointerEnter={() => framePool.touch(slotKey)}
    >
      {!live && (
        <div className="tavro-artifact-paused" data-testid="artifact-paused" style={{ height: `${Math.max(88, height)}px` }}>
          <span>{t('paused')}</span>
          <button type="button" className="tavro-artifact-link" onClick={slot.load}>
            {t('loadPreview')}
          </button>
        </div>
      )}
      {live && !shownUrl && (
        <div className="tavro-artifact-queued" data-testid="artifact-queued" style={placement === 'canvas' ? undefined : { height: `${height}px` }} />
      )}
      {shownUrl && live && (
        <iframe
          ref={frameRef}
          className="artifact-iframe"
          sandbox="allow-scripts"
          referrerPolicy="no-referrer"
          title={descriptor.title}
          src={shownUrl}
          data-frame-mode={frameMode}
          data-artifact-height-status={status}
          style={placement === 'canvas' ? undefined : { height: `${height}px` }}
          onLoad={onLoad}
        />
      )}
      {waiting && (
        <div className="tavro-artifact-waiting" data-testid="artifact-waiting">
          <span>{t('preparing')}</span> <span>{t('received', { size: receivedSize(bytes) })}</span>
        </div>
      )}
      {overflow && <p className="tavro-artifact-hint">{t('overflow')}</p>}
      {status === 'fallback' && (
        <p className="tavro-artifact-hint" data-testid="artifact-recovering">
          {t('recovering')}{' '}
          <button type="button" className="tavro-artifact-link" onClick={() => { measure(true, true); startTimer(); }}>
            {t('measureAgain')}
          </button>
        </p>
      )}
      {error && (
        <p className="tavro-artifact-error" role="alert" data-testid="artifact-error">
          {t(error.kind === 'rejection' ? 'error.rejection' : 'error.script')} · {error.name ? `${error.name}: ` : ''}
          {error.message}
          {error.line !== undefined && ` (${t('error.line', { line: error.line })})`}
        </p>
      )}
    </div>
  );
}
