// Local file actions through the desktop shell: probe a path and show it in the file manager.
// In a plain browser none of this exists; callers get `not-desktop` and say so.
import { isInShell, shellInvoke } from './shell';

export type RevealOutcome = 'ok' | 'not-desktop' | 'missing' | 'not-local' | 'failed';

/** The last path part without trailing separators, or "file". */
export function fileNameFromLocalPath(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const name = trimmed.split(/[\\/]/).pop() ?? '';
  return name || 'file';
}

/** The folder holding a path: "/" or "." at the top, and a drive root keeps its slash ("C:/"). */
export function parentDirectoryOf(path: string): string {
  const normalized = path.replace(/\\/g, '/').replace(/\/+$/, '');
  if (normalized === '' && path.startsWith('/')) return '/';
  if (/^[A-Za-z]:$/.test(normalized)) return `${normalized}/`;
  const cut = normalized.lastIndexOf('/');
  if (cut < 0) return '.';
  if (cut === 0) return '/';
  const parent = normalized.slice(0, cut);
  return /^[A-Za-z]:$/.test(parent) ? `${parent}/` : parent;
}

function isAbsolute(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\');
}

/**
 * The absolute form of a path shown in the transcript: a `file://` prefix is dropped (and its
 * percent-escapes decoded), and a relative path (optionally after "./") is joined to the project
 * folder with forward slashes. A relative path without a project stays as it is.
 */
export function resolveLocalFileAbsolutePath(path: string, projectPath: string | null | undefined): string {
  let p = path.trim();
  if (/^file:\/\//i.test(p)) {
    p = p.replace(/^file:\/\/(localhost)?/i, '');
    try {
      p = decodeURIComponent(p);
    } catch {
      // A stray "%" stays as written.
    }
    // file:///C:/x arrives as /C:/x.
    if (/^\/[A-Za-z]:\//.test(p)) p = p.slice(1);
  }
  if (p.startsWith('~/') || isAbsolute(p) || !projectPath) return p;
  const relative = p.replace(/^(\.\/)+/, '');
  return `${projectPath.replace(/[\\/]+$/, '')}/${relative}`;
}

/** Shows a local file in the desktop's file manager. */
export async function revealLocalFileInFolder(path: string): Promise<RevealOutcome> {
  if (!isInShell()) return 'not-desktop';
  try {
    if (!(await shellInvoke<boolean>('path_exists_locally', { path }))) {
      const parentExists = await shellInvoke<boolean>('path_exists_locally', { path: parentDirectoryOf(path) });
      return parentExists ? 'missing' : 'not-local';
    }
    await shellInvoke('reveal_in_file_manager', { path });
    return 'ok';
  } catch {
    return 'failed';
  }
}
