// Mathematics, typeset by KaTeX loaded on first use (with its style sheet).
import type * as KatexNs from 'katex';
import { sanitizeHtml } from './markdown/sanitize';

type Katex = typeof KatexNs.default;
let katexPromise: Promise<Katex> | null = null;

export function loadKatex(): Promise<Katex> {
  katexPromise ??= Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(([m]) => m.default);
  return katexPromise;
}

export type MathResult = { ok: true; html: string } | { ok: false; error: string; source: string };

export function typesetWith(katex: Katex, expression: string, display: boolean): MathResult {
  const source = expression.trim();
  const wrapped = display ? `$$${expression}$$` : `$${expression}$`;
  if (!source) return { ok: false, error: 'Empty math expression', source: wrapped };
  try {
    const html = katex.renderToString(source, { displayMode: display, throwOnError: true, strict: 'ignore', trust: false, output: 'htmlAndMathml' });
    return { ok: true, html: sanitizeHtml(html) };
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error), source: wrapped };
  }
}

export async function typeset(expression: string, display: boolean): Promise<MathResult> {
  return typesetWith(await loadKatex(), expression, display);
}

const RESULT_CACHE_LIMIT = 256;
const results = new Map<string, MathResult>();

/** Typesets through a small cache: a remounted message shows its formulas without KaTeX or the sanitiser. */
export function typesetCached(katex: Katex, expression: string, display: boolean): MathResult {
  const key = `${display ? 'D' : 'I'}\u0000${expression}`;
  const hit = results.get(key);
  if (hit) {
    results.delete(key);
    results.set(key, hit);
    return hit;
  }
  const result = typesetWith(katex, expression, display);
  results.set(key, result);
  while (results.size > RESULT_CACHE_LIMIT) results.delete(results.keys().next().value as string);
  return result;
}

// Formulas from every message go through one queue that gives the page back between slices, so a
// transcript full of math never becomes one long task.
const SLICE_MS = 8;
const queue: { el: HTMLElement; done: () => void }[] = [];
let pumping = false;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function pump(): Promise<void> {
  if (pumping) return;
  pumping = true;
  try {
    const katex = await loadKatex();
    let sliceStart = performance.now();
    while (queue.length > 0) {
      if (performance.now() - sliceStart > SLICE_MS) {
        await nextTask();
        sliceStart = performance.now();
      }
      const { el, done } = queue.shift()!;
      if (el.isConnected && !el.dataset.typeset) {
        const display = el.classList.contains('md-math-display');
        const result = typesetCached(katex, el.dataset.math ?? '', display);
        el.dataset.typeset = '1';
        if (result.ok) {
          el.innerHTML = result.html;
        } else {
          el.textContent = result.source;
          el.classList.add('md-math-error');
          el.title = result.error;
        }
      }
      done();
    }
  } finally {
    pumping = false;
  }
}

/** Typesets every pending math placeholder inside an element (display and inline). */
export function typesetPlaceholders(root: HTMLElement): Promise<void> {
  const pending = Array.from(root.querySelectorAll<HTMLElement>('.md-math[data-math]:not([data-typeset])'));
  if (pending.length === 0) return Promise.resolve();
  const finished = Promise.all(pending.map((el) => new Promise<void>((done) => queue.push({ el, done })))).then(() => undefined);
  void pump().catch((error: unknown) => {
    console.error('[tavro] math typesetting failed', error);
    for (const { done } of queue.splice(0)) done();
  });
  return finished;
}
