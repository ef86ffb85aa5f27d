// One terminal widget: an xterm emulator bound to one shell terminal, for one session generation.
// The widget lives in the dock controller, not in React, so it survives the panel closing; the
// panel lends it a container while it is shown.
import { FitAddon } from '@xterm/addon-fit';
import { SearchAddon } from '@xterm/addon-search';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { requestContextMenu } from '../contextActions/contextMenuBus';
import { OutputAcknowledger } from './flowControl';
import { OutputFeed } from './outputFeed';
import type { PtyBackend } from './ptyBridge';
import { hardwareWebgl } from './renderer';
import { rootVariables, terminalFont, terminalTheme } from './theme';

export const MIN_CONTAINER_PX = 40;
export const FIT_DELAY_MS = 120;
/** The most of a selection a right click offers to the context menu. */
export const SELECTION_MENU_CHARS = 8000;

export interface WidgetEvents {
  starting(): void;
  /** The shell is asked for a terminal; `opened` or `failed` follows unless the widget is disposed. */
  openRequested(): void;
  opened(ptyId: string): void;
  failed(error: string): void;
  exited(): void;
  /** A link in the output was clicked. */
  openLink(uri: string): void;
}

export interface WidgetStart {
  cwd: string;
  projectPath: string;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class TerminalWidget {
  readonly element: HTMLDivElement;
  private readonly term: Terminal;
  private readonly fit = new FitAddon();
  private readonly search = new SearchAddon();
  private ptyId: string | null = null;
  private started = false;
  private inFlight = false;
  private disposed = false;
  private container: HTMLElement | null = null;
  private observer: ResizeObserver | null = null;
  private fitTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly themeObserver: MutationObserver;
  private acknowledger: OutputAcknowledger | null = null;
  private readonly feed: OutputFeed;
  /** The renderer in use: "webgl" when the GPU renderer loaded, else "dom". */
  renderer: 'webgl' | 'dom' = 'dom';

  constructor(
    private readonly backend: PtyBackend,
    private readonly start: WidgetStart,
    private readonly events: WidgetEvents,
  ) {
    const read = rootVariables();
    this.term = new Terminal({
      cursorBlink: true,
      fontSize: 13,
      fontFamily: terminalFont(read),
      convertEol: true,
      theme: terminalTheme(read),
      allowProposedApi: true,
    });
    this.term.loadAddon(this.fit);
    this.term.loadAddon(this.search);
    this.term.loadAddon(new Unicode11Addon());
    this.term.unicode.activeVersion = '11';
    this.term.loadAddon(new WebLinksAddon((event, uri) => {
      event.preventDefault();
      this.events.openLink(uri);
    }));
    this.term.onData((data) => {
      if (this.ptyId) this.backend.write(this.ptyId, data);
    });
    this.term.attachCustomKeyEventHandler((e) => this.clipboardKey(e));
    this.feed = new OutputFeed({
      write: (data, parsed) => this.term.write(data, parsed),
      parsed: (_data, end) => this.acknowledger?.drawnUpTo(end),
    });
    this.element = document.createElement('div');
    this.element.className = 'tavro-terminal-widget';
    // A right click on a selection offers it to the window's context menu; without a selection
    // (or without a menu layer) the click is left alone.
    this.element.addEventListener('contextmenu', (event) => {
      const selectedText = this.term.getSelection();
      if (!selectedText) return;
      const target = { surface: 'terminal-selection' as const, selectedText: selectedText.slice(0, SELECTION_MENU_CHARS), label: 'Terminal selection' };
      if (requestContextMenu({ target, x: event.clientX, y: event.clientY })) event.preventDefault();
    });
    // Theme and font follow the page's theme without reopening the terminal.
    this.themeObserver = new MutationObserver(() => this.applyTheme());
    this.themeObserver.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme-id', 'data-theme-mode', 'style'] });
  }

  get currentPtyId(): string | null {
    return this.ptyId;
  }

  /** True while the shell is opening this widget's terminal. */
  get opening(): boolean {
    return this.inFlight;
  }

  /** Shows the widget in `container`; starts the terminal once the container is big enough. */
  mount(container: HTMLElement): () => void {
    this.container = container;
    container.appendChild(this.element);
    this.feed.show();
    this.observer = new ResizeObserver(() => this.containerResized());
    this.observer.observe(container);
    this.containerResized();
    return () => {
      this.observer?.disconnect();
      this.observer = null;
      if (this.element.parentElement === container) container.removeChild(this.element);
      if (this.container === container) {
        this.container = null;
        this.feed.hide();
      }
    };
  }

  focus(): void {
    this.term.focus();
  }

  find(text: string, backwards = false): boolean {
    if (!text) return false;
    return backwards ? this.search.findPrevious(text) : this.search.findNext(text);
  }

  /** Output from the shell for this widget's terminal; a hidden widget takes it in piece by piece. */
  write(data: string, end: number | null): void {
    if (!this.disposed) this.feed.write(data, end);
  }

  /** The shell's process ended; the notice follows whatever output is still on its way. */
  exited(): void {
    this.ptyId = null;
    this.write('\r\n[process exited]\r\n', null);
    this.events.exited();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.feed.stop();
    if (this.fitTimer) clearTimeout(this.fitTimer);
    this.observer?.disconnect();
    this.themeObserver.disconnect();
    if (this.ptyId) this.backend.close(this.ptyId);
    this.ptyId = null;
    this.term.dispose();
    this.element.remove();
  }

  private bigEnough(): boolean {
    const box = this.container?.getBoundingClientRect();
    return !!box && box.width >= MIN_CONTAINER_PX && box.height >= MIN_CONTAINER_PX;
  }

  private containerResized(): void {
    if (this.disposed || !this.bigEnough()) return;
    if (!this.started) {
      this.started = true;
      void this.open();
      return;
    }
    if (this.fitTimer) clearTimeout(this.fitTimer);
    this.fitTimer = setTimeout(() => {
      this.fitTimer = null;
      this.fitAndSend();
    }, FIT_DELAY_MS);
  }

  private fitAndSend(): void {
    if (this.disposed || !this.bigEnough()) return;
    try {
      this.fit.fit();
    } catch {
      return;
    }
    if (this.ptyId) this.backend.resize(this.ptyId, this.term.cols, this.term.rows);
  }

  private async open(): Promise<void> {
    this.events.starting();
    try {
      this.term.open(this.element);
      this.loadRenderer();
      this.fit.fit();
      if (this.container) this.term.focus();
    } catch {
      this.events.failed('Terminal DOM attach failed');
      return;
    }
    let ptyId: string;
    this.inFlight = true;
    this.events.openRequested();
    try {
      ptyId = await this.backend.open({ cwd: this.start.cwd, ...(this.start.projectPath ? { projectPath: this.start.projectPath } : {}), cols: this.term.cols, rows: this.term.rows });
    } catch (error) {
      this.inFlight = false;
      if (this.disposed) return;
      const text = errorText(error);
      this.term.write(`\r\n[failed to open PTY: ${text}]\r\n`);
      this.events.failed(text);
      return;
    }
    this.inFlight = false;
    // Closed or restarted while the terminal was being opened: it has no widget to go to.
    if (this.disposed) {
      this.backend.close(ptyId);
      return;
    }
    this.ptyId = ptyId;
    this.acknowledger = new OutputAcknowledger((upTo) => this.backend.ack(ptyId, upTo));
    this.events.opened(ptyId);
    this.fitAndSend();
  }

  private loadRenderer(): void {
    // The GPU renderer draws floods far faster; without a GPU behind WebGL the DOM renderer stays.
    if (!hardwareWebgl()) {
      this.element.dataset.renderer = 'dom';
      return;
    }
    void import('@xterm/addon-webgl')
      .then(({ WebglAddon }) => {
        if (this.disposed) return;
        const webgl = new WebglAddon();
        webgl.onContextLoss(() => {
          webgl.dispose();
          this.renderer = 'dom';
          this.element.dataset.renderer = 'dom';
        });
        this.term.loadAddon(webgl);
        this.renderer = 'webgl';
      })
      .catch(() => {
        this.renderer = 'dom';
      })
      .finally(() => {
        this.element.dataset.renderer = this.renderer;
      });
  }

  private applyTheme(): void {
    const read = rootVariables();
    this.term.options.theme = terminalTheme(read);
    this.term.options.fontFamily = terminalFont(read);
  }

  /** The text selected in the terminal ("" when none). */
  selection(): string {
    return this.term.getSelection();
  }

  /** Ctrl+Shift+C copies the selection and Ctrl+Shift+V pastes, as terminals do; other keys go to the shell. */
  private clipboardKey(e: KeyboardEvent): boolean {
    if (e.type !== 'keydown' || !e.ctrlKey || !e.shiftKey || e.altKey) return true;
    const key = e.key.toLowerCase();
    if (key === 'c') {
      const selection = this.term.getSelection();
      if (selection) void navigator.clipboard?.writeText(selection).catch(() => undefined);
      e.preventDefault();
      return false;
    }
    if (key === 'v') {
      void navigator.clipboard
        ?.readText()
        .then((text) => {
          if (text) this.term.paste(text);
        })
        .catch(() => undefined);
      e.preventDefault();
      return false;
    }
    return true;
  }
}
