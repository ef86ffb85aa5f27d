// What the page remembers of a remote host between loads: its own client id, and per endpoint
// the last push it applied and the host instance that sent it.
import { isSafeNonNegativeInteger } from '../pushBatch';

export const CLIENT_ID_KEY = 'tavro.desktop.remote-client-id';
const LAST_SEQ_PREFIX = 'tavro.desktop.remote-last-seq.';
const CURSOR_PREFIX = 'tavro.desktop.remote-cursor.';

export type CursorStorage = Pick<Storage, 'getItem' | 'setItem'> | null | undefined;

export interface Cursor {
  throughSeq: number;
  hostInstanceId?: string;
}

export const lastSeqKey = (endpoint: string) => LAST_SEQ_PREFIX + encodeURIComponent(endpoint);
export const cursorKey = (endpoint: string) => CURSOR_PREFIX + encodeURIComponent(endpoint);

function read(storage: CursorStorage, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The cursor key when it holds a valid cursor, else the last-seq key, else 0. */
export function readCursor(storage: CursorStorage, endpoint: string): Cursor {
  const raw = read(storage, cursorKey(endpoint));
  if (raw) {
    try {
      const parsed = JSON.parse(raw) as Record<string, unknown>;
      if (parsed && isSafeNonNegativeInteger(parsed.throughSeq)) {
        return typeof parsed.hostInstanceId === 'string' ? { throughSeq: parsed.throughSeq, hostInstanceId: parsed.hostInstanceId } : { throughSeq: parsed.throughSeq };
      }
    } catch {
      // An unreadable cursor falls back to the plain sequence.
    }
  }
  // Decimal digits only: "0x10", "1e3" or " 7" are not a sequence this page wrote.
  const text = read(storage, lastSeqKey(endpoint)) ?? '';
  const last = /^\d+$/.test(text) ? Number(text) : NaN;
  return { throughSeq: isSafeNonNegativeInteger(last) ? last : 0 };
}

/** Storage failures are ignored: the cursor then lasts for this page only. */
export function writeCursor(storage: CursorStorage, endpoint: string, cursor: Cursor): void {
  try {
    storage?.setItem(lastSeqKey(endpoint), String(cursor.throughSeq));
    storage?.setItem(cursorKey(endpoint), JSON.stringify(cursor));
  } catch {
    // See above.
  }
}

/** This page's client id, made once and kept. */
export function remoteClientId(storage: CursorStorage, random: () => string = () => crypto.randomUUID()): string {
  const stored = read(storage, CLIENT_ID_KEY);
  if (stored && stored.trim()) return stored;
  let id: string;
  try {
    id = random();
  } catch {
    id = `desktop-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
  }
  try {
    storage?.setItem(CLIENT_ID_KEY, id);
  } catch {
    // Kept for this page only.
  }
  return id;
}
