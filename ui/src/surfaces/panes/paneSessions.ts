// The sessions a pane may show: those of the current scope (the open project, else the general
// list), without side chats, which live in the right panel.
import type { AppState } from '../../state/appState';
import type { SessionSummary } from '../../state/types';

export interface PaneSessionChoice {
  id: string;
  name: string;
}

export function createScopeSessionsSelector(): (state: AppState) => PaneSessionChoice[] {
  let lastList: SessionSummary[] | null = null;
  let rows: PaneSessionChoice[] = [];
  return (state) => {
    const list = state.projectPath ? (state.projectSessionsByPath[state.projectPath] ?? []) : state.generalSessions;
    if (list === lastList) return rows;
    lastList = list;
    rows = list.filter((s) => s.origin?.kind !== 'side-chat' && !s.isArchived).map((s) => ({ id: s.id, name: s.name ?? '' }));
    return rows;
  };
}
