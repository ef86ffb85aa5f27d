// The line-oriented shell preview used without the desktop shell: each line typed is sent to the
// host's terminal, and its output is kept as a bounded log.
import type { HostClient } from '../../host/client';
import { appendPreview, EMPTY_PREVIEW_LOG, exitLine, plainText, type PreviewLog } from './previewLog';

export interface PreviewSnapshot {
  status: 'idle' | 'starting' | 'open' | 'error' | 'exited';
  error: string | null;
  ptyId: string | null;
  log: PreviewLog;
}

const IDLE: PreviewSnapshot = { status: 'idle', error: null, ptyId: null, log: EMPTY_PREVIEW_LOG };

export class PreviewShell {
  private snapshot: PreviewSnapshot = IDLE;
  private readonly listeners = new Set<() => void>();
  private readonly stopPushes: () => void;

  constructor(
    private readonly client: HostClient,
    private readonly now: () => string = () => new Date().toISOString(),
  ) {
    this.stopPushes = client.subscribe((push) => {
      if (push.ptyId !== this.snapshot.ptyId || this.snapshot.ptyId === null) return;
      if (push.type === 'pty/output' && typeof push.data === 'string') this.append(plainText(push.data));
      if (push.type === 'pty/exit') {
        const code = typeof push.exitCode === 'number' ? push.exitCode : null;
        this.set({ ...this.snapshot, status: 'exited', ptyId: null, log: appendPreview(this.snapshot.log, exitLine(code), this.now()) });
      }
    });
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): PreviewSnapshot => this.snapshot;

  dispose(): void {
    this.stopPushes();
  }

  private set(next: PreviewSnapshot): void {
    this.snapshot = next;
    for (const listener of this.listeners) listener();
  }

  private append(text: string): void {
    const log = appendPreview(this.snapshot.log, text, this.now());
    if (log !== this.snapshot.log) this.set({ ...this.snapshot, log });
  }

  /** Sends one line; the first line (or the first after an exit) opens the terminal. */
  async send(line: string, cwd: string, projectPath: string): Promise<void> {
    if (this.snapshot.status === 'starting') return;
    let ptyId = this.snapshot.ptyId;
    if (!ptyId) {
      this.set({ ...this.snapshot, status: 'starting', error: null });
      const reply = await this.client.request<Record<string, unknown>>({ type: 'pty/open', input: { projectPath, cwd } });
      if (!reply.success) {
        this.set({ ...this.snapshot, status: 'error', error: reply.error ?? 'pty/open failed' });
        return;
      }
      const id = reply.data && typeof reply.data.ptyId === 'string' && reply.data.ptyId ? reply.data.ptyId : null;
      if (!id) {
        this.set({ ...this.snapshot, status: 'error', error: 'No pty id returned' });
        return;
      }
      ptyId = id;
      this.set({ ...this.snapshot, status: 'open', ptyId });
    }
    const written = await this.client.request({ type: 'pty/write', ptyId, data: `${line}\n` });
    if (!written.success) this.set({ ...this.snapshot, error: written.error ?? 'pty/write failed' });
  }
}
