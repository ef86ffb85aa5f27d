// Groups the pushes written in one turn of the event loop into one "push/batch"
// record with strictly increasing sequence numbers, so the page can drop stale
// and duplicate pushes and notice gaps.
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

export class PushBatcher {
  private seq = 0;
  private queued: PushBatchItem[] = [];
  private flushScheduled = false;

  constructor(
    private readonly hostInstanceId: string,
    private readonly write: (batch: PushBatch) => void,
    private readonly schedule: (fn: () => void) => void = (fn) => setImmediate(fn),
  ) {}

  get currentSeq(): number {
    return this.seq;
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
    this.write({
      type: 'push/batch',
      hostInstanceId: this.hostInstanceId,
      afterSeq: items[0].seq - 1,
      throughSeq: items[items.length - 1].seq,
      items,
    });
  }
}

// A push's own "seq" member would have to equal the batch item's; the backend's
// pushes never need one, so any stray value is replaced rather than sent wrong.
function stripSeq(push: HostPush, seq: number): HostPush {
  if (!('seq' in push)) return push;
  return { ...push, seq };
}
