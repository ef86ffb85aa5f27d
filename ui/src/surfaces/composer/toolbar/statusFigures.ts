// The figures of the status row under the composer (token totals, the context ring, generation
// speed, steps) and what the branch switcher asks before a checkout. The row loads after the first
// paint, so these stay out of the toolbar's logic the composer needs at once.

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function positive(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined;
}

export interface SessionUsage {
  inputTokens: number;
  outputTokens: number;
  cacheReadTokens: number;
  cacheWriteTokens: number;
}

function count(source: Record<string, unknown>, ...names: string[]): number {
  for (const name of names) {
    const value = source[name];
    if (typeof value === 'number' && Number.isFinite(value) && value >= 0) return value;
  }
  return 0;
}

/** Token totals from "usage/get-session"; `inputTokens` there counts only uncached input. */
export function readSessionUsage(data: unknown): SessionUsage {
  const root = record(data);
  return {
    inputTokens: count(root, 'inputTokens', 'input'),
    outputTokens: count(root, 'outputTokens', 'output'),
    cacheReadTokens: count(root, 'cacheReadTokens', 'cacheRead'),
    cacheWriteTokens: count(root, 'cacheWriteTokens', 'cacheWrite'),
  };
}

export interface RingFigures {
  /** Share of the context window in use, 0..1; null when either side is unknown. */
  ratio: number | null;
  used: number | null;
  window: number | null;
  sessionTotal: number;
  /** Cache reads over all input (uncached + cache reads + cache writes); null with no input yet. */
  cacheHit: number | null;
}

export function ringFigures(context: { tokensUsed?: unknown; contextWindow?: unknown }, usage: SessionUsage | null): RingFigures {
  const used = typeof context.tokensUsed === 'number' && Number.isFinite(context.tokensUsed) && context.tokensUsed >= 0 ? context.tokensUsed : null;
  const window = positive(context.contextWindow) ?? null;
  const ratio = used !== null && window !== null ? Math.min(1, used / window) : null;
  const u = usage ?? { inputTokens: 0, outputTokens: 0, cacheReadTokens: 0, cacheWriteTokens: 0 };
  const allInput = u.inputTokens + u.cacheReadTokens + u.cacheWriteTokens;
  return { ratio, used, window, sessionTotal: allInput + u.outputTokens, cacheHit: allInput > 0 ? u.cacheReadTokens / allInput : null };
}

/** 950 → "950", 12_345 → "12.3k", 200_000 → "200k", 1_500_000 → "1.5M". */
export function formatTokens(n: number): string {
  if (n < 1000) return String(Math.round(n));
  if (n < 1_000_000) return `${trim(n / 1000)}k`;
  return `${trim(n / 1_000_000)}M`;
}

function trim(value: number): string {
  return value >= 100 ? String(Math.round(value)) : value.toFixed(1).replace(/\.0$/, '');
}

/**
 * Generation speed of a request in tokens per second, from its output tokens and the time spent
 * generating them (not the wait for the first token). Null when either is missing.
 */
export function generationSpeed(lastRequest: unknown): number | null {
  const usage = record(lastRequest);
  const output = count(usage, 'outputTokens', 'output');
  const ms = count(usage, 'generationMs', 'generationDurationMs');
  return output > 0 && ms > 0 ? output / (ms / 1000) : null;
}

/** Number of steps (model requests) the session made, from "usage/get-session". */
export function readStepCount(data: unknown): number | null {
  const root = record(data);
  const steps = root.requests ?? root.requestCount ?? root.steps;
  return typeof steps === 'number' && Number.isFinite(steps) && steps >= 0 ? steps : null;
}

export interface CheckoutConfirmation {
  branch: string;
  /** Uncommitted files; a checkout then needs them stashed first. */
  changedFiles: number;
  dirty: boolean;
}

/** What the branch switcher asks before a checkout; null when there is nothing to switch to. */
export function checkoutConfirmation(target: string, current: string | null, changedFiles: number): CheckoutConfirmation | null {
  const branch = target.trim();
  if (!branch || branch === current) return null;
  const files = Math.max(0, Math.floor(changedFiles));
  return { branch, changedFiles: files, dirty: files > 0 };
}
