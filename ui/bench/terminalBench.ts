// A flood drawn by xterm in the page's own web engine, without the shell: either a bare xterm
// with the widget's options, or the dock's terminal widget itself over a stand-in backend that
// keeps the shell's output window (pauses past the high mark until acknowledgements bring the
// unacknowledged output under the low one). Times from the first chunk to the frame whose rows
// show the end marker. Query: mode=bare|widget, mb, chunk (KiB), and for bare: eol, unicode,
// links, search (1 loads the addon or option).
import { SearchAddon } from '@xterm/addon-search';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import type { PtyBackend, PtyDataHandler } from '../src/surfaces/terminal/ptyBridge';
import { TerminalWidget } from '../src/surfaces/terminal/terminalWidget';

const query = new URLSearchParams(location.search);
const flag = (name: string, fallback: boolean) => (query.has(name) ? query.get(name) === '1' : fallback);
const megabytes = Number(query.get('mb') ?? 2);
const chunkBytes = Number(query.get('chunk') ?? 64) * 1024;

// The shell's marks: it resumes with one event still to draw.
const HIGH_MARK = 128 * 1024;
const LOW_MARK = HIGH_MARK - chunkBytes;
const slot = document.getElementById('slot') as HTMLDivElement;

// What `yes 0123…z` sends through a terminal: the line discipline turns each "\n" into "\r\n".
const LINE = '0123456789abcdefghijklmnopqrstuvwxyz\r\n';
function chunks(): string[] {
  const total = megabytes * 1_000_000;
  const out: string[] = [];
  const block = LINE.repeat(Math.ceil(chunkBytes / LINE.length)).slice(0, chunkBytes);
  for (let sent = 0; sent < total; sent += chunkBytes) out.push(block.slice(0, Math.min(chunkBytes, total - sent)));
  out.push('\r\nFLOOD_END\r\n');
  return out;
}

type Sink = (data: string, end: number) => void;

/** Sends the chunks as the shell does: each as its own task, paused while too much is unacknowledged. */
function pour(sink: Sink): { ack(upTo: number): void } {
  const list = chunks();
  let next = 0;
  let sent = 0;
  let acked = 0;
  let paused = false;
  let scheduled = false;
  const step = () => {
    scheduled = false;
    if (next >= list.length) return;
    if (sent - acked >= HIGH_MARK) {
      paused = true;
      return;
    }
    const data = list[next++];
    sent += data.length;
    sink(data, sent);
    schedule();
  };
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    setTimeout(step, 0);
  };
  schedule();
  return {
    ack(upTo) {
      acked = Math.max(acked, upTo);
      if (paused && sent - acked <= LOW_MARK) {
        paused = false;
        schedule();
      }
    },
  };
}

function watchForEnd(started: number): void {
  const look = () => {
    const rows = [...document.querySelectorAll('.xterm-rows > div')].map((r) => r.textContent ?? '');
    if (rows.some((r) => r.startsWith('FLOOD_END'))) {
      const ms = performance.now() - started;
      (window as unknown as { __benchResult: unknown }).__benchResult = { ms, mbPerS: megabytes / (ms / 1000) };
    } else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

function bare(): void {
  const term = new Terminal({ cursorBlink: true, fontSize: 13, fontFamily: 'monospace', convertEol: flag('eol', true), allowProposedApi: true });
  if (flag('unicode', true)) {
    term.loadAddon(new Unicode11Addon());
    term.unicode.activeVersion = '11';
  }
  if (flag('links', true)) term.loadAddon(new WebLinksAddon());
  if (flag('search', true)) term.loadAddon(new SearchAddon());
  term.open(slot);
  let acked = 0;
  const started = performance.now();
  const flow = pour((data, end) =>
    term.write(data, () => {
      // The widget acknowledges in 16 KiB steps.
      if (end - acked >= 16 * 1024 || end >= megabytes * 1_000_000) flow.ack((acked = end));
    }),
  );
  watchForEnd(started);
}

function widget(): void {
  let onData: PtyDataHandler = () => undefined;
  let flow: { ack(upTo: number): void } | null = null;
  const backend: PtyBackend = {
    open: async () => 'bench',
    write: () => undefined,
    resize: () => undefined,
    close: () => undefined,
    closeAll: () => undefined,
    ack: (_id, upTo) => flow?.ack(upTo),
    listen: async (data) => {
      onData = data;
      return () => undefined;
    },
  };
  void backend.listen((id, data, end) => w.write(data, end), () => undefined);
  const w = new TerminalWidget(backend, { cwd: '/', projectPath: '' }, {
    starting: () => undefined,
    openRequested: () => undefined,
    opened: () => {
      const started = performance.now();
      flow = pour((data, end) => onData('bench', data, end));
      watchForEnd(started);
    },
    failed: (error) => console.error(error),
    exited: () => undefined,
    openLink: () => undefined,
  });
  w.mount(slot);
}

if (query.get('mode') === 'widget') widget();
else bare();
