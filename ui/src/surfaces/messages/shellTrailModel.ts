// The body of a shell tool: the command with its here-documents, and the output's tail with a tone
// per line. Pure helpers for the ShellTrail component.

export const COMMAND_FOLD_OVER_LINES = 24;
export const COMMAND_FOLDED_LINES = 16;
export const OUTPUT_TAIL_CHARS = 12_000;
export const OUTPUT_TAIL_CHARS_COMPACT = 4_000;

export interface CommandPart {
  kind: 'command' | 'heredoc';
  text: string;
  lang: string;
}

const INTERPRETER_LANG: [RegExp, string][] = [
  [/\bpython[0-9.]*\b/, 'python'],
  [/\b(node|deno|bun)\b/, 'javascript'],
  [/\bruby\b/, 'ruby'],
  [/\bperl\b/, 'perl'],
  [/\b(psql|sqlite3|mysql)\b/, 'sql'],
  [/\b(bash|sh|zsh)\b/, 'bash'],
];

const EXT_LANG: Record<string, string> = {
  py: 'python',
  js: 'javascript',
  mjs: 'javascript',
  ts: 'typescript',
  tsx: 'tsx',
  json: 'json',
  sh: 'bash',
  md: 'markdown',
  yml: 'yaml',
  yaml: 'yaml',
  html: 'html',
  css: 'css',
  sql: 'sql',
  rb: 'ruby',
  rs: 'rust',
  go: 'go',
  toml: 'toml',
};

function heredocLanguage(line: string): string {
  const target = /(?:>>?|\btee\s+(?:-a\s+)?)\s*["']?([^\s"'<>|;&]+)/.exec(line.replace(/<<-?\s*["']?\w+["']?/, ''));
  if (target) {
    const ext = (target[1] as string).split('.').pop()?.toLowerCase() ?? '';
    if (EXT_LANG[ext]) return EXT_LANG[ext];
  }
  for (const [re, lang] of INTERPRETER_LANG) if (re.test(line)) return lang;
  return 'text';
}

/** Splits a command into its shell lines and the here-documents it feeds. */
export function splitHeredocs(command: string): CommandPart[] {
  const parts: CommandPart[] = [];
  const lines = command.split('\n');
  let shell: string[] = [];
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i] as string;
    shell.push(line);
    const m = /<<(-?)\s*(["']?)([A-Za-z_][\w-]*)\2/.exec(line);
    if (!m) continue;
    const stripTabs = m[1] === '-';
    const delimiter = m[3] as string;
    const body: string[] = [];
    let j = i + 1;
    for (; j < lines.length; j += 1) {
      const candidate = stripTabs ? (lines[j] as string).replace(/^\t+/, '') : (lines[j] as string);
      if (candidate === delimiter) break;
      body.push(lines[j] as string);
    }
    parts.push({ kind: 'command', text: shell.join('\n'), lang: 'bash' });
    shell = [];
    parts.push({ kind: 'heredoc', text: body.join('\n'), lang: heredocLanguage(line) });
    if (j < lines.length) shell.push(lines[j] as string);
    i = j;
  }
  if (shell.length > 0 && (shell.join('').trim() || parts.length === 0)) parts.push({ kind: 'command', text: shell.join('\n'), lang: 'bash' });
  return parts;
}

// CSI, OSC and the two-character escapes a terminal understands.
// eslint-disable-next-line no-control-regex -- matching terminal control characters is the point
const ANSI = /\u001b\[[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)|\u001b[@-Z\\-_]|\r(?!\n)/g;

export function stripAnsi(text: string): string {
  return text.replace(ANSI, '');
}

export interface OutputTail {
  text: string;
  omitted: boolean;
}

/** The last `limit` characters of the output, starting at a whole line when cut. */
export function outputTail(output: string, limit: number): OutputTail {
  const clean = stripAnsi(output);
  if (clean.length <= limit) return { text: clean, omitted: false };
  const tail = clean.slice(clean.length - limit);
  const newline = tail.indexOf('\n');
  return { text: newline >= 0 ? tail.slice(newline + 1) : tail, omitted: true };
}

export type LineTone = 'error' | 'ok' | 'warn' | null;

export function lineTone(line: string): LineTone {
  const t = line.trimStart();
  if (
    /^(FAIL|ERROR|ERR!|npm ERR!|fatal:|Traceback|panic:)/.test(t) ||
    /^error(\[[A-Z]?\d+\])?:/i.test(t) ||
    /^\w*Error\b/.test(t) ||
    /^[✗✘×❌]/.test(t)
  ) {
    return 'error';
  }
  if (/^[✓✔]/.test(t) || /^PASS\b/.test(t) || t.startsWith('ok ')) return 'ok';
  if (/^(warn|warning|WARN)\b/i.test(t) || t.startsWith('⚠')) return 'warn';
  return null;
}

export type StampKind = 'running' | 'exit' | 'timeout' | 'cancelled' | 'denied' | 'failed' | 'done';

export interface Stamp {
  kind: StampKind;
  exitCode?: number;
  ok: boolean;
}

export function shellStamp(status: string, exitCode: number | null | undefined, errorCategory: string | undefined): Stamp {
  if (status === 'running') return { kind: 'running', ok: true };
  if (typeof exitCode === 'number') return { kind: 'exit', exitCode, ok: exitCode === 0 };
  if (status === 'error') {
    if (errorCategory === 'timeout') return { kind: 'timeout', ok: false };
    if (errorCategory === 'cancelled') return { kind: 'cancelled', ok: false };
    if (errorCategory === 'permission') return { kind: 'denied', ok: false };
    return { kind: 'failed', ok: false };
  }
  return { kind: 'done', ok: true };
}

/** The URL a fetching command reads: the JSON `url` argument when present, else the first URL. */
export function fetchUrl(command: string, inputPreview: string | undefined): string | null {
  if (inputPreview) {
    try {
      const input = JSON.parse(inputPreview) as { url?: unknown };
      if (typeof input.url === 'string') return input.url;
    } catch {
      // Not JSON: fall back to the command text.
    }
  }
  return /https?:\/\/[^\s"'<>]+/.exec(command)?.[0] ?? null;
}
