// Syntax highlighting. The highlighter is loaded the first time a code block needs it, so it
// stays out of the page's start-up, and runs in a worker so tokenizing never holds up a frame;
// results are cached under a size budget.
import type { HighlightReply, HighlightRequest } from './highlight.worker';
import highlightWorkerUrl from './highlight.worker.ts?worker&url';
import { highlightMemoryPressure, onHighlightMemoryPressure } from './highlightPressure';

export const HIGHLIGHT_MAX_CHARS = 40_000;
export const HIGHLIGHT_MAX_LINES = 400;
const CACHE_MAX_ENTRIES = 100;
const CACHE_MAX_BYTES = 10 * 1024 * 1024;
const CACHE_MAX_SOURCE = 1024 * 1024;

export interface HighlightToken {
  content: string;
  color?: string;
  fontStyle?: number;
}

export type HighlightedLines = HighlightToken[][];

/** 32-bit FNV-1a of a text's UTF-16 code units, as 8 lower-case hex digits. */
export function fnv1a32(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

export function highlightCost(source: string, tokenCount: number): number {
  return Math.max(2 * source.length, 64 * tokenCount);
}

/** Least-recently-used cache bounded by entry count and an estimated byte cost. */
export class HighlightCache {
  private entries = new Map<string, { value: HighlightedLines; cost: number }>();
  private bytes = 0;
  constructor(
    private readonly maxEntries = CACHE_MAX_ENTRIES,
    private readonly maxBytes = CACHE_MAX_BYTES,
  ) {}

  static key(theme: string, lang: string, source: string): string {
    return `${theme}:${lang}:${fnv1a32(source)}`;
  }

  get(key: string): HighlightedLines | undefined {
    const hit = this.entries.get(key);
    if (!hit) return undefined;
    this.entries.delete(key);
    this.entries.set(key, hit);
    return hit.value;
  }

  set(key: string, source: string, value: HighlightedLines): void {
    if (source.length > CACHE_MAX_SOURCE) return;
    const tokens = value.reduce((n, line) => n + line.length, 0);
    const cost = highlightCost(source, tokens);
    if (cost > this.maxBytes) return;
    const old = this.entries.get(key);
    if (old) {
      this.bytes -= old.cost;
      this.entries.delete(key);
    }
    this.entries.set(key, { value, cost });
    this.bytes += cost;
    while (this.entries.size > this.maxEntries || this.bytes > this.maxBytes) {
      const [oldest, entry] = this.entries.entries().next().value as [string, { cost: number }];
      this.entries.delete(oldest);
      this.bytes -= entry.cost;
    }
  }

  clear(): void {
    this.entries.clear();
    this.bytes = 0;
  }

  get size(): number {
    return this.entries.size;
  }

  get totalCost(): number {
    return this.bytes;
  }
}

export const highlightCache = new HighlightCache();

const ALIASES: Record<string, string> = {
  ts: 'typescript',
  mts: 'typescript',
  cts: 'typescript',
  js: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  py: 'python',
  python3: 'python',
  sh: 'bash',
  shell: 'bash',
  zsh: 'bash',
  console: 'bash',
  terminal: 'bash',
  yml: 'yaml',
  md: 'markdown',
  rs: 'rust',
  golang: 'go',
  rb: 'ruby',
  kt: 'kotlin',
  cs: 'csharp',
  'c++': 'cpp',
  cc: 'cpp',
  hpp: 'cpp',
  h: 'c',
  htm: 'html',
  'artifact-html': 'html',
  ps1: 'powershell',
  dockerfile: 'docker',
  tf: 'hcl',
};

export function grammarName(lang: string): string {
  const l = lang.trim().toLowerCase();
  return ALIASES[l] ?? l;
}

export type ThemeMode = 'light' | 'dark';

export function currentThemeMode(): ThemeMode {
  return typeof document !== 'undefined' && document.documentElement.dataset.themeMode === 'light' ? 'light' : 'dark';
}

/** Pressure level mirrored from the workspace frame; critical switches highlighting off. */
export { setHighlightMemoryPressure } from './highlightPressure';
onHighlightMemoryPressure((level) => {
  if (level !== 'normal') highlightCache.clear();
});

export function highlightingAllowed(source: string): boolean {
  if (highlightMemoryPressure() === 'critical') return false;
  if (source.length > HIGHLIGHT_MAX_CHARS) return false;
  let lines = 1;
  for (let i = 0; i < source.length; i += 1) if (source.charCodeAt(i) === 10) lines += 1;
  return lines <= HIGHLIGHT_MAX_LINES;
}

export type Tokenizer = (source: string, grammar: string, theme: string) => Promise<HighlightedLines>;

interface Engine {
  tokenize: Tokenizer;
}

/**
 * The highlighter for the page itself. A build loads the worker's own module (and so the worker's
 * copy of the grammars), so that nothing is shipped twice; the dev server and tests load the source.
 */
function loadEngineOnPage(): Promise<Engine> {
  if (!import.meta.env.PROD) return import('./highlightEngine');
  return import(/* @vite-ignore */ highlightWorkerUrl).then(() => {
    const engine = Reflect.get(globalThis, Symbol.for('tavro.syntax-highlight')) as Engine | undefined;
    if (!engine) throw new Error('the highlighter module did not load');
    return engine;
  });
}

/** Tokenizing on the page itself, for when no worker can run (tests, a web view without workers). */
const onPage: Tokenizer = (source, grammar, theme) => loadEngineOnPage().then((engine) => engine.tokenize(source, grammar, theme));

interface Pending {
  request: HighlightRequest;
  resolve(lines: HighlightedLines): void;
  reject(error: Error): void;
}

/**
 * One worker for the page. If it cannot start, or fails, the requests still waiting on it and
 * every later one are tokenized on the page instead, so a block is highlighted either way.
 */
export class WorkerTokenizer {
  constructor(private readonly fallback: Tokenizer = onPage) {}

  private worker: Worker | null = null;
  private broken = typeof Worker === 'undefined';
  private nextId = 1;
  private pending = new Map<number, Pending>();

  readonly tokenize: Tokenizer = (source, grammar, theme) => {
    if (this.broken || !this.start()) return this.fallback(source, grammar, theme);
    const request: HighlightRequest = { id: this.nextId++, source, grammar, theme };
    return new Promise<HighlightedLines>((resolve, reject) => {
      this.pending.set(request.id, { request, resolve, reject });
      this.worker?.postMessage(request);
    });
  };

  private start(): boolean {
    if (this.worker) return true;
    try {
      this.worker = new Worker(highlightWorkerUrl, { type: 'module', name: 'syntax-highlight' });
    } catch (error) {
      console.warn('[syntax-highlight] worker unavailable, highlighting on the page', error);
      this.broken = true;
      return false;
    }
    this.worker.onmessage = (event: MessageEvent<HighlightReply>) => {
      const reply = event.data;
      const waiting = this.pending.get(reply.id);
      if (!waiting) return;
      this.pending.delete(reply.id);
      if ('lines' in reply) waiting.resolve(reply.lines);
      else waiting.reject(new Error(reply.error));
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      console.warn('[syntax-highlight] worker failed, highlighting on the page', event.message);
      this.fail();
    };
    return true;
  }

  private fail(): void {
    this.broken = true;
    this.worker?.terminate();
    this.worker = null;
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const { request, resolve, reject } of waiting) this.fallback(request.source, request.grammar, request.theme).then(resolve, reject);
  }
}

