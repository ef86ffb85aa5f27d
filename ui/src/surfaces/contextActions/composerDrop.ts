// What a drop onto the composer becomes: a file tree row is a file reference (or, with no project
// open, its path as text); a dropped line of text that looks like a path is added as text; anything
// else is left to the composer (dropped files become attachments).
import type { ContextRef } from './references';

export const WORKSPACE_PATH_TYPE = 'application/x-tavro-workspace-path';

export type ComposerDrop = { kind: 'ref'; ref: ContextRef } | { kind: 'text'; text: string } | null;

const PATH_LIKE = /^(\/|[A-Za-z]:[\\/]|\.\.?\/)/;

/** A single line that starts like a path, or holds "/" and no space. */
export function looksLikePath(text: string): boolean {
  const line = text.trim();
  if (line === '' || line.includes('\n')) return false;
  return PATH_LIKE.test(line) || (line.includes('/') && !/\s/.test(line));
}

export function composerDrop(getData: (type: string) => string, projectPath: string | null): ComposerDrop {
  const raw = getData(WORKSPACE_PATH_TYPE);
  if (raw) {
    let parsed: { absolutePath?: unknown; relativePath?: unknown } = {};
    try {
      parsed = JSON.parse(raw) as typeof parsed;
    } catch {
      return null;
    }
    const absolutePath = typeof parsed.absolutePath === 'string' ? parsed.absolutePath : '';
    const relativePath = typeof parsed.relativePath === 'string' ? parsed.relativePath : '';
    if (projectPath && relativePath) return { kind: 'ref', ref: { kind: 'file', projectPath, relativePath, label: relativePath } };
    return absolutePath ? { kind: 'text', text: absolutePath } : null;
  }
  const plain = getData('text/plain');
  return looksLikePath(plain) ? { kind: 'text', text: plain.trim() } : null;
}

/** Appends a dropped path to the composer text on a line of its own. */
export function appendLine(existing: string, line: string): string {
  return existing === '' ? line : `${existing.replace(/\n+$/, '')}\n${line}`;
}
