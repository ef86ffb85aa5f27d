// Event ids already applied, in arrival order, without copying the whole set on every event.
// The ids live in fixed-size chunks: adding copies only the newest chunk, and dropping the
// oldest ids drops whole chunks, so a streamed delta costs the same at 10 ids or 10,000.

const CHUNK_SIZE = 200;
export const EVENT_ID_LIMIT = 10_000;
export const EVENT_ID_DROP = 5_000;

export interface EventIdLedger {
  readonly chunks: readonly ReadonlySet<string>[];
  readonly size: number;
}

export const EMPTY_EVENT_LEDGER: EventIdLedger = Object.freeze({ chunks: [], size: 0 });

export function ledgerHas(ledger: EventIdLedger, eventId: string): boolean {
  for (let i = ledger.chunks.length - 1; i >= 0; i--) {
    if (ledger.chunks[i]!.has(eventId)) return true;
  }
  return false;
}

export function ledgerAdd(ledger: EventIdLedger, eventId: string): EventIdLedger {
  if (ledgerHas(ledger, eventId)) return ledger;
  const chunks = ledger.chunks.slice();
  const last = chunks[chunks.length - 1];
  if (last && last.size < CHUNK_SIZE) {
    const grown = new Set(last);
    grown.add(eventId);
    chunks[chunks.length - 1] = grown;
  } else {
    chunks.push(new Set([eventId]));
  }
  let size = ledger.size + 1;
  if (size > EVENT_ID_LIMIT) {
    // The limit and the drop are whole multiples of the chunk size, so the dropped chunks hold
    // exactly the oldest EVENT_ID_DROP ids.
    chunks.splice(0, EVENT_ID_DROP / CHUNK_SIZE);
    size -= EVENT_ID_DROP;
  }
  return { chunks, size };
}

/** Oldest first; for tests and diagnostics. */
export function ledgerIds(ledger: EventIdLedger): string[] {
  const out: string[] = [];
  for (const chunk of ledger.chunks) out.push(...chunk);
  return out;
}