let tokenizer: Tokenizer | null = null;

/** Replaces the tokenizer (tests); null goes back to the worker. */
export function setTokenizer(next: Tokenizer | null): void {
  tokenizer = next;
  warmed.clear();
}

const inflight = new Map<string, Promise<HighlightedLines | null>>();

const warmed = new Set<string>();

/**
 * Loads the highlighter and a grammar ahead of need (a code block still streaming), so the block
 * lights up as soon as it completes.
 */
export function warmHighlighter(lang: string, mode: ThemeMode = currentThemeMode()): void {
  const grammar = grammarName(lang || 'text');
  if (warmed.has(grammar) || highlightMemoryPressure() === 'critical') return;
  warmed.add(grammar);
  tokenizer ??= new WorkerTokenizer().tokenize;
  tokenizer('', grammar, mode === 'light' ? 'github-light' : 'github-dark').catch(() => warmed.delete(grammar));
}

/** Tokens of each line, or null when highlighting is off for this source or failed. */
export async function highlightCode(source: string, lang: string, mode: ThemeMode = currentThemeMode()): Promise<HighlightedLines | null> {
  if (!highlightingAllowed(source)) return null;
  const theme = mode === 'light' ? 'github-light' : 'github-dark';
  const grammar = grammarName(lang || 'text');
  const key = HighlightCache.key(theme, grammar, source);
  const hit = highlightCache.get(key);
  if (hit) return hit;
  // Two views of one block (a remount, the same snippet twice) share one tokenizing.
  const running = inflight.get(key);
  if (running) return running;
  tokenizer ??= new WorkerTokenizer().tokenize;
  const task = tokenizer(source, grammar, theme).then(
    (lines) => {
      highlightCache.set(key, source, lines);
      return lines;
    },
    (error: unknown) => {
      console.warn(`[syntax-highlight] highlightCode failed for '${grammar}':`, error);
      return null;
    },
  );
  inflight.set(key, task);
  void task.finally(() => inflight.delete(key));
  return task;
}

export function peekHighlight(source: string, lang: string, mode: ThemeMode = currentThemeMode()): HighlightedLines | undefined {
  const theme = mode === 'light' ? 'github-light' : 'github-dark';
  return highlightCache.get(HighlightCache.key(theme, grammarName(lang || 'text'), source));
}
