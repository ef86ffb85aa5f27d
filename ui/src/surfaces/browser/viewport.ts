// The viewport the mirrored page is laid out at: the user's stored choice, its presets, how the
// frame is scaled into the panel, and whether the encoded image is sharp enough for the display.
import type { Size } from './coordinates';

export type ViewportMode = 'follow' | 'fixed' | 'mobile' | 'custom';
export type DisplayZoom = 'fit' | '100';
export type PresetId = 'responsive' | 'desktop' | 'mobile' | 'tablet' | 'custom';

export interface ViewportPreference {
  mode: ViewportMode;
  width: number;
  height: number;
  displayZoom: DisplayZoom;
}

export const VIEWPORT_STORAGE_KEY = 'tavro.desktop.browserViewport';
export const DEFAULT_VIEWPORT: ViewportPreference = { mode: 'follow', width: 1280, height: 800, displayZoom: 'fit' };
export const CUSTOM_LIMITS = { minWidth: 200, maxWidth: 3840, minHeight: 200, maxHeight: 2400 } as const;

export interface Preset {
  id: PresetId;
  mode: ViewportMode;
  /** Null for the custom preset, whose size the user edits. */
  size: Size | null;
}

export const PRESETS: readonly Preset[] = [
  { id: 'responsive', mode: 'follow', size: { width: 1280, height: 800 } },
  { id: 'desktop', mode: 'fixed', size: { width: 1280, height: 800 } },
  { id: 'mobile', mode: 'mobile', size: { width: 375, height: 812 } },
  { id: 'tablet', mode: 'custom', size: { width: 768, height: 1024 } },
  { id: 'custom', mode: 'custom', size: null },
];

const MODES: readonly ViewportMode[] = ['follow', 'fixed', 'mobile', 'custom'];

function wholeAtLeastOne(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1;
}

/** The stored preference; anything unreadable (bad JSON, unknown mode, bad size) gives the default. */
export function parseViewportPreference(raw: string | null | undefined): ViewportPreference {
  if (!raw) return DEFAULT_VIEWPORT;
  try {
    const value = JSON.parse(raw) as Record<string, unknown>;
    if (!value || typeof value !== 'object') return DEFAULT_VIEWPORT;
    const { mode, width, height, displayZoom } = value;
    if (!MODES.includes(mode as ViewportMode) || !wholeAtLeastOne(width) || !wholeAtLeastOne(height)) return DEFAULT_VIEWPORT;
    if (displayZoom !== 'fit' && displayZoom !== '100') return DEFAULT_VIEWPORT;
    return { mode: mode as ViewportMode, width, height, displayZoom };
  } catch {
    return DEFAULT_VIEWPORT;
  }
}

/** Which preset a preference shows as; a custom size equal to the tablet's shows as tablet. */
export function presetOf(preference: ViewportPreference): PresetId {
  switch (preference.mode) {
    case 'follow':
      return 'responsive';
    case 'fixed':
      return 'desktop';
    case 'mobile':
      return 'mobile';
    case 'custom':
      return preference.width === 768 && preference.height === 1024 ? 'tablet' : 'custom';
  }
}

/** The preference a preset gives; the custom preset keeps the current size unless one is given. */
export function preferenceForPreset(id: PresetId, current: ViewportPreference, customSize?: Size): ViewportPreference {
  const preset = PRESETS.find((entry) => entry.id === id) ?? PRESETS[0]!;
  const size = preset.size ?? customSize ?? { width: current.width, height: current.height };
  return { mode: preset.mode, width: size.width, height: size.height, displayZoom: current.displayZoom };
}

/** A custom size typed by the user, or null when outside the allowed range or not a whole number. */
export function checkCustomSize(width: number, height: number): Size | null {
  if (!Number.isInteger(width) || !Number.isInteger(height)) return null;
  if (width < CUSTOM_LIMITS.minWidth || width > CUSTOM_LIMITS.maxWidth) return null;
  if (height < CUSTOM_LIMITS.minHeight || height > CUSTOM_LIMITS.maxHeight) return null;
  return { width, height };
}

/** The size a follow resize sends for the frame container: rounded, at least 1 × 1. */
export function followSize(container: Size): Size {
  return { width: Math.max(1, Math.round(container.width)), height: Math.max(1, Math.round(container.height)) };
}

/**
 * The scale the frame is drawn at: 1 for an accepted follow size (it fills the panel) and for
 * 100 %; otherwise min(1, panel ÷ viewport) in each direction.
 */
export function displayScale(panel: Size, viewport: Size, zoom: DisplayZoom, fillsPanel: boolean): number {
  if (fillsPanel || zoom === '100') return 1;
  if (!(viewport.width > 0 && viewport.height > 0)) return 1;
  return Math.min(1, panel.width / viewport.width, panel.height / viewport.height);
}

export interface Density {
  widthRatio: number;
  heightRatio: number;
  required: Size;
  low: boolean;
}

/** Whether the encoded image has enough pixels for its displayed size at this pixel ratio. */
export function frameDensity(displayed: Size, devicePixelRatio: number, encoded: Size): Density | null {
  const required = { width: Math.round(displayed.width * devicePixelRatio), height: Math.round(displayed.height * devicePixelRatio) };
  if (!(required.width > 0 && required.height > 0 && encoded.width > 0 && encoded.height > 0)) return null;
  const widthRatio = encoded.width / required.width;
  const heightRatio = encoded.height / required.height;
  return { widthRatio, heightRatio, required, low: widthRatio < 0.9 || heightRatio < 0.9 };
}
