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

/** Typesets every pending math placeholder inside an element (display and inline). */
export async function typesetPlaceholders(root: HTMLElement): Promise<void> {
  const pending = Array.from(root.querySelectorAll<HTMLElement>('.md-math[data-math]:not([data-typeset])'));
  if (pending.length === 0) return;
  const katex = await loadKatex();
  for (const el of pending) {
    if (!el.isConnected) continue;
    const display = el.classList.contains('md-math-display');
    const result = typesetWith(katex, el.dataset.math ?? '', display);
    el.dataset.typeset = '1';
    if (result.ok) {
      el.innerHTML = result.html;
    } else {
      el.textContent = result.source;
      el.classList.add('md-math-error');
      el.title = result.error;
    }
  }
}
