// Recognising local file paths in replies, so they open as files instead of as web links.

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const SYSTEM_ROOTS = /^\/(?:Users|home|tmp|var|opt|etc|usr|mnt|media|Volumes|private|root|srv|data|Applications|Library|workspace|work)(?:\/|$)/;
const DRIVE = /^[A-Za-z]:[\\/]/;

const KNOWN_EXTENSIONS = new Set(
  (
    'md markdown txt rst adoc json jsonc yaml yml toml ini cfg conf xml csv tsv log ' +
    'ts tsx js jsx mjs cjs py rb rs go java kt swift c h cc cpp hpp cs php lua sh bash zsh ps1 sql css scss less vue svelte ' +
    'html htm svg png jpg jpeg gif webp bmp ico tiff pdf zip tar gz tgz bz2 xz 7z rar ' +
    'mp3 mp4 wav ogg webm mov avi mkv flac m4a doc docx xls xlsx ppt pptx odt ods odp rtf ' +
    'exe msi dmg pkg deb rpm appimage apk ipynb lock env'
  ).split(' '),
);

export const DOWNLOADABLE_EXTENSIONS = new Set(
  (
    'zip tar gz tgz bz2 xz 7z rar png jpg jpeg gif webp bmp svg ico tiff pdf html htm ' +
    'mp3 mp4 wav ogg webm mov avi mkv flac m4a doc docx xls xlsx ppt pptx odt ods odp csv rtf ' +
    'exe msi dmg pkg deb rpm appimage apk'
  ).split(' '),
);

export function extensionOf(path: string): string {
  const name = path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function fileNameOf(path: string): string {
  return path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? path;
}

function stripFileScheme(target: string): string {
  return target.replace(/^file:\/\/(?:localhost)?/i, '');
}

function decode(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

/** An absolute local path: drive letter, home-relative, a system root or the .tavro folder. */
export function isAbsoluteLocalPath(path: string): boolean {
  return DRIVE.test(path) || path.startsWith('~/') || SYSTEM_ROOTS.test(path) || /(^|\/)\.tavro(\/|$)/.test(path);
}

export type LocalTarget = { kind: 'absolute'; path: string } | { kind: 'relative'; path: string };

/** Classifies a link target; null for web links, mail, data, fragments and patterns. */
export function localLinkTarget(rawTarget: string): LocalTarget | null {
  const target = rawTarget.trim().replace(/^<|>$/g, '');
  if (!target || target.startsWith('#') || /[*?]/.test(target)) return null;
  if (/^file:/i.test(target)) return { kind: 'absolute', path: decode(stripFileScheme(target)) };
  if (DRIVE.test(target)) return { kind: 'absolute', path: decode(target) };
  if (SCHEME.test(target)) return null;
  if (target.startsWith('~/') || isAbsoluteLocalPath(target)) return { kind: 'absolute', path: decode(target) };
  if (target.startsWith('./') || target.startsWith('../')) return { kind: 'relative', path: target };
  if (target.startsWith('/') && KNOWN_EXTENSIONS.has(extensionOf(target))) return { kind: 'absolute', path: decode(target) };
  if (KNOWN_EXTENSIONS.has(extensionOf(target)) && !target.startsWith('//')) return { kind: 'relative', path: target };
  return null;
}

/** A single local file path with a downloadable extension (shown as a document chip). */
export function isDownloadablePath(text: string): boolean {
  if (text.length > 512 || /[\r\n*?]/.test(text)) return false;
  const path = stripFileScheme(text.trim());
  if (!isAbsoluteLocalPath(path) && !DRIVE.test(path)) return false;
  return DOWNLOADABLE_EXTENSIONS.has(extensionOf(path));
}

const EXT_ALTERNATION = [...DOWNLOADABLE_EXTENSIONS].sort((a, b) => b.length - a.length).join('|');
// Paths inside running text: CJK letters are allowed in names, white space and quotes end a path.
const TEXT_PATH = new RegExp(
  String.raw`(?:file:\/\/)?(?:[A-Za-z]:[\\/]|~\/|\/(?:Users|home|tmp|var|opt|mnt|media|Volumes|private|root|srv|data|work|workspace)\/|\.tavro\/)[^\s<>"'\`*?|]*?\.(?:${EXT_ALTERNATION})(?![A-Za-z0-9])`,
  'gi',
);

export interface PathMatch {
  start: number;
  end: number;
  path: string;
}

/** Local downloadable file paths found in a piece of plain text. */
export function findTextPaths(text: string): PathMatch[] {
  const found: PathMatch[] = [];
  for (const m of text.matchAll(TEXT_PATH)) {
    const raw = m[0];
    const start = m.index ?? 0;
    // A path glued to a word before it ("abc/home/x.pdf") is part of something else.
    if (start > 0 && /[A-Za-z0-9_]/.test(text[start - 1] as string)) continue;
    if (isDownloadablePath(raw)) found.push({ start, end: start + raw.length, path: decode(stripFileScheme(raw)) });
  }
  return found;
}
