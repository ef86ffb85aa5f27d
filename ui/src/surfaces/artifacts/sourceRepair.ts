// Repairs an artifact's source before it is rendered: fixed light backgrounds (which glare on the
// dark theme and hide light text) become the theme's surface, and theme variables the model made
// up are mapped to the nearest one the theme defines.
import { THEME_VARIABLE_NAMES } from './artifactDocument';

const NAMED_LIGHT = new Set(['white', 'snow', 'ivory', 'ghostwhite', 'whitesmoke', 'aliceblue', 'azure', 'mintcream', 'floralwhite', 'seashell', 'linen', 'honeydew', 'lavenderblush', 'oldlace', 'beige', 'lightyellow', 'lightgray', 'lightgrey', 'gainsboro']);

/** Relative luminance of a CSS colour (0–1), or null for what is no plain colour. */
export function colourLuminance(value: string): number | null {
  const v = value.trim().toLowerCase();
  let rgb: number[] | null = null;
  const hex = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(v);
  if (hex) {
    const h = hex[1]!;
    const full = h.length <= 4 ? [...h.slice(0, 3)].map((c) => c + c).join('') : h.slice(0, 6);
    rgb = [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16));
  } else {
    const fn = /^rgba?\(\s*(\d+(?:\.\d+)?)[\s,]+(\d+(?:\.\d+)?)[\s,]+(\d+(?:\.\d+)?)\s*(?:[,/]\s*([\d.]+%?)\s*)?\)$/.exec(v);
    if (fn) {
      const alpha = fn[4] === undefined ? 1 : fn[4].endsWith('%') ? Number(fn[4].slice(0, -1)) / 100 : Number(fn[4]);
      // A faint wash over the page is no fixed background.
      if (alpha < 0.5) return null;
      rgb = [fn[1], fn[2], fn[3]].map(Number);
    } else if (NAMED_LIGHT.has(v)) return 0.95;
  }
  if (!rgb) return null;
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(rgb[0]!) + 0.7152 * lin(rgb[1]!) + 0.0722 * lin(rgb[2]!);
}

const LIGHT = 0.8;
const COLOUR_TOKEN = /#[0-9a-f]{3,8}\b|rgba?\([^)]*\)|\b[a-z]+\b/gi;

/** A background value that is a light colour, or a gradient whose every colour is light. */
export function isLightBackground(value: string): boolean {
  const v = value.trim().replace(/\s*!important$/i, '');
  if (/^(?:linear|radial|conic)-gradient\(/i.test(v)) {
    const colours = (v.match(COLOUR_TOKEN) ?? []).map(colourLuminance).filter((l): l is number => l !== null);
    return colours.length > 0 && colours.every((l) => l >= LIGHT);
  }
  // A shorthand may carry more than the colour ("#fff no-repeat"); its first word decides.
  const first = /^(#[0-9a-f]{3,8}|rgba?\([^)]*\)|[a-z]+)(?:\s|$)/i.exec(v)?.[1];
  const luminance = first ? colourLuminance(first) : null;
  return luminance !== null && luminance >= LIGHT;
}

const SURFACE = 'var(--tavro-artifact-surface)';
/** Declarations of backgrounds and of the source's own surface-like variables. */
const BACKGROUND_DECL = /((?:^|[;{\s"'])(?:background|background-color|--[\w-]*(?:bg|background|surface|card|panel|paper)[\w-]*)\s*:\s*)([^;}"']+)/gi;
const LIGHT_UTILITIES = /\b(?:bg-white|bg-(?:gray|slate|zinc|neutral|stone)-(?:50|100)|bg-light)\b/g;

const SYNONYMS: Record<string, string> = {
  background: 'bg',
  'background-color': 'bg',
  foreground: 'text',
  fg: 'text',
  color: 'text',
  'text-color': 'text',
  primary: 'accent',
  link: 'accent',
  highlight: 'accent',
  secondary: 'muted',
  subtle: 'muted',
  line: 'border',
  divider: 'border',
  card: 'surface',
  panel: 'surface',
  'surface-color': 'surface',
  'font-family': 'font',
  rounded: 'radius',
  'border-radius': 'radius',
};

function editDistance(a: string, b: string): number {
  const row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    let previous = row[0]!;
    row[0] = i;
    for (let j = 1; j <= b.length; j++) {
      const current = row[j]!;
      row[j] = Math.min(row[j]! + 1, row[j - 1]! + 1, previous + (a[i - 1] === b[j - 1] ? 0 : 1));
      previous = current;
    }
  }
  return row[b.length]!;
}

/** The defined theme variable a made-up name stands for. */
export function nearestThemeVariable(name: string): string {
  const n = name.toLowerCase();
  if (THEME_VARIABLE_NAMES.includes(n)) return n;
  const synonym = SYNONYMS[n];
  if (synonym) return synonym;
  const containing = THEME_VARIABLE_NAMES.find((defined) => n.includes(defined));
  if (containing) return containing;
  let best = THEME_VARIABLE_NAMES[0]!;
  let distance = Infinity;
  for (const defined of THEME_VARIABLE_NAMES) {
    const d = editDistance(n, defined);
    if (d < distance) {
      best = defined;
      distance = d;
    }
  }
  return best;
}

export function repairArtifactSource(source: string): string {
  return source
    .replace(BACKGROUND_DECL, (whole, head: string, value: string) => (isLightBackground(value) ? `${head}${SURFACE}` : whole))
    .replace(/(class\s*=\s*["'][^"']*["'])/gi, (attr: string) => attr.replace(LIGHT_UTILITIES, 'tavro-artifact-surface'))
    .replace(/var\(\s*--tavro-artifact-([\w-]+)/g, (whole, name: string) => {
      const mapped = nearestThemeVariable(name);
      return mapped === name ? whole : `var(--tavro-artifact-${mapped}`;
    });
}
