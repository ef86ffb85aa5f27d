// What the user chose for a turn's work row, remembered for the page's lifetime: the virtual list
// unmounts turns as the reader scrolls, and a fold must come back the way it was left.
import type { TranscriptTurn } from './turns';

const KEPT = 1_000;

/** The run ids of a turn, sorted and without repeats: a retried turn (new runs) starts afresh. */
export function turnRunIds(turn: TranscriptTurn): string[] {
  const ids = new Set<string>();
  for (const { message } of turn.items) if (message.runId) ids.add(message.runId);
  return [...ids].sort();
}

export function disclosureKey(sessionId: string, turnId: string, runIds: readonly string[]): string {
  return [sessionId, turnId, runIds.join(',')].join('\u0000');
}

/**
 * Toggles of the work row. A finished fold is remembered per session, turn and set of run ids; a
 * live fold per session and turn only (its run ids fill in while it streams), and that choice is
 * forgotten the first time the turn is read as no longer live.
 */
export class DisclosureMemory {
  private readonly finished = new Map<string, boolean>();
  private readonly live = new Map<string, boolean>();

  read(sessionId: string, turn: TranscriptTurn, live: boolean): boolean | null {
    const liveKey = disclosureKey(sessionId, turn.id, []);
    if (live) return this.live.get(liveKey) ?? null;
    this.live.delete(liveKey);
    return this.finished.get(disclosureKey(sessionId, turn.id, turnRunIds(turn))) ?? null;
  }

  write(sessionId: string, turn: TranscriptTurn, live: boolean, open: boolean): void {
    const map = live ? this.live : this.finished;
    const key = disclosureKey(sessionId, turn.id, live ? [] : turnRunIds(turn));
    map.delete(key);
    map.set(key, open);
    while (map.size > KEPT) map.delete(map.keys().next().value!);
  }
}

export const disclosureMemory = new DisclosureMemory();
