// Themes: the built-in Inkstone faces, themes built from the user's colours, and the CSS
// variables written on the root element.
import type { StoredThemeColors } from './preferences';

export type Mode = 'light' | 'dark';

export interface Deck {
  void: string;
  surface1: string;
  surface2: string;
  surface3: string;
  surface4: string;
  text1: string;
  text2: string;
  text3: string;
  text4: string;
  line1: string;
  line2: string;
  line3: string;
  iris: string;
  irisLift: string;
  irisPress: string;
  onIris: string;
  ember: string;
  mint: string;
  amber: string;
  coral: string;
  sky: string;
}

export interface ThemeTokens {
  bg: string;
  panel: string;
  panel2: string;
  border: string;
  text: string;
  muted: string;
  accent: string;
  accent2: string;
  danger: string;
  ok: string;
  radius: string;
  font: string;
}

export interface ThemeRecord {
  id: string;
  name: string;
  version: string;
  description: string;
  mode: Mode;
  tokens: ThemeTokens;
  deck?: Deck;
  visualStyle?: string;
  artifact: { background: string; text: string; accent: string };
}

export const PAPER: Deck = {
  void: '#e6e1d7', surface1: '#f0ece4', surface2: '#f8f6f0', surface3: '#fffdf8', surface4: '#ffffff',
  text1: '#1d1b17', text2: '#5a554d', text3: '#726b61', text4: '#8f887d',
  line1: 'rgba(29, 27, 23, 0.06)', line2: 'rgba(29, 27, 23, 0.11)', line3: 'rgba(29, 27, 23, 0.2)',
  iris: '#b03a24', irisLift: '#d4553d', irisPress: '#a53420', onIris: '#fff7f0',
  ember: '#b8801f', mint: '#3d7c5e', amber: '#94611a', coral: '#9c2e3d', sky: '#3a7797',
};

export const INK: Deck = {
  void: '#0b0a09', surface1: '#141210', surface2: '#191714', surface3: '#201d19', surface4: '#2a2621',
  text1: '#ebe5da', text2: '#a59d92', text3: '#8b8378', text4: '#6a6259',
  line1: 'rgba(235, 229, 218, 0.06)', line2: 'rgba(235, 229, 218, 0.1)', line3: 'rgba(235, 229, 218, 0.17)',
  iris: '#e25a3d', irisLift: '#f07054', irisPress: '#c94a2f', onIris: '#1c0b07',
  ember: '#e7b352', mint: '#5fad85', amber: '#c88f3c', coral: '#d95f6e', sky: '#6ba4c3',
};

export const PAPER_ID = 'tavro-inkstone-paper';
export const INK_ID = 'tavro-inkstone-ink';
export const FAMILY_ID = 'tavro-inkstone';
export const LIGHT_APPEARANCE_ID = 'tavro-light-appearance';
export const DARK_APPEARANCE_ID = 'tavro-dark-appearance';
const LEGACY_INK = ['tavro-dark', 'tavro-obsidian', 'tavro-ink-wash'];
const LEGACY_PAPER = ['tavro-light', 'tavro-bone', 'tavro-orange-white'];

/** Resolves a theme id to a built-in face id, or returns it unchanged for a host theme. */
export function resolveThemeId(id: string, mode: Mode): string {
  if (id === FAMILY_ID || id === LIGHT_APPEARANCE_ID || id === DARK_APPEARANCE_ID) return mode === 'light' ? PAPER_ID : INK_ID;
  if (LEGACY_INK.includes(id)) return INK_ID;
  if (LEGACY_PAPER.includes(id)) return PAPER_ID;
  return id;
}

export function isBuiltInThemeId(id: string): boolean {
  return [PAPER_ID, INK_ID, FAMILY_ID, LIGHT_APPEARANCE_ID, DARK_APPEARANCE_ID, ...LEGACY_INK, ...LEGACY_PAPER].includes(id);
}

// Colours.
type Rgba = [number, number, number, number];

