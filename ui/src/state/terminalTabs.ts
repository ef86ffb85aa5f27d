// The terminal sessions as the right panel's tab strip sees them. The dock publishes its list here
// and takes the strip's requests (activate, close, add) through the port it connects; the frame
// reads the list without loading any terminal code.

export interface TerminalTabSession {
  /** "terminal-{n}", also the id of the session's right panel tab. */
  id: string;
  name: string;
}

export interface TerminalTabsSnapshot {
  sessions: TerminalTabSession[];
  activeId: string | null;
  /** False until a dock with sessions of its own publishes (a shell preview never does). */
  connected: boolean;
}

export interface TerminalTabsPort {
  activate(id: string): void;
  close(id: string): void;
  add(): void;
}

const DISCONNECTED: TerminalTabsSnapshot = { sessions: [], activeId: null, connected: false };

let snapshot: TerminalTabsSnapshot = DISCONNECTED;
let port: TerminalTabsPort | null = null;
const listeners = new Set<() => void>();

function sameSessions(a: TerminalTabSession[], b: TerminalTabSession[]): boolean {
  return a.length === b.length && a.every((s, i) => s.id === b[i]?.id && s.name === b[i]?.name);
}

export const terminalTabs = {
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },

  getSnapshot(): TerminalTabsSnapshot {
    return snapshot;
  },

  /** The dock's list; an unchanged list keeps the snapshot, so readers do not render again. */
  publish(sessions: TerminalTabSession[], activeId: string | null): void {
    if (snapshot.connected && snapshot.activeId === activeId && sameSessions(snapshot.sessions, sessions)) return;
    snapshot = { sessions: sessions.map(({ id, name }) => ({ id, name })), activeId, connected: true };
    for (const listener of [...listeners]) listener();
  },

  /** The dock that answers the strip's requests; the returned function disconnects it. */
  connect(next: TerminalTabsPort): () => void {
    port = next;
    return () => {
      if (port !== next) return;
      port = null;
      snapshot = DISCONNECTED;
      for (const listener of [...listeners]) listener();
    };
  },

  activate(id: string): void {
    port?.activate(id);
  },

  close(id: string): void {
    port?.close(id);
  },

  /** Asks the dock for a new session; false when no dock answers. */
  add(): boolean {
    if (!port || !snapshot.connected) return false;
    port.add();
    return true;
  },
};
