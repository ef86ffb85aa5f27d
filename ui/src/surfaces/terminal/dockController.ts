// The terminal dock's sessions and their widgets, for the page's life: the panel that shows them
// may close and open again without ending a terminal.
import type { Unlisten } from '../../host/shell';
import type { PtyBackend } from './ptyBridge';
import { activateSession, addSession, adoptFolder, EMPTY_SESSION_LIST, isCurrentTerminal, removeSession, restartSession, updateSession, type SessionList, type TerminalSession } from './sessions';
import { TerminalWidget } from './terminalWidget';

export interface DockSnapshot {
  list: SessionList;
  sidebarOpen: boolean;
  /** Set when "New terminal" was refused at the limit; cleared by the next change. */
  limitReached: boolean;
}

export interface DockHooks {
  openLink(uri: string): void;
}

type Pending = { data: string; end: number | null }[];

export class TerminalDockController {
  private snapshot: DockSnapshot = { list: EMPTY_SESSION_LIST, sidebarOpen: false, limitReached: false };
  private readonly listeners = new Set<() => void>();
  private readonly widgets = new Map<string, TerminalWidget>();
  private unlisten: Promise<Unlisten> | null = null;
  private opening = 0;
  // Output may come before the reply that names its terminal; it waits here for that reply.
  private readonly early = new Map<string, Pending>();
  private folder = { cwd: '', projectPath: '' };

  constructor(
    private readonly backend: PtyBackend,
    private readonly hooks: DockHooks,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): DockSnapshot => this.snapshot;

  private set(change: Partial<DockSnapshot>): void {
    this.snapshot = { ...this.snapshot, limitReached: false, ...change };
    for (const listener of this.listeners) listener();
  }

  private setList(list: SessionList): void {
    if (list !== this.snapshot.list || this.snapshot.limitReached) this.set({ list });
  }

  private session(id: string): TerminalSession | undefined {
    return this.snapshot.list.sessions.find((s) => s.id === id);
  }

  /**
   * The dock's folder; sessions that have not started take it. A dock shown without sessions (its
   * first showing, or again after its last tab was closed) starts one.
   */
  show(cwd: string, projectPath: string): void {
    this.folder = { cwd, projectPath };
    this.ensureListening();
    if (this.snapshot.list.sessions.length === 0) this.add();
    else this.setList(adoptFolder(this.snapshot.list, cwd, projectPath));
  }

  add(cwd = this.folder.cwd, ownFolder = false): void {
    const added = addSession(this.snapshot.list, cwd, this.folder.projectPath);
    if (!added.ok) {
      this.set({ limitReached: true });
      return;
    }
    this.set({ list: ownFolder ? updateSession(added.list, added.session.id, { ownFolder: true }) : added.list });
  }

  activate(id: string): void {
    this.setList(activateSession(this.snapshot.list, id));
  }

  close(id: string): void {
    this.dropWidget(id);
    this.setList(removeSession(this.snapshot.list, id));
  }

  restart(id: string): void {
    this.dropWidget(id);
    this.setList(restartSession(this.snapshot.list, id));
  }

  toggleSidebar(): void {
    this.set({ sidebarOpen: !this.snapshot.sidebarOpen });
  }

  /** Ends every terminal and forgets the sessions (the shell left, or the page goes). */
  reset(): void {
    for (const id of [...this.widgets.keys()]) this.dropWidget(id);
    this.backend.closeAll();
    this.early.clear();
    this.set({ list: EMPTY_SESSION_LIST });
  }

  /** The widget of a session's current generation, made on first use. */
  widget(id: string): TerminalWidget | null {
    const session = this.session(id);
    if (!session) return null;
    const existing = this.widgets.get(id);
    if (existing) return existing;
    const widget = new TerminalWidget(this.backend, { cwd: session.cwd, projectPath: session.projectPath }, {
      starting: () => this.update(id, widget, { status: 'starting', error: null }),
      openRequested: () => {
        this.opening += 1;
      },
      opened: (ptyId) => {
        this.update(id, widget, { status: 'open', ptyId, error: null });
        // What came before the reply goes first; only then may the early output be forgotten.
        for (const chunk of this.early.get(ptyId) ?? []) widget.write(chunk.data, chunk.end);
        this.early.delete(ptyId);
        this.settled();
      },
      failed: (error) => {
        this.settled();
        this.update(id, widget, { status: 'error', error, ptyId: null });
      },
      exited: () => this.update(id, widget, { status: 'exited', ptyId: null }),
      openLink: (uri) => this.hooks.openLink(uri),
    });
    this.widgets.set(id, widget);
    return widget;
  }

  private settled(): void {
    this.opening = Math.max(0, this.opening - 1);
    if (this.opening === 0) this.early.clear();
  }

  /** Only the session's current widget may change it: a replaced generation's news is stale. */
  private update(id: string, widget: TerminalWidget, change: Partial<TerminalSession>): void {
    if (this.widgets.get(id) !== widget) return;
    this.setList(updateSession(this.snapshot.list, id, change));
  }

  private dropWidget(id: string): void {
    const widget = this.widgets.get(id);
    if (!widget) return;
    this.widgets.delete(id);
    const wasOpening = widget.opening;
    widget.dispose();
    if (wasOpening) this.settled();
  }

  private ensureListening(): void {
    if (this.unlisten) return;
    this.unlisten = this.backend.listen(
      (ptyId, data, end) => {
        const owner = this.owner(ptyId);
        if (owner) owner.write(data, end);
        else if (this.opening > 0) {
          const list = this.early.get(ptyId) ?? [];
          list.push({ data, end });
          this.early.set(ptyId, list);
        }
      },
      (ptyId) => this.owner(ptyId)?.exited(),
    );
  }

  private owner(ptyId: string): TerminalWidget | null {
    for (const [id, widget] of this.widgets) if (isCurrentTerminal(this.session(id), ptyId) && widget.currentPtyId === ptyId) return widget;
    return null;
  }
}