export function parseColor(c: string): Rgba | null {
  const s = c.trim().toLowerCase();
  let m = /^#([0-9a-f]{3})$/.exec(s);
  if (m) {
    const h = m[1] as string;
    return [parseInt(h[0]! + h[0], 16), parseInt(h[1]! + h[1], 16), parseInt(h[2]! + h[2], 16), 1];
  }
  m = /^#([0-9a-f]{6})$/.exec(s);
  if (m) {
    const h = m[1] as string;
    return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16), 1];
  }
  m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(s);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
  return null;
}

const hex2 = (n: number) => Math.min(255, Math.max(0, Math.round(n))).toString(16).padStart(2, '0');

/** Channel-wise interpolation, written as #rrggbb; an unreadable colour leaves `a` unchanged. */
export function mix(a: string, b: string, t: number): string {
  const ca = parseColor(a);
  const cb = parseColor(b);
  if (!ca || !cb) return a;
  return `#${hex2(ca[0] + (cb[0] - ca[0]) * t)}${hex2(ca[1] + (cb[1] - ca[1]) * t)}${hex2(ca[2] + (cb[2] - ca[2]) * t)}`;
}

export function relativeLuminance(c: string): number {
  const rgb = parseColor(c);
  if (!rgb) return 0;
  const lin = (v: number) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
}

export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** `c` if it reaches the target against `ref`; else the least mix toward `toward` that does. */
export function contrast(c: string, ref: string, target: number, toward: string): string {
  if (contrastRatio(c, ref) >= target) return c;
  if (contrastRatio(toward, ref) < target) return toward;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 12; i += 1) {
    const mid = (lo + hi) / 2;
    if (contrastRatio(mix(c, toward, mid), ref) >= target) hi = mid;
    else lo = mid;
  }
  return mix(c, toward, hi);
}

export function withAlpha(c: string, alpha: number): string {
  const rgb = parseColor(c);
  if (!rgb) return c;
  return `rgba(${rgb[0]}, ${rgb[1]}, ${rgb[2]}, ${alpha})`;
}

function tokensOf(deck: Deck): ThemeTokens {
  return {
    bg: deck.void,
    panel: deck.surface1,
    panel2: deck.surface3,
    border: deck.line2,
    text: deck.text1,
    muted: deck.text2,
    accent: deck.iris,
    accent2: deck.irisLift,
    danger: deck.coral,
    ok: deck.mint,
    radius: '10px',
    font: 'var(--font-sans)',
  };
}

export function builtInTheme(mode: Mode): ThemeRecord {
  const deck = mode === 'light' ? PAPER : INK;
  return {
    id: mode === 'light' ? PAPER_ID : INK_ID,
    name: mode === 'light' ? 'Inkstone · 纸' : 'Inkstone · 墨',
    version: '1',
    description: 'Inkstone',
    mode,
    tokens: tokensOf(deck),
    deck,
    visualStyle: 'paper',
    artifact: { background: deck.surface2, text: deck.text1, accent: deck.iris },
  };
}

export function defaultColors(mode: Mode): StoredThemeColors {
  const deck = mode === 'light' ? PAPER : INK;
  return { preset: 'default', background: deck.void.toUpperCase(), foreground: deck.text1.toUpperCase(), accent: deck.iris.toUpperCase() };
}

