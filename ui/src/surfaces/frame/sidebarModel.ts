// The sidebar's rows, derived from the store's session lists and attention sets.
import { BUILT_IN_AGENT_ID, type AppState } from '../../state/appState';
import type { SessionSummary } from '../../state/types';
import type { SidebarMode } from './preferences';

export type SessionRowState = 'working' | 'waiting' | 'completed' | 'failed' | 'offloaded' | 'packMissing' | null;

export interface WorkspaceSession {
  id: string;
  name: string;
  /** `code` for project and external-agent sessions, `chat` for general ones. */
  mode: SidebarMode;
  pinned: boolean;
  state: SessionRowState;
  projectName?: string;
  /** The pack file of a session in cold storage, when the host named one. */
  packPath?: string;
}

export interface SidebarSource {
  generalSessions: AppState['generalSessions'];
  projectSessionsByPath: AppState['projectSessionsByPath'];
  workingSessionIds: AppState['workingSessionIds'];
  completedAttentionSessionIds: AppState['completedAttentionSessionIds'];
  failedAttentionSessionIds: AppState['failedAttentionSessionIds'];
  permissionQueue: AppState['permissionQueue'];
}

const baseName = (path: string) => path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || path;

function rowState(entry: SessionSummary, sets: { working: Set<string>; waiting: Set<string>; completed: Set<string>; failed: Set<string> }): SessionRowState {
  // A session in cold storage cannot run, so its storage state is what the row has to say.
  if (entry.storage?.state === 'offloaded') return 'offloaded';
  if (entry.storage?.state === 'missing-pack') return 'packMissing';
  if (sets.waiting.has(entry.id)) return 'waiting';
  if (sets.working.has(entry.id)) return 'working';
  if (sets.failed.has(entry.id)) return 'failed';
  if (sets.completed.has(entry.id)) return 'completed';
  return null;
}

function modeOf(entry: SessionSummary, listedUnderProject: boolean): SidebarMode {
  if (listedUnderProject || entry.scope?.kind === 'project') return 'code';
  const agentId = entry.backend?.agentId;
  return agentId && agentId !== BUILT_IN_AGENT_ID ? 'code' : 'chat';
}

/** Every listed session once (general list first), archived ones left out. */
export function sidebarSessions(source: SidebarSource): WorkspaceSession[] {
  const sets = {
    working: new Set(source.workingSessionIds),
    waiting: new Set(source.permissionQueue.map((p) => p.sessionId)),
    completed: new Set(source.completedAttentionSessionIds),
    failed: new Set(source.failedAttentionSessionIds),
  };
  const seen = new Set<string>();
  const rows: WorkspaceSession[] = [];
  const add = (entry: SessionSummary, projectPath: string | null) => {
    if (seen.has(entry.id) || entry.isArchived) return;
    seen.add(entry.id);
    const row: WorkspaceSession = {
      id: entry.id,
      name: entry.name,
      mode: modeOf(entry, projectPath !== null),
      pinned: entry.isPinned === true,
      state: rowState(entry, sets),
    };
    const path = projectPath ?? (entry.scope?.kind === 'project' ? entry.scope.projectPath : null);
    if (path) row.projectName = baseName(path);
    const packPath = entry.storage?.packPath;
    if (typeof packPath === 'string' && packPath) row.packPath = packPath;
    rows.push(row);
  };
  for (const entry of source.generalSessions) add(entry, null);
  for (const [path, list] of Object.entries(source.projectSessionsByPath)) for (const entry of list) add(entry, path);
  return rows;
}

/**
 * A selector for `useAppSelector`: it recomputes only when one of its inputs changed, so streamed
 * deltas (which touch messages, not lists) keep the same rows and do not re-render the sidebar.
 */
export function createSidebarSelector(): (state: AppState) => WorkspaceSession[] {
  let last: SidebarSource | null = null;
  let rows: WorkspaceSession[] = [];
  return (state) => {
    if (
      last &&
      last.generalSessions === state.generalSessions &&
      last.projectSessionsByPath === state.projectSessionsByPath &&
      last.workingSessionIds === state.workingSessionIds &&
      last.completedAttentionSessionIds === state.completedAttentionSessionIds &&
      last.failedAttentionSessionIds === state.failedAttentionSessionIds &&
      last.permissionQueue === state.permissionQueue
    ) {
      return rows;
    }
    last = {
      generalSessions: state.generalSessions,
      projectSessionsByPath: state.projectSessionsByPath,
      workingSessionIds: state.workingSessionIds,
      completedAttentionSessionIds: state.completedAttentionSessionIds,
      failedAttentionSessionIds: state.failedAttentionSessionIds,
      permissionQueue: state.permissionQueue,
    };
    rows = sidebarSessions(last);
    return rows;
  };
}

/** Whether the general list failed to load (the sidebar then offers a retry). */
export function selectSessionsLoadFailed(state: AppState): boolean {
  return state.sessionListScopes.general.queryStatus === 'error';
}
