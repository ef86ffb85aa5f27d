// Follow mode: the page's viewport follows the panel's frame area. One resize is in flight at a
// time and only the newest waiting size goes next; a refusal because another panel owns the
// viewport is final, other failures retry a bounded number of times.
import type { Size } from './coordinates';

export type ResizeOutcome = 'accepted' | 'owned' | 'failed';

export interface FollowResizeDeps {
  send(size: Size, claim: boolean): Promise<ResizeOutcome>;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  /** Called with true once a size is accepted, false while refused. */
  onAccepted(accepted: boolean): void;
}

export const RETRY_MS = 2000;
export const MAX_RETRIES = 20;

export class FollowResizer {
  private inFlight = false;
  private waiting: { size: Size; claim: boolean } | null = null;
  private lastSent: Size | null = null;
  private retries = 0;
  private retryTimer: unknown = null;
  private stopped = false;

  constructor(private readonly deps: FollowResizeDeps) {}

  /** A new container size (sent when it differs by at least 1 px), or a claim of the lease. */
  request(size: Size, claim = false): void {
    if (this.stopped) return;
    const same = this.lastSent && this.lastSent.width === size.width && this.lastSent.height === size.height;
    if (same && !claim) return;
    this.waiting = { size, claim: claim || (this.waiting?.claim ?? false) };
    this.retries = 0;
    this.pump();
  }

  stop(): void {
    this.stopped = true;
    this.waiting = null;
    if (this.retryTimer !== null) this.deps.clearTimer(this.retryTimer);
  }

  private pump(): void {
    if (this.inFlight || !this.waiting || this.stopped) return;
    if (this.retryTimer !== null) {
      this.deps.clearTimer(this.retryTimer);
      this.retryTimer = null;
    }
    const next = this.waiting;
    this.waiting = null;
    this.inFlight = true;
    this.lastSent = next.size;
    void this.deps.send(next.size, next.claim).then((outcome) => {
      this.inFlight = false;
      if (this.stopped) return;
      if (outcome === 'accepted') {
        this.retries = 0;
        this.deps.onAccepted(true);
      } else {
        this.deps.onAccepted(false);
        if (outcome === 'failed' && !this.waiting && this.retries < MAX_RETRIES) {
          this.retries++;
          this.retryTimer = this.deps.setTimer(() => {
            this.retryTimer = null;
            if (!this.waiting) this.waiting = next;
            this.pump();
          }, RETRY_MS);
        }
      }
      this.pump();
    });
  }
}
