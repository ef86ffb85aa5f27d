// The pet drawn from its sprite sheet: the row of the current state, frame after frame at the
// pet's speed, cropped to the visible part of a cell and scaled without smoothing.
import { useEffect, useRef, useState } from 'react';
import { cropBox, displayScale, framesInRow, rowFor, type SheetGeometry } from './sprite';

export interface SpriteProps {
  url: string | null;
  sheet: SheetGeometry;
  state: string;
  fps: number;
  stateRows: Record<string, unknown> | undefined;
  /** False draws one frame and stops the loop (an idle pet nobody looks at). */
  animate: boolean;
  onSize(size: { width: number; height: number }): void;
}

interface Loaded {
  image: HTMLImageElement;
  crop: { x: number; y: number; width: number; height: number };
}

const cache = new Map<string, Promise<HTMLImageElement>>();

function loadImage(url: string): Promise<HTMLImageElement> {
  let pending = cache.get(url);
  if (!pending) {
    pending = new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error(`sprite sheet failed to load: ${url}`));
      image.src = url;
    });
    cache.set(url, pending);
    pending.catch(() => cache.delete(url));
  }
  return pending;
}

/** The box that holds every visible pixel of the first cells (up to 2 rows × 8 columns). */
function measureCrop(image: HTMLImageElement, sheet: SheetGeometry): Loaded['crop'] {
  const whole = { x: 0, y: 0, width: sheet.cellWidth, height: sheet.cellHeight };
  try {
    const canvas = document.createElement('canvas');
    canvas.width = sheet.cellWidth;
    canvas.height = sheet.cellHeight;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    if (!g) return whole;
    for (let row = 0; row < Math.min(2, sheet.rows); row++) {
      for (let col = 0; col < Math.min(8, sheet.cols); col++) {
        g.drawImage(image, col * sheet.cellWidth, row * sheet.cellHeight, sheet.cellWidth, sheet.cellHeight, 0, 0, sheet.cellWidth, sheet.cellHeight);
      }
    }
    const data = g.getImageData(0, 0, sheet.cellWidth, sheet.cellHeight).data;
    return cropBox((x, y) => data[(y * sheet.cellWidth + x) * 4 + 3]!, sheet.cellWidth, sheet.cellHeight);
  } catch {
    return whole;
  }
}

export function PetSprite({ url, sheet, state, fps, stateRows, animate, onSize }: SpriteProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [loaded, setLoaded] = useState<{ url: string; value: Loaded } | null>(null);
  const scale = displayScale(sheet.cellHeight);
  const crop = loaded?.url === url ? loaded.value.crop : { x: 0, y: 0, width: sheet.cellWidth, height: sheet.cellHeight };
  const width = Math.round(crop.width * scale);
  const height = Math.round(crop.height * scale);

  useEffect(() => {
    if (!url) return;
    let live = true;
    loadImage(url).then(
      (image) => live && setLoaded({ url, value: { image, crop: measureCrop(image, sheet) } }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [url, sheet]);

  useEffect(() => onSize({ width, height }), [width, height, onSize]);

  useEffect(() => {
    const el = canvas.current;
    const value = loaded?.url === url ? loaded.value : null;
    const g = el?.getContext('2d');
    if (!el || !g || !value) return;
    const row = Math.min(rowFor(state, stateRows), sheet.rows - 1);
    const frames = Math.max(1, framesInRow(sheet, row));
    const step = 1000 / (fps > 0 ? fps : 6);
    let frame = 0;
    let handle: ReturnType<typeof setTimeout> | undefined;
    const draw = () => {
      g.imageSmoothingEnabled = false;
      g.clearRect(0, 0, el.width, el.height);
      g.drawImage(
        value.image,
        frame * sheet.cellWidth + value.crop.x,
        row * sheet.cellHeight + value.crop.y,
        value.crop.width,
        value.crop.height,
        0,
        0,
        el.width,
        el.height,
      );
    };
    draw();
    if (!animate) return;
    // One wake-up per sprite frame (6 a second by default), not one per display refresh: a
    // frame-synced loop keeps the overlay's web process and compositor busy at 60 Hz to draw 6.
    const tick = () => {
      frame = (frame + 1) % frames;
      draw();
      handle = setTimeout(tick, step);
    };
    handle = setTimeout(tick, step);
    return () => clearTimeout(handle);
  }, [loaded, url, state, stateRows, sheet, fps, animate]);

  return <canvas ref={canvas} className="tavro-pet-sprite" data-testid="pet-sprite" data-state={state} width={width} height={height} style={{ width, height, imageRendering: 'pixelated' }} />;
}
