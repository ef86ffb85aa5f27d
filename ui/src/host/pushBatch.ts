import type { HostPush, PushBatchItem, PushBatchRecord } from './protocol';

export function isSafeNonNegativeInteger(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Checks a "push/batch" record field by field and returns it typed, or null when any rule fails:
 * one bad item poisons the whole batch, because a partly applied batch would move the cursor
 * past pushes that were never delivered.
 */
export function parsePushBatch(value: unknown): PushBatchRecord | null {
  if (!isPlainObject(value) || value.type !== 'push/batch') return null;
  const { hostInstanceId, afterSeq, throughSeq, items } = value;
  if (typeof hostInstanceId !== 'string' || hostInstanceId.length === 0) return null;
  if (!isSafeNonNegativeInteger(afterSeq) || !isSafeNonNegativeInteger(throughSeq)) return null;
  if (throughSeq < afterSeq) return null;
  if (!Array.isArray(items)) return null;
  const checked: PushBatchItem[] = [];
  let previous = afterSeq;
  for (const item of items) {
    if (!isPlainObject(item)) return null;
    const { seq, eventId, push } = item;
    if (!isSafeNonNegativeInteger(seq) || seq <= previous || seq > throughSeq) return null;
    if (typeof eventId !== 'string' || eventId.length === 0) return null;
    if (!isPlainObject(push)) return null;
    if (push.seq !== undefined && push.seq !== seq) return null;
    if (push.eventId !== undefined && push.eventId !== eventId) return null;
    checked.push({ seq, eventId, push: push as HostPush });
    previous = seq;
  }
  return { type: 'push/batch', hostInstanceId, afterSeq, throughSeq, items: checked };
}

/** The `currentSeq` of a "replay/done" or "snapshot" record, or null when the record is not one. */
export function cursorRecordSeq(value: unknown, type: 'replay/done' | 'snapshot'): number | null {
  if (!isPlainObject(value) || value.type !== type) return null;
  return isSafeNonNegativeInteger(value.currentSeq) ? value.currentSeq : null;
}
