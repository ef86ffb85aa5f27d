// Frame modes and heights: how tall an artifact frame is and when it changes how it sizes itself.

export type FrameMode = 'inline-flow' | 'inline-viewport' | 'inline-overflow' | 'canvas';
export type HeightStatus = 'loading' | 'streaming' | 'ready' | 'fallback';

export const MIN_HEIGHT = 40;
export const BOOTSTRAP_HEIGHT = 80;
export const RECOVERY_HEIGHT = 360;
export const MAX_HEIGHT = 16384;
export const HEIGHT_TIMEOUT_MS = 5000;
const SVG_MAX_WIDTH = 780;

/** A frame may only leave `inline-flow` (for viewport or overflow); canvas frames never change. */
export function nextFrameMode(current: FrameMode, wanted: FrameMode): FrameMode {
  if (current === wanted) return current;
  if (current === 'inline-flow' && (wanted === 'inline-viewport' || wanted === 'inline-overflow')) return wanted;
  return current;
}

/** A viewport-sized frame: 72 % of the available height within [360, 760] px. */
export function viewportFrameHeight(available: number): number {
  return Math.round(Math.min(760, Math.max(360, available * 0.72)));
}

export interface SizeOutcome {
  height: number;
  mode: FrameMode;
  overflow: boolean;
}

/** Applies a size report: clamped to [40, 16384]; taller content scrolls inside a viewport frame. */
export function applyReportedHeight(mode: FrameMode, reported: number, available: number): SizeOutcome {
  if (reported > MAX_HEIGHT) {
    const next = nextFrameMode(mode, 'inline-overflow');
    return { height: next === 'inline-overflow' ? viewportFrameHeight(available) : MAX_HEIGHT, mode: next, overflow: next === 'inline-overflow' };
  }
  return { height: Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, Math.ceil(reported))), mode, overflow: false };
}

/** The first height of a frame: SVGs estimate theirs from the view box, the rest start at 80 px. */
export function bootstrapHeight(type: 'html' | 'svg', source: string, containerWidth: number): number {
  if (type !== 'svg') return BOOTSTRAP_HEIGHT;
  const box = /viewBox\s*=\s*["']\s*[-\d.]+[\s,]+[-\d.]+[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(source);
  const width = Math.min(SVG_MAX_WIDTH, Math.max(1, containerWidth));
  if (box) {
    const w = Number(box[1]);
    const h = Number(box[2]);
    if (w > 0 && h > 0) return Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, Math.round((h / w) * Math.min(width, w))));
  }
  const height = /<svg[^>]*\sheight\s*=\s*["']?([\d.]+)/i.exec(source);
  if (height) return Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, Math.round(Number(height[1]))));
  return BOOTSTRAP_HEIGHT;
}
