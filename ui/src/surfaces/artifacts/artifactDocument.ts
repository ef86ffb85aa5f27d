// The self-contained HTML document served for an artifact: a strict security policy (no network,
// no forms, no plug-ins), the page's theme as CSS variables, the channel id and the bridge script,
// around the artifact's own markup.
import { BRIDGE_SCRIPT } from './bridgeScript';
import { ALLOWED_FRAME_PREFIXES, type ArtifactDescriptor } from './fence';
import type { FrameMode } from './frameModel';

export type ThemeMode = 'dark' | 'light';

/** Typography copied from the transcript, so an inline artifact reads like the text around it. */
export interface InlineTypography {
  fontSize: string;
  lineHeight: string;
  letterSpacing: string;
  fontSmoothing: string;
}

const THEME: Record<ThemeMode, Record<string, string>> = {
  dark: {
    theme: 'dark',
    bg: 'transparent',
    surface: 'rgba(255, 255, 255, 0.05)',
    text: '#f3f4f6',
    muted: '#9aa6bd',
    accent: '#6ea8fe',
    border: 'rgba(255, 255, 255, 0.12)',
    radius: '0.75rem',
    font: 'ui-sans-serif, system-ui, sans-serif',
  },
  light: {
    theme: 'light',
    bg: 'transparent',
    surface: 'rgba(0, 0, 0, 0.03)',
    text: '#111827',
    muted: '#6b7280',
    accent: '#2563eb',
    border: 'rgba(17, 24, 39, 0.12)',
    radius: '0.75rem',
    font: 'ui-sans-serif, system-ui, sans-serif',
  },
};

export const THEME_VARIABLE_NAMES = ['theme', 'bg', 'surface', 'text', 'muted', 'accent', 'border', 'radius', 'font', 'font-size', 'line-height', 'letter-spacing', 'font-smoothing'];

export function themeVariables(mode: ThemeMode, overrides: Partial<Record<string, string>> = {}, typography?: InlineTypography): Record<string, string> {
  const vars: Record<string, string> = { ...THEME[mode] };
  for (const [k, v] of Object.entries(overrides)) if (v && k !== 'theme') vars[k] = v;
  if (typography) {
    vars['font-size'] = typography.fontSize;
    vars['line-height'] = typography.lineHeight;
    vars['letter-spacing'] = typography.letterSpacing;
    vars['font-smoothing'] = typography.fontSmoothing;
  }
  return vars;
}

/** "line height ÷ font size" with 3 decimals, from computed pixel values ("normal" stays). */
export function relativeLineHeight(lineHeight: string, fontSize: string): string {
  const lh = parseFloat(lineHeight);
  const fs = parseFloat(fontSize);
  if (!Number.isFinite(lh) || !Number.isFinite(fs) || fs <= 0) return 'normal';
  return (lh / fs).toFixed(3);
}

function themeStyle(mode: ThemeMode, vars: Record<string, string>): string {
  const decls = Object.entries(vars)
    .map(([k, v]) => `--tavro-artifact-${k}: ${v.replace(/[;{}]/g, '')};`)
    .join(' ');
  return `:root { color-scheme: ${mode}; ${decls} }`;
}

export type FramePolicy = 'none' | 'allowed' | 'permissive';

function frameDirective(policy: FramePolicy): string {
  if (policy === 'permissive') return 'frame-src http: https:';
  if (policy === 'none') return "frame-src 'none'";
  const origins = [...new Set(ALLOWED_FRAME_PREFIXES.map((p) => new URL(p).origin))];
  return origins.length ? `frame-src ${origins.join(' ')}` : "frame-src 'none'";
}

export function contentSecurityPolicy(frames: FramePolicy = 'allowed'): string {
  return [
    "default-src 'none'",
    "base-uri 'none'",
    "script-src 'unsafe-inline'",
    "style-src 'unsafe-inline'",
    'img-src data: blob:',
    'font-src data:',
    'media-src data: blob:',
    "connect-src 'none'",
    frameDirective(frames),
    "object-src 'none'",
    "form-action 'none'",
  ].join('; ');
}

const escapeAttr = (s: string) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