// Colours stored by earlier versions as their defaults; they read as today's defaults.
const OLDER_DEFAULTS: Record<Mode, [string, string, string][]> = {
  light: [
    ['#EEEEEE', '#101010', '#007ACC'],
    ['#E6E1D7', '#1D1B17', '#C6412A'],
  ],
  dark: [['#101010', '#CCCCCC', '#007ACC']],
};

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The theme for a mode and the user's stored colours: the built-in face, or a custom one. */
export function themeFor(mode: Mode, stored: StoredThemeColors | null): ThemeRecord {
  const face = builtInTheme(mode);
  if (!stored) return face;
  const d = defaultColors(mode);
  const isDefault = (s: StoredThemeColors) =>
    (same(s.background, d.background) && same(s.foreground, d.foreground) && same(s.accent, d.accent)) ||
    OLDER_DEFAULTS[mode].some(([bg, fg, ac]) => same(s.background, bg) && same(s.foreground, fg) && same(s.accent, ac));
  if (isDefault(stored)) return face;
  const bg = stored.background.toLowerCase();
  const text = stored.foreground.toLowerCase();
  const accent = stored.accent.toLowerCase();
  return {
    id: mode === 'light' ? LIGHT_APPEARANCE_ID : DARK_APPEARANCE_ID,
    name: mode === 'light' ? 'Custom Light' : 'Custom Dark',
    version: '1',
    description: `Deck ${mode} with user-selected background, foreground, and accent`,
    mode,
    tokens: { ...face.tokens, bg, text, accent, accent2: accent },
    visualStyle: face.visualStyle,
    artifact: { background: bg, text, accent },
  };
}

/** The full palette of a theme: its own deck, or one derived from its tokens. */
export function deckOf(theme: ThemeRecord): Deck {
  if (theme.deck) return theme.deck;
  const t = theme.tokens;
  const light = theme.mode === 'light';
  const surface4 = light ? '#ffffff' : mix(t.panel2, '#ffffff', 0.04);
  const R = light ? t.panel : surface4;
  const text2 = contrast(t.muted, R, 4.5, t.text);
  const line = light ? '#141420' : '#ffffff';
  const alphas = light ? [0.06, 0.1, 0.17] : [0.055, 0.09, 0.15];
  return {
    void: t.bg,
    surface1: t.panel,
    surface2: mix(t.panel, t.panel2, 0.5),
    surface3: t.panel2,
    surface4,
    text1: t.text,
    text2,
    text3: contrast(mix(text2, t.bg, 0.42), R, 4.5, t.text),
    text4: contrast(mix(text2, t.bg, 0.66), R, 3, t.text),
    line1: withAlpha(line, alphas[0] as number),
    line2: withAlpha(line, alphas[1] as number),
    line3: withAlpha(line, alphas[2] as number),
    iris: t.accent,
    irisLift: t.accent2,
    irisPress: mix(t.accent, '#000000', 0.16),
    onIris: relativeLuminance(t.accent) > 0.3 ? '#141414' : '#ffffff',
    ember: light ? '#dd6318' : '#ff8a4c',
    mint: contrast(t.ok, R, 3, t.text),
    amber: light ? '#956408' : '#f5b544',
    coral: contrast(t.danger, R, 3, t.text),
    sky: light ? '#1a8fd0' : '#4cc2ff',
  };
}

