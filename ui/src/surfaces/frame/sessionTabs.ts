// Terminal tabs of the right panel follow the dock's sessions: one tab per session, whose id is the
// session's id; the bare "terminal" tab stands in until a session exists.
import { tabKind, type RightTabs } from './layout';
import type { TerminalTabsSnapshot } from '../../state/terminalTabs';

const BARE = 'terminal';

function isTerminalTab(id: string | null): id is string {
  return id !== null && tabKind(id) === 'terminal';
}

/**
 * The tabs with the dock's sessions applied. `previousActiveId` is the dock's active session when
 * last applied: a change of it moves a shown terminal tab along, and a new session's tab is shown.
 * Unchanged tabs come back as the same object.
 */
export function syncTerminalTabs(tabs: RightTabs, dock: TerminalTabsSnapshot, previousActiveId: string | null): RightTabs {
  if (!dock.connected) return tabs;
  const ids = dock.sessions.map((s) => s.id);
  const live = new Set(ids);
  const active = dock.activeId !== null && live.has(dock.activeId) ? dock.activeId : null;
  const placed = new Set<string>();
  const openTabs: string[] = [];
  let bareAt = -1;
  for (const id of tabs.openTabs) {
    if (!isTerminalTab(id)) openTabs.push(id);
    else if (live.has(id) && !placed.has(id)) {
      openTabs.push(id);
      placed.add(id);
    } else if (id === BARE) {
      // Without a session yet the bare tab stays: it is what shows the dock, which makes the first one.
      if (active === null) openTabs.push(id);
      else bareAt = openTabs.length;
    }
  }
  const added = new Set<string>();
  ids.forEach((id, i) => {
    if (placed.has(id)) return;
    const before = ids.slice(0, i).reverse().find((other) => placed.has(other));
    const after = ids.slice(i + 1).find((other) => placed.has(other));
    const at = before !== undefined ? openTabs.indexOf(before) + 1 : after !== undefined ? openTabs.indexOf(after) : bareAt >= 0 ? bareAt : openTabs.length;
    openTabs.splice(at, 0, id);
    placed.add(id);
    added.add(id);
    if (bareAt >= at) bareAt += 1;
  });

  let activeTab = tabs.activeTab;
  if (activeTab === BARE && active !== null) activeTab = active;
  else if (active !== null && (added.has(active) || (active !== previousActiveId && isTerminalTab(activeTab)))) activeTab = active;
  if (activeTab !== null && !openTabs.includes(activeTab)) activeTab = openTabs[openTabs.length - 1] ?? null;

  const same = activeTab === tabs.activeTab && openTabs.length === tabs.openTabs.length && openTabs.every((id, i) => id === tabs.openTabs[i]);
  return same ? tabs : { openTabs, activeTab };
}

/** Whether a right panel tab is one of the dock's sessions. */
export function isSessionTab(id: string | null, dock: TerminalTabsSnapshot): id is string {
  return id !== null && dock.connected && dock.sessions.some((s) => s.id === id);
}

/** Opening the terminal shows the dock's active session's tab when it is open. */
export function preferredTerminalTab(tabs: RightTabs, dock: TerminalTabsSnapshot): RightTabs | null {
  const id = dock.activeId;
  if (!isSessionTab(id, dock) || !tabs.openTabs.includes(id)) return null;
  return tabs.activeTab === id ? tabs : { ...tabs, activeTab: id };
}
