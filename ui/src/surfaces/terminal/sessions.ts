// The dock's terminal sessions: one per terminal tab, numbered for the page's life.

export const MAX_TERMINAL_SESSIONS = 10;

export type TerminalStatus = 'idle' | 'starting' | 'open' | 'error' | 'exited';

export interface TerminalSession {
  id: string;
  name: string;
  cwd: string;
  projectPath: string;
  /** True once the user picked this session's folder; the dock's folder no longer moves it. */
  ownFolder: boolean;
  status: TerminalStatus;
  error: string | null;
  generation: number;
  ptyId: string | null;
}

export interface SessionList {
  sessions: TerminalSession[];
  activeId: string | null;
  /** The number the next session gets; reset with the list. */
  nextNumber: number;
}

export const EMPTY_SESSION_LIST: SessionList = { sessions: [], activeId: null, nextNumber: 1 };

export type AddResult = { ok: true; list: SessionList; session: TerminalSession } | { ok: false; reason: 'limit' };

/** A new session right after the active tab, made active; refused at the limit. */
export function addSession(list: SessionList, cwd: string, projectPath: string): AddResult {
  if (list.sessions.length >= MAX_TERMINAL_SESSIONS) return { ok: false, reason: 'limit' };
  const n = list.nextNumber;
  const session: TerminalSession = { id: `terminal-${n}`, name: `zsh${n}`, cwd, projectPath, ownFolder: false, status: 'idle', error: null, generation: 0, ptyId: null };
  const activeAt = list.sessions.findIndex((s) => s.id === list.activeId);
  const at = activeAt < 0 ? list.sessions.length : activeAt + 1;
  const sessions = [...list.sessions.slice(0, at), session, ...list.sessions.slice(at)];
  return { ok: true, list: { sessions, activeId: session.id, nextNumber: n + 1 }, session };
}

/** Removes a session; the last remaining one becomes active when the active one went. */
export function removeSession(list: SessionList, id: string): SessionList {
  if (!list.sessions.some((s) => s.id === id)) return list;
  const sessions = list.sessions.filter((s) => s.id !== id);
  const activeId = list.activeId === id || !sessions.some((s) => s.id === list.activeId) ? (sessions[sessions.length - 1]?.id ?? null) : list.activeId;
  return { ...list, sessions, activeId };
}

export function activateSession(list: SessionList, id: string): SessionList {
  return list.activeId === id || !list.sessions.some((s) => s.id === id) ? list : { ...list, activeId: id };
}

export function updateSession(list: SessionList, id: string, change: Partial<TerminalSession>): SessionList {
  let changed = false;
  const sessions = list.sessions.map((s) => {
    if (s.id !== id) return s;
    const next = { ...s, ...change };
    if ((Object.keys(change) as (keyof TerminalSession)[]).every((key) => Object.is(s[key], next[key]))) return s;
    changed = true;
    return next;
  });
  return changed ? { ...list, sessions } : list;
}

/** A restart: the old terminal is forgotten and a new generation (new widget, new terminal) starts. */
export function restartSession(list: SessionList, id: string): SessionList {
  const session = list.sessions.find((s) => s.id === id);
  if (!session) return list;
  return updateSession(list, id, { ptyId: null, status: 'starting', error: null, generation: session.generation + 1 });
}

/** A new dock folder moves the sessions that have not started a terminal and have no folder of their own. */
export function adoptFolder(list: SessionList, cwd: string, projectPath: string): SessionList {
  let next = list;
  for (const s of list.sessions) {
    if ((s.status === 'idle' || s.status === 'error') && s.ptyId === null && !s.ownFolder) next = updateSession(next, s.id, { cwd, projectPath });
  }
  return next;
}

/** Whether output or an exit for `ptyId` belongs to the session's current terminal. */
export function isCurrentTerminal(session: TerminalSession | undefined, ptyId: unknown): boolean {
  return !!session && typeof ptyId === 'string' && session.ptyId === ptyId;
}
