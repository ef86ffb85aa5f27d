// Turn objects that survive a regrouping. The store replaces a message object when the message
// changes, so a turn whose entries are the same message objects at the same places is the same
// turn: handing back the previous object lets its view skip rendering and its height estimate
// come from memory while a reply streams in another turn.
import type { TranscriptTurn } from './turns';

function sameTurn(a: TranscriptTurn, b: TranscriptTurn): boolean {
  if (a.id !== b.id || a.lastAssistantMessageId !== b.lastAssistantMessageId || a.summary !== b.summary || a.items.length !== b.items.length) return false;
  for (let i = 0; i < a.items.length; i += 1) {
    const x = a.items[i]!;
    const y = b.items[i]!;
    if (x.message !== y.message || x.messageIndex !== y.messageIndex) return false;
  }
  return true;
}

/** `next` with every turn equal to one of `previous` (same id) replaced by that earlier object. */
export function reuseTurns(previous: readonly TranscriptTurn[], next: TranscriptTurn[]): TranscriptTurn[] {
  if (previous.length === 0) return next;
  const byId = new Map(previous.map((turn) => [turn.id, turn]));
  return next.map((turn) => {
    const known = byId.get(turn.id);
    return known && sameTurn(known, turn) ? known : turn;
  });
}