const THEME_GUARD = `html, body { margin: 0; background: var(--tavro-artifact-bg); color: var(--tavro-artifact-text); font-family: var(--tavro-artifact-font); }
.tavro-artifact-surface { background: var(--tavro-artifact-surface) !important; }
body { padding: 0; overflow-wrap: anywhere; }
.tavro-artifact-root { display: flow-root; }`;
const FRAME_MODE_POLICY = `html[data-frame-mode="canvas"], html[data-frame-mode="canvas"] body { height: 100%; }
html[data-frame-mode="canvas"] .tavro-artifact-root > svg:only-child, html[data-frame-mode="canvas"] body > svg:only-child { display: block; width: 100%; height: 100%; }
html[data-frame-mode="inline-flow"] body { overflow: hidden; }`;
const MOTION_POLICY = `@media (prefers-reduced-motion: reduce) { *, *::before, *::after { animation-duration: 0.01ms !important; animation-iteration-count: 1 !important; transition-duration: 0.01ms !important; scroll-behavior: auto !important; } }`;

export interface DocumentOptions {
  theme: ThemeMode;
  frameMode: FrameMode;
  themeOverrides?: Partial<Record<string, string>>;
  typography?: InlineTypography;
  frames?: FramePolicy;
  /** A streamed document: the source is reduced to its styles and body; scripts come at the end. */
  streaming?: boolean;
}

function headPrefix(channelId: string, options: DocumentOptions): string {
  const vars = themeVariables(options.theme, options.themeOverrides, options.frameMode === 'canvas' ? undefined : options.typography);
  return (
    '<meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    `<meta http-equiv="Content-Security-Policy" content="${escapeAttr(contentSecurityPolicy(options.frames))}">` +
    `<meta name="tavro-artifact-channel" content="${escapeAttr(channelId)}">` +
    `<style data-tavro-artifact-theme>${themeStyle(options.theme, vars)}</style>` +
    `<script data-tavro-artifact-bridge-bootstrap>${BRIDGE_SCRIPT}</script>`
  );
}

function headSuffix(): string {
  return `<style data-tavro-artifact-guard>${THEME_GUARD}</style><style data-tavro-artifact-frame-mode>${FRAME_MODE_POLICY}</style><style data-tavro-artifact-motion>${MOTION_POLICY}</style>`;
}

/** A whole document cut to what can stream: its style elements followed by its body's content. */
export function streamableBody(source: string): string {
  const styles = source.match(/<style\b[\s\S]*?<\/style\s*>/gi) ?? [];
  const body = /<body\b[^>]*>([\s\S]*?)(?:<\/body\s*>|$)/i.exec(source);
  const content = body ? (body[1] as string) : source.replace(/<!doctype[^>]*>|<\/?(?:html|head|body)\b[^>]*>|<head\b[\s\S]*?<\/head\s*>/gi, '');
  return styles.join('') + content.replace(/<style\b[\s\S]*?<\/style\s*>/gi, '');
}

/** The complete HTML document for an artifact source. */
export function buildArtifactDocument(descriptor: Pick<ArtifactDescriptor, 'id' | 'documentKind' | 'source'>, source: string, options: DocumentOptions): string {
  const prefix = headPrefix(descriptor.id, options);
  const suffix = headSuffix();
  const mode = escapeAttr(options.frameMode);
  if (descriptor.documentKind === 'fragment' || options.streaming) {
    const body = options.streaming && descriptor.documentKind === 'document' ? streamableBody(source) : source;
    const streamMark = options.streaming ? ' data-tavro-artifact-stream' : '';
    return `<!doctype html><html lang="en" data-frame-mode="${mode}"${streamMark}><head>${prefix}${suffix}</head><body><div class="tavro-artifact-root">${body}</div></body></html>`;
  }
  let doc = source;
  if (/<html\b/i.test(doc)) {
    doc = doc.replace(/<html\b([^>]*)>/i, (_m, attrs: string) => `<html${attrs.replace(/\sdata-frame-mode\s*=\s*("[^"]*"|'[^']*'|[^\s>]+)/i, '')} data-frame-mode="${mode}">`);
  } else {
    doc = doc.replace(/^(\s*(?:<!--[\s\S]*?-->\s*)*<!doctype[^>]*>)?/i, (m) => `${m}<html data-frame-mode="${mode}">`) + '</html>';
  }
  if (!/<head\b/i.test(doc)) doc = doc.replace(/<html\b[^>]*>/i, (m) => `${m}<head></head>`);
  if (!/<body\b/i.test(doc)) {
    doc = doc.replace(/<\/head\s*>/i, '</head><body>');
    doc = /<\/html\s*>/i.test(doc) ? doc.replace(/<\/html\s*>(?![\s\S]*<\/html)/i, '</body></html>') : `${doc}</body>`;
  }
  doc = doc.replace(/<head\b[^>]*>/i, (m) => `${m}${prefix}`);
  doc = doc.replace(/<\/head\s*>/i, `${suffix}</head>`);
  return doc;
}
