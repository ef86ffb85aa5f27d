// Groups the pushes written in one turn of the event loop into one "push/batch"
// record with strictly increasing sequence numbers, so the page can drop stale
// and duplicate pushes and notice gaps. The last pushes are kept for replay to
// clients that reconnect with a cursor (one sequence for every client).
import type { HostPush } from '../../ui/src/host/protocol.ts';

export interface PushBatchItem {
  seq: number;
  eventId: string;
  push: HostPush;
}

export interface PushBatch {
  type: 'push/batch';
  hostInstanceId: string;
  afterSeq: number;
  throughSeq: number;
  items: PushBatchItem[];
}

/** How many pushes a reconnecting client can catch up on before it gets a snapshot instead. */
export const REPLAY_LOG_LIMIT = 4096;

export class PushBatcher {
  private seq = 0;
  private queued: PushBatchItem[] = [];
  private flushScheduled = false;
  private readonly log: PushBatchItem[] = [];
  private readonly sinks = new Set<(batch: PushBatch) => void>();

  constructor(
    readonly hostInstanceId: string,
    write: (batch: PushBatch) => void,
    private readonly schedule: (fn: () => void) => void = (fn) => setImmediate(fn),
    private readonly logLimit = REPLAY_LOG_LIMIT,
  ) {
    this.sinks.add(write);
  }

  get currentSeq(): number {
    return this.seq;
  }

  /** Another reader of every batch (a WebSocket client); returns its removal. */
  addSink(sink: (batch: PushBatch) => void): () => void {
    this.sinks.add(sink);
    return () => {
      this.sinks.delete(sink);
    };
  }

  /**
   * The pushes after `sinceSeq` still held, or null when some of them were already dropped (the
   * client is too far behind and needs a snapshot). Queued pushes are flushed first so the answer
   * reaches the current sequence.
   */
  itemsSince(sinceSeq: number): PushBatchItem[] | null {
    this.flush();
    if (sinceSeq > this.seq) return null;
    if (sinceSeq === this.seq) return [];
    const oldest = this.log.length > 0 ? this.log[0].seq : this.seq + 1;
    if (sinceSeq + 1 < oldest) return null;
    return this.log.slice(sinceSeq + 1 - oldest);
  }

  push(push: HostPush): void {
    const seq = ++this.seq;
    // A push that names its own event id keeps it; the batch item must agree with it.
    const ownId = typeof push.eventId === 'string' && push.eventId.length > 0 ? push.eventId : null;
    const item: PushBatchItem = { seq, eventId: ownId ?? `${this.hostInstanceId}:${seq}`, push: stripSeq(push, seq) };
    this.queued.push(item);
    if (!this.flushScheduled) {
      this.flushScheduled = true;
      this.schedule(() => this.flush());
    }
  }

  flush(): void {
    this.flushScheduled = false;
    if (this.queued.length === 0) return;
    const items = this.queued;
    this.queued = [];
    this.log.push(...items);
    if (this.log.length > this.logLimit) this.log.splice(0, this.log.length - this.logLimit);
    const batch: PushBatch = {
      type: 'push/batch',
      hostInstanceId: this.hostInstanceId,
      afterSeq: items[0].seq - 1,
      throughSeq: items[items.length - 1].seq,
      items,
    };
    for (const sink of [...this.sinks]) {
      try {
        sink(batch);
      } catch {
        // One reader that went away must not keep the batch from the others.
      }
    }
  }
}

// A push's own "seq" member would have to equal the batch item's; the backend's
// pushes never need one, so any stray value is replaced rather than sent wrong.
function stripSeq(push: HostPush, seq: number): HostPush {
  if (!('seq' in push)) return push;
  return { ...push, seq };
}
