// Layout decisions of a code block, kept pure for testing.

export const SHELL_LANGS = new Set(['bash', 'sh', 'zsh', 'shell', 'console', 'terminal', 'cmd', 'powershell']);
export const COLLAPSIBLE_OVER_LINES = 12;
export const COLLAPSED_LINES = 8;
export const COLLAPSED_MAX_HEIGHT = 200;

export function codeLines(code: string): string[] {
  const lines = code.split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

/** Removes the indentation that every non-blank line shares. */
export function dedent(lines: string[]): string[] {
  let common = Infinity;
  for (const line of lines) {
    if (!line.trim()) continue;
    const indent = /^[ \t]*/.exec(line)?.[0].length ?? 0;
    common = Math.min(common, indent);
  }
  if (!Number.isFinite(common) || common === 0) return lines;
  return lines.map((l) => (l.trim() ? l.slice(common) : ''));
}

export function downloadFileName(lang: string, referencePath: string | null): string {
  if (referencePath) return referencePath.split(/[\\/]/).pop() || 'code.txt';
  const l = lang.toLowerCase();
  let ext = 'txt';
  if (l === 'artifact-html' || l === 'html' || l === 'htm') ext = 'html';
  else if (l === 'svg') ext = 'svg';
  else if (/^[a-z0-9]+$/.test(l)) ext = l;
  return `code.${ext}`;
}

export function languageLabel(lang: string): string {
  if (lang) return lang;
  return 'code';
}

export interface DiffLine {
  tone: 'add' | 'delete' | 'hunk' | 'context';
  oldNumber: number | null;
  newNumber: number | null;
}

/** Old and new line numbers of a diff, following its hunk headers. */
export function diffLines(lines: string[]): DiffLine[] {
  let oldN = 0;
  let newN = 0;
  let inHunk = false;
  return lines.map((line) => {
    const hunk = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/.exec(line);
    if (hunk) {
      oldN = Number(hunk[1]);
      newN = Number(hunk[2]);
      inHunk = true;
      return { tone: 'hunk', oldNumber: null, newNumber: null };
    }
    if (line.startsWith('+') && !line.startsWith('+++')) {
      return { tone: 'add', oldNumber: null, newNumber: inHunk ? newN++ : null };
    }
    if (line.startsWith('-') && !line.startsWith('---')) {
      return { tone: 'delete', oldNumber: inHunk ? oldN++ : null, newNumber: null };
    }
    if (!inHunk) return { tone: 'context', oldNumber: null, newNumber: null };
    return { tone: 'context', oldNumber: oldN++, newNumber: newN++ };
  });
}

/** Gutter width in characters: the digit count once numbers pass 99. */
export function gutterWidth(lastNumber: number): number {
  const digits = String(Math.max(1, lastNumber)).length;
  return lastNumber > 99 ? digits : 2;
}
