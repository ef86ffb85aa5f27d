// The shell's terminal commands and events, as the dock uses them.
import { shellInvoke, shellListen, type Unlisten } from '../../host/shell';

export interface PtyOpenArgs {
  cwd: string;
  projectPath?: string;
  cols: number;
  rows: number;
}

/** `end`: the count of output bytes the terminal has sent up to and including this chunk. */
export type PtyDataHandler = (ptyId: string, data: string, end: number | null) => void;

export interface PtyBackend {
  open(args: PtyOpenArgs): Promise<string>;
  write(ptyId: string, data: string): void;
  resize(ptyId: string, cols: number, rows: number): void;
  close(ptyId: string): void;
  closeAll(): void;
  /** Tells the shell the page has drawn the output up to byte `upTo`. */
  ack(ptyId: string, upTo: number): void;
  listen(onData: PtyDataHandler, onExit: (ptyId: string) => void): Promise<Unlisten>;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
}

const ignore = () => undefined;

/** Write, resize, close and acknowledgement failures are ignored: the terminal shows what happened. */
export const shellPtyBackend: PtyBackend = {
  async open(args) {
    // The page acknowledges what it drew, so the shell may pause a terminal that floods.
    const reply = record(await shellInvoke('pty_open', { ...args, ackOutput: true }));
    if (typeof reply.pty_id !== 'string' || reply.pty_id === '') throw new Error('No pty id returned');
    return reply.pty_id;
  },
  write: (ptyId, data) => void shellInvoke('pty_write', { ptyId, data }).catch(ignore),
  resize: (ptyId, cols, rows) => void shellInvoke('pty_resize', { ptyId, cols, rows }).catch(ignore),
  close: (ptyId) => void shellInvoke('pty_close', { ptyId }).catch(ignore),
  closeAll: () => void shellInvoke('pty_close_all').catch(ignore),
  ack: (ptyId, upTo) => void shellInvoke('pty_ack', { ptyId, upTo }).catch(ignore),
  async listen(onData, onExit) {
    const stopData = await shellListen('pty_data', (payload) => {
      const p = record(payload);
      if (typeof p.pty_id === 'string' && typeof p.data === 'string') onData(p.pty_id, p.data, typeof p.end === 'number' ? p.end : null);
    });
    const stopExit = await shellListen('pty_exit', (payload) => {
      const p = record(payload);
      if (typeof p.pty_id === 'string') onExit(p.pty_id);
    });
    return () => {
      stopData();
      stopExit();
    };
  },
};
