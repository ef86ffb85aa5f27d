// How the page itself decides where a path's content lives when the host offers no resolver:
// session media, a project file, a skill document, trusted configuration text or a local file.

export type PathRoute =
  | { kind: 'media'; assetId: string }
  | { kind: 'media-file'; absolutePath: string }
  | { kind: 'project-file'; relativePath: string }
  | { kind: 'skill'; skillId: string; absolutePath: string }
  | { kind: 'trusted-config'; relativePath: string }
  | { kind: 'local-file'; absolutePath: string; projectRelative: string | null }
  | { kind: 'conversation'; reason: 'not-found' | 'outside-project' };

export interface RouteContext {
  projectPath: string | null;
  sessionActive: boolean;
  /** The configuration root ("~/.tavro" unless configured), with "~" already expanded when known. */
  configRoot?: string;
  homeDir?: string;
}

export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || path.startsWith('~/') || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\');
}

function normal(path: string): string {
  return path.replace(/\\/g, '/').replace(/\/+$/, '');
}

/** The path without a leading "file://" (percent-escapes decoded). */
export function stripFileUrl(path: string): string {
  const p = path.trim();
  if (!/^file:\/\//i.test(p)) return p;
  let rest = p.replace(/^file:\/\/(localhost)?/i, '');
  try {
    rest = decodeURIComponent(rest);
  } catch {
    // A stray "%" stays as written.
  }
  return /^\/[A-Za-z]:\//.test(rest) ? rest.slice(1) : rest;
}

/** A markup chip: a bare ".svg" or ".html" word that stands for markup in the conversation. */
export function isMarkupChip(path: string): boolean {
  return /^\.[A-Za-z][A-Za-z0-9]*$/.test(path.trim());
}

export function markupKindOf(path: string): 'svg' | 'html' | null {
  const ext = /\.([A-Za-z0-9]+)$/.exec(path.trim())?.[1]?.toLowerCase();
  if (ext === 'svg') return 'svg';
  if (ext === 'html' || ext === 'htm') return 'html';
  return null;
}

function skillIdOf(path: string): string | null {
  const p = normal(path);
  let m = /\/skills\/([^/]+)\/SKILL\.md$/i.exec(p);
  if (m) return m[1] as string;
  m = /\/(?:\.tavro(?:-[^/]+)?)\/(?:.*\/)?skills\/([^/]+)(?:\/|$)/.exec(p);
  if (m) return m[1] as string;
  m = /\/host\/skills\/([^/]+)(?:\/|$)/.exec(p);
  if (m) return m[1] as string;
  m = /\/skills\/([^/.]+)$/.exec(p);
  if (m) return m[1] as string;
  return null;
}

function inside(path: string, root: string): string | null {
  const p = normal(path);
  const r = normal(root);
  if (p === r) return '';
  return p.startsWith(`${r}/`) ? p.slice(r.length + 1) : null;
}

/** The route of a path, in the page's order of precedence. */
export function classifyPath(raw: string, ctx: RouteContext): PathRoute {
  const path = stripFileUrl(raw);
  if (path.startsWith('remote-asset:')) return { kind: 'media', assetId: path.slice('remote-asset:'.length) };
  if (path === '') return { kind: 'conversation', reason: 'not-found' };
  const absolute = isAbsolutePath(path);
  const expanded = path.startsWith('~/') && ctx.homeDir ? `${normal(ctx.homeDir)}/${path.slice(2)}` : path;
  if (absolute && /\/\.tavro\/media\/|\/tavro-mock-media\/|\/media\/[^/]+\//.test(normal(expanded))) return { kind: 'media-file', absolutePath: expanded };
  if (ctx.projectPath) {
    const rel = absolute ? inside(expanded, ctx.projectPath) : path.replace(/^(\.\/)+/, '');
    if (rel !== null && rel !== '') return { kind: 'project-file', relativePath: rel };
  }
  if (absolute) {
    const skill = skillIdOf(expanded);
    if (skill) return { kind: 'skill', skillId: skill, absolutePath: expanded };
    const configRoot = ctx.configRoot ?? (ctx.homeDir ? `${normal(ctx.homeDir)}/.tavro` : null);
    const inConfig = configRoot ? inside(expanded, configRoot) : path.startsWith('~/.tavro/') ? path.slice('~/.tavro/'.length) : null;
    if (inConfig) return { kind: 'trusted-config', relativePath: inConfig };
    if (ctx.sessionActive) {
      const projectRelative = ctx.projectPath ? inside(expanded, ctx.projectPath) : null;
      return { kind: 'local-file', absolutePath: expanded, projectRelative };
    }
  }
  return { kind: 'conversation', reason: 'outside-project' };
}

/** The title of a request: the path's last part (else the given title) without a ".md" ending. */
export function documentTitle(path: string, title?: string): string {
  const last = stripFileUrl(path).replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? '';
  const name = last || title || 'Implementation Plan';
  return name.replace(/\.md$/i, '') || 'Implementation Plan';
}
