// The log of the one job whose pane is open: read whole with "job/logs", then followed through the
// host's "job/log" pushes, bounded like every job log.
import type { HostClient } from '../../host/client';
import type { HostPush, HostResponse } from '../../host/protocol';
import { capJobLog } from './jobs';

export interface JobLogSnapshot {
  jobId: string | null;
  text: string;
  loading: boolean;
  /** The failed reply of the last read, for the pane to word in the page's language. */
  failure: HostResponse | null;
}

const CLOSED: JobLogSnapshot = { jobId: null, text: '', loading: false, failure: null };

/** The job id and text of a "job/log" push: its `chunk` object, or the fields beside its type. */
export function readLogPush(push: HostPush): { jobId: string; text: string } | null {
  if (push.type !== 'job/log') return null;
  const chunk = typeof push.chunk === 'object' && push.chunk !== null ? (push.chunk as Record<string, unknown>) : push;
  const jobId = typeof chunk.jobId === 'string' ? chunk.jobId : typeof push.jobId === 'string' ? push.jobId : '';
  const text = typeof chunk.text === 'string' ? chunk.text : typeof push.text === 'string' ? push.text : '';
  return jobId && text ? { jobId, text } : null;
}

export class JobLogFollower {
  private snapshot: JobLogSnapshot = CLOSED;
  private readonly listeners = new Set<() => void>();
  private readonly stopPushes: () => void;
  /** Bumped by every read, so a reply for an older read or another job is dropped. */
  private reads = 0;
  /** Chunks pushed while a read is on its way; the reply may or may not hold them already. */
  private pending: string[] | null = null;

  constructor(private readonly client: HostClient) {
    this.stopPushes = client.subscribe((push) => {
      const chunk = readLogPush(push);
      if (!chunk || chunk.jobId !== this.snapshot.jobId) return;
      if (this.pending) this.pending.push(chunk.text);
      else this.set({ ...this.snapshot, text: capJobLog(this.snapshot.text + chunk.text) });
    });
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): JobLogSnapshot => this.snapshot;

  dispose(): void {
    this.stopPushes();
    this.listeners.clear();
  }

  /** Shows `jobId`'s log (another job's log is forgotten). */
  open(jobId: string): void {
    if (this.snapshot.jobId === jobId) return;
    this.set({ jobId, text: '', loading: true, failure: null });
    void this.reload();
  }

  close(): void {
    this.reads++;
    this.pending = null;
    this.set(CLOSED);
  }

  /** Reads the open job's whole log again. */
  async reload(): Promise<void> {
    const jobId = this.snapshot.jobId;
    if (!jobId || !this.client.supportsCommand('job/logs')) return;
    const read = ++this.reads;
    this.pending = [];
    const response = await this.client.request({ type: 'job/logs', input: { jobId } });
    if (read !== this.reads) return;
    const pushed = this.pending ?? [];
    this.pending = null;
    if (!response.success) {
      this.set({ ...this.snapshot, loading: false, failure: response });
      return;
    }
    const chunks = (response.data as { chunks?: unknown } | undefined)?.chunks;
    let text = (Array.isArray(chunks) ? chunks : []).map((chunk) => (typeof chunk?.text === 'string' ? (chunk.text as string) : '')).join('');
    // A chunk the reply already ends with was written before the read was answered.
    for (const chunk of pushed) if (!text.endsWith(chunk)) text += chunk;
    this.set({ jobId, text: capJobLog(text), loading: false, failure: null });
  }

  private set(next: JobLogSnapshot): void {
    this.snapshot = next;
    for (const listener of this.listeners) listener();
  }
}
