// Event ids already applied, in arrival order, at a constant cost per event.
//
// The ids live in an append-only log shared by successive states; a state sees only its own
// window [start, end) of it. Appending at the log's tip leaves every earlier state's window, and
// so what that state answers, unchanged, which keeps the store's updates pure without copying
// 10,000 ids per streamed delta. Appending from an older state (not at the tip), or re-adding an
// id that was dropped, starts a fresh log.

export const EVENT_ID_LIMIT = 10_000;
export const EVENT_ID_DROP = 5_000;

interface SharedLog {
  readonly ids: string[];
  /** Position of each id in `ids`. */
  readonly index: Map<string, number>;
}

export interface EventIdLedger {
  readonly log: SharedLog;
  readonly start: number;
  readonly end: number;
  readonly size: number;
}

function freshLog(ids: readonly string[]): SharedLog {
  const copy = ids.slice();
  const index = new Map<string, number>();
  copy.forEach((id, i) => index.set(id, i));
  return { ids: copy, index };
}

export const EMPTY_EVENT_LEDGER: EventIdLedger = Object.freeze({ log: freshLog([]), start: 0, end: 0, size: 0 });

export function ledgerHas(ledger: EventIdLedger, eventId: string): boolean {
  const position = ledger.log.index.get(eventId);
  return position !== undefined && position >= ledger.start && position < ledger.end;
}

export function ledgerAdd(ledger: EventIdLedger, eventId: string): EventIdLedger {
  return ledgerHas(ledger, eventId) ? ledger : ledgerAppend(ledger, eventId);
}

/** Adds an id the caller has just checked is absent. */
export function ledgerAppend(ledger: EventIdLedger, eventId: string): EventIdLedger {
  let { log, start, end } = ledger;
  const atTip = end === log.ids.length;
  const seenBefore = log.index.has(eventId);
  if (end === 0 || !atTip || seenBefore || start > EVENT_ID_LIMIT) {
    log = freshLog(log.ids.slice(start, end));
    end -= start;
    start = 0;
  }
  log.index.set(eventId, log.ids.length);
  log.ids.push(eventId);
  end += 1;
  if (end - start > EVENT_ID_LIMIT) start += EVENT_ID_DROP;
  return { log, start, end, size: end - start };
}

/** Oldest first; for tests and diagnostics. */
export function ledgerIds(ledger: EventIdLedger): string[] {
  return ledger.log.ids.slice(ledger.start, ledger.end);
}