/** Every variable the style sheet reads, for one theme. */
export function themeVariables(theme: ThemeRecord): Record<string, string> {
  const d = deckOf(theme);
  const light = theme.mode === 'light';
  const shadow = light ? 'rgba(74, 52, 28,' : 'rgba(0, 0, 0,';
  const ring = `inset 0 1px 0 ${light ? 'rgba(255,255,255,0.7)' : 'rgba(255,255,255,0.04)'}, 0 0 0 1px ${d.line2}`;
  const v: Record<string, string> = {
    '--void': d.void,
    '--surface-1': d.surface1,
    '--surface-2': d.surface2,
    '--surface-3': d.surface3,
    '--surface-4': d.surface4,
    '--text-1': d.text1,
    '--text-2': d.text2,
    '--text-3': d.text3,
    '--text-4': d.text4,
    '--line-1': d.line1,
    '--line-2': d.line2,
    '--line-3': d.line3,
    '--iris': d.iris,
    '--iris-lift': d.irisLift,
    '--iris-press': d.irisPress,
    '--on-iris': d.onIris,
    '--ember': d.ember,
    '--mint': d.mint,
    '--amber': d.amber,
    '--coral': d.coral,
    '--sky': d.sky,
    '--iris-fill': `linear-gradient(180deg, ${d.irisLift}, ${d.iris})`,
    '--iris-wash': withAlpha(d.iris, light ? 0.09 : 0.14),
    '--iris-glow': withAlpha(d.iris, light ? 0.22 : 0.34),
    '--ember-wash': withAlpha(d.ember, light ? 0.1 : 0.13),
    '--hover': withAlpha(light ? '#141420' : '#ffffff', light ? 0.04 : 0.045),
    '--active': withAlpha(light ? '#141420' : '#ffffff', light ? 0.07 : 0.075),
    '--elev-1': ring,
    '--elev-2': `${ring}, 0 2px 6px ${shadow} ${light ? 0.08 : 0.35})`,
    '--elev-3': `${ring}, 0 8px 24px ${shadow} ${light ? 0.12 : 0.45})`,
    '--elev-4': `${ring}, 0 18px 48px ${shadow} ${light ? 0.16 : 0.55})`,
    '--add-bg': withAlpha(d.mint, light ? 0.12 : 0.16),
    '--add-text': d.mint,
    '--del-bg': withAlpha(d.coral, light ? 0.12 : 0.16),
    '--del-text': d.coral,
    '--radius-sm': '7px',
    '--radius-control': '7px',
    '--radius-surface': '10px',
    '--radius-overlay': '18px',
    '--control-sm': '28px',
    '--control-md': '32px',
    '--control-lg': '38px',
    '--duration-fast': '90ms',
    '--duration-base': '150ms',
    '--ease-out': 'cubic-bezier(0.16, 1, 0.3, 1)',
    '--border-interactive': withAlpha(d.iris, 0.6),
    '--state-running': d.ember,
  };
  [4, 8, 12, 16, 20, 24, 32, 40].forEach((px, i) => (v[`--space-${i + 1}`] = `${px}px`));
  const alias = (value: string, ...names: string[]) => names.forEach((n) => (v[n] = value));
  alias(d.surface2, '--bg', '--canvas', '--surface-canvas');
  alias(d.surface3, '--panel', '--surface', '--surface-inset', '--surface-overlay', '--card', '--composer', '--user-bubble', '--control', '--surface-control');
  alias(d.surface4, '--surface-raised', '--surface-control-hover');
  alias(d.surface1, '--rail', '--surface-rail', '--sidebar', '--surface-sidebar');
  alias(d.void, '--sunken', '--term-bg', '--wb-term-bg');
  alias(d.text1, '--text', '--content-primary');
  alias(d.text2, '--muted', '--content-secondary', '--term-text');
  alias(d.text3, '--faint', '--content-muted', '--wb-dim');
  alias(d.text4, '--content-disabled');
  alias(d.line2, '--border', '--line', '--border-default', '--wb-line');
  alias(d.line1, '--line-soft', '--border-subtle');
  alias(d.line3, '--line-strong', '--column-divider');
  alias(d.iris, '--accent', '--focus-ring', '--border-emphasis');
  alias(d.irisLift, '--accent-2', '--violet');
  alias(d.onIris, '--accent-fg', '--content-on-accent', '--ok-fg', '--wb-send-fg');
  alias(d.mint, '--state-success', '--ok');
  alias(d.amber, '--state-warning', '--warn');
  alias(d.coral, '--state-danger', '--danger');
  alias(d.sky, '--state-waiting', '--sage');
  return v;
}

/** Writes a theme onto the root element, with transitions off until the switch has painted. */
export function applyTheme(theme: ThemeRecord, root: HTMLElement = document.documentElement): void {
  root.classList.add('is-theme-switching');
  for (const [name, value] of Object.entries(themeVariables(theme))) root.style.setProperty(name, value);
  root.dataset.themeId = theme.id;
  root.dataset.themeMode = theme.mode;
  root.dataset.themeVisualStyle = theme.visualStyle ?? 'flat';
  root.style.colorScheme = theme.mode;
  const done = () => setTimeout(() => root.classList.remove('is-theme-switching'), 64);
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(done));
  else done();
}

export function systemMode(): Mode {
  try {
    return window.matchMedia('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}
