// The usage rollup reply as the usage page shows it; anything malformed reads as zero.
export interface UsageFigures {
  inputTokens: number;
  outputTokens: number;
  costUsd: number;
  runs: number;
}

export interface UsageRollup {
  totals: UsageFigures;
  perDay: (UsageFigures & { date: string })[];
  perModel: (UsageFigures & { model: string })[];
}

function num(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function figures(value: unknown): UsageFigures {
  const r = record(value);
  return { inputTokens: num(r.inputTokens), outputTokens: num(r.outputTokens), costUsd: num(r.costUsd), runs: num(r.runs) };
}

export function readRollup(data: unknown): UsageRollup {
  const r = record(data);
  const list = (value: unknown) => (Array.isArray(value) ? value.map(record) : []);
  return {
    totals: figures(r.totals),
    perDay: list(r.perDay).map((day) => ({ ...figures(day), date: typeof day.date === 'string' ? day.date : '' })),
    perModel: list(r.perModel).map((m) => ({
      ...figures(m),
      model: [m.providerId, m.modelId].filter((part): part is string => typeof part === 'string' && part !== '').join(' / '),
    })),
  };
}

/** A token count in thousands with one decimal (12.3k) once it passes a thousand. */
export function formatTokens(n: number, locale: string): string {
  if (n < 1000) return n.toLocaleString(locale);
  return `${(n / 1000).toLocaleString(locale, { maximumFractionDigits: 1 })}k`;
}
