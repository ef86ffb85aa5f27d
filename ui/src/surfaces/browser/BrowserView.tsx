// The live view: the newest frame, scaled into the panel, with the user's pointer, wheel and keys
// forwarded to the page in page pixels.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { displayToPage, pageBoxToDisplay, type Box, type Size } from './coordinates';
import type { ShownFrame } from './framePipeline';
import { decideKey, insertText, pointerButton, type BrowserInputEvent, type MouseButton } from './input';

export interface BrowserViewProps {
  frame: ShownFrame | null;
  /** The page's CSS size (the frame's, else the host's viewport). */
  viewport: Size;
  scale: number;
  fillsPanel: boolean;
  interactive: boolean;
  picking: boolean;
  highlight: Box | null;
  waitingText: string;
  keyboardLabel: string;
  alt: string;
  onInput(events: BrowserInputEvent[]): void;
  onPick(x: number, y: number): void;
  onStageSize(size: Size): void;
  onPointerEnter(): void;
}

/** A click with no pointer-up this recently was synthesised by the platform. */
const SYNTHETIC_CLICK_MS = 100;

export function BrowserView(props: BrowserViewProps) {
  const stageRef = useRef<HTMLDivElement>(null);
  const imageRef = useRef<HTMLImageElement>(null);
  const keyboardRef = useRef<HTMLTextAreaElement>(null);
  const held = useRef<{ button: MouseButton; x: number; y: number } | null>(null);
  const lastPointerUp = useRef(0);
  const composing = useRef(false);
  const [stage, setStage] = useState<Size>({ width: 0, height: 0 });
  const propsRef = useRef(props);
  useEffect(() => {
    propsRef.current = props;
  });
  const acting = props.interactive && !props.picking;

  const pagePoint = (clientX: number, clientY: number) => {
    const image = imageRef.current;
    if (!image) return null;
    const rect = image.getBoundingClientRect();
    return displayToPage(clientX - rect.left, clientY - rect.top, { width: rect.width, height: rect.height }, propsRef.current.viewport);
  };

  // The stage size drives follow resizes and the fit scale.
  useEffect(() => {
    const element = stageRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => {
      if (!entry) return;
      const size = { width: entry.contentRect.width, height: entry.contentRect.height };
      setStage(size);
      propsRef.current.onStageSize(size);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // The wheel scrolls the page, not the panel: a listener that may prevent the default.
  useEffect(() => {
    const element = stageRef.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const { interactive, picking } = propsRef.current;
      if (!interactive || picking) return;
      const point = pagePoint(event.clientX, event.clientY);
      if (point) propsRef.current.onInput([{ type: 'mouse', action: 'wheel', ...point, deltaX: Math.round(event.deltaX), deltaY: Math.round(event.deltaY) }]);
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, []);

  // A held button is released when the window loses focus or the panel closes.
  useEffect(() => {
    const release = () => {
      const down = held.current;
      if (!down) return;
      held.current = null;
      propsRef.current.onInput([{ type: 'mouse', action: 'up', x: down.x, y: down.y, button: down.button }]);
    };
    window.addEventListener('blur', release);
    return () => {
      window.removeEventListener('blur', release);
      release();
    };
  }, []);

  const onPointerDown = (event: ReactPointerEvent) => {
    keyboardRef.current?.focus({ preventScroll: true });
    if (!acting) return;
    const point = pagePoint(event.clientX, event.clientY);
    if (!point) return;
    event.preventDefault();
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    const button = pointerButton(event.button);
    held.current = { button, ...point };
    props.onInput([{ type: 'mouse', action: 'down', ...point, button, ...(event.detail > 1 ? { clickCount: event.detail } : {}) }]);
  };

  const onPointerMove = (event: ReactPointerEvent) => {
    if (!acting) return;
    const point = pagePoint(event.clientX, event.clientY);
    if (!point) return;
    if (held.current) held.current = { ...held.current, ...point };
    props.onInput([{ type: 'mouse', action: 'move', ...point }]);
  };

  const onPointerUp = (event: ReactPointerEvent) => {
    lastPointerUp.current = performance.now();
    const point = pagePoint(event.clientX, event.clientY);
    if (props.picking) {
      if (point && props.interactive) props.onPick(point.x, point.y);
      return;
    }
    const down = held.current;
    held.current = null;
    if (!acting || !down) return;
    const at = point ?? { x: down.x, y: down.y };
    props.onInput([{ type: 'mouse', action: 'up', ...at, button: down.button }]);
  };

  const onPointerCancel = () => {
    const down = held.current;
    held.current = null;
    if (down) props.onInput([{ type: 'mouse', action: 'up', x: down.x, y: down.y, button: down.button }]);
  };

  const onClick = (event: React.MouseEvent) => {
    if (performance.now() - lastPointerUp.current < SYNTHETIC_CLICK_MS) return;
    const point = pagePoint(event.clientX, event.clientY);
    if (!point || !props.interactive) return;
    if (props.picking) {
      props.onPick(point.x, point.y);
      return;
    }
    props.onInput([
      { type: 'mouse', action: 'down', ...point, button: 'left' },
      { type: 'mouse', action: 'up', ...point, button: 'left' },
    ]);
  };

  const onKey = (action: 'down' | 'up') => (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!props.interactive || props.picking) return;
    const decision = decideKey({ ...event, isComposing: composing.current || event.nativeEvent.isComposing }, action);
    if (decision.kind === 'pass' || decision.kind === 'paste') return;
    event.preventDefault();
    if (decision.kind === 'send') props.onInput(decision.events);
  };

  const displayed: Size = props.fillsPanel
    ? { width: stage.width, height: stage.height }
    : { width: props.viewport.width * props.scale, height: props.viewport.height * props.scale };
  const box = props.highlight ? pageBoxToDisplay(props.highlight, displayed, props.viewport) : null;

  return (
    <div ref={stageRef} className="tavro-browser-stage" data-testid="browser-stage" onPointerEnter={props.onPointerEnter}>
      {props.frame ? (
        <div
          className={`tavro-browser-frame${props.interactive ? '' : ' is-stale'}${props.picking ? ' is-picking' : ''}`}
          style={{ width: displayed.width, height: displayed.height }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerCancel}
          onClick={onClick}
          onContextMenu={(event) => event.preventDefault()}
        >
          <img
            ref={imageRef}
            src={props.frame.src}
            alt={props.alt}
            draggable={false}
            data-testid="browser-frame"
            data-frame-id={String(props.frame.frameId)}
            width={displayed.width}
            height={displayed.height}
          />
          {box && <div className="tavro-browser-highlight" data-testid="browser-highlight" style={{ left: box.x, top: box.y, width: box.width, height: box.height }} />}
          <textarea
            ref={keyboardRef}
            className="tavro-browser-keyboard"
            aria-label={props.keyboardLabel}
            data-testid="browser-keyboard"
            autoComplete="off"
            spellCheck={false}
            onKeyDown={onKey('down')}
            onKeyUp={onKey('up')}
            onCompositionStart={() => {
              composing.current = true;
            }}
            onCompositionEnd={(event) => {
              composing.current = false;
              const text = insertText(event.data);
              if (text && props.interactive) props.onInput([text]);
              event.currentTarget.value = '';
            }}
            onPaste={(event) => {
              event.preventDefault();
              const text = insertText(event.clipboardData.getData('text/plain'));
              if (text && props.interactive && !props.picking) props.onInput([text]);
            }}
            onChange={(event) => {
              if (!composing.current) event.currentTarget.value = '';
            }}
          />
        </div>
      ) : (
        <p className="tavro-browser-waiting" data-testid="browser-waiting">
          {props.waitingText}
        </p>
      )}
    </div>
  );
}
