// Keys already announced, so nothing is announced twice within a day, across page reloads.
export const LEDGER_KEY = 'tavro.desktop.attention.ledger.v1';
export const LEDGER_TTL_MS = 86_400_000;
export const LEDGER_LIMIT = 256;

export interface LedgerEntry {
  key: string;
  at: number;
}

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

/** Any malformed entry makes the whole stored ledger count as empty. */
export function parseLedger(raw: string | null): LedgerEntry[] {
  if (!raw) return [];
  try {
    const parsed = JSON.parse(raw) as { entries?: unknown };
    if (!parsed || !Array.isArray(parsed.entries)) return [];
    const entries: LedgerEntry[] = [];
    for (const entry of parsed.entries as Record<string, unknown>[]) {
      if (!entry || typeof entry.key !== 'string' || typeof entry.at !== 'number' || !Number.isFinite(entry.at)) return [];
      entries.push({ key: entry.key, at: entry.at });
    }
    return entries;
  } catch {
    return [];
  }
}

export class AttentionLedger {
  private entries: LedgerEntry[];
  private writeScheduled = false;

  constructor(
    private readonly storage: StorageLike | null,
    private readonly schedule: (fn: () => void) => void,
  ) {
    let raw: string | null = null;
    try {
      raw = storage?.getItem(LEDGER_KEY) ?? null;
    } catch {
      raw = null;
    }
    this.entries = parseLedger(raw);
  }

  has(key: string, now: number): boolean {
    return this.entries.some((e) => e.key === key && now - e.at < LEDGER_TTL_MS);
  }

  record(key: string, now: number): void {
    this.entries = [...this.entries.filter((e) => e.key !== key && now - e.at < LEDGER_TTL_MS), { key, at: now }].slice(-LEDGER_LIMIT);
    if (this.writeScheduled) return;
    this.writeScheduled = true;
    // Several signals of one push batch share one write.
    this.schedule(() => {
      this.writeScheduled = false;
      try {
        this.storage?.setItem(LEDGER_KEY, JSON.stringify({ entries: this.entries }));
      } catch {
        // Storage refused: the ledger holds for this page only.
      }
    });
  }

  snapshot(): readonly LedgerEntry[] {
    return this.entries;
  }
}
