// Window regions: layout mode by width, and the widths of the sidebar and the right panel.

export type LayoutMode = 'phone' | 'compact' | 'desktop';

export function layoutModeFor(width: number): LayoutMode {
  if (width <= 767) return 'phone';
  if (width <= 1023) return 'compact';
  return 'desktop';
}

export const SIDEBAR_DEFAULT = 300;
export const SIDEBAR_MIN = 300;
export const SIDEBAR_MAX = 420;
export const STAGE_MIN_BESIDE_SIDEBAR = 280;
export const RIGHT_DEFAULT = 280;
export const RIGHT_MIN = 200;
export const RIGHT_MAX = 1600;
export const STAGE_MIN_BESIDE_RIGHT = 420;
export const CLOSE_SLACK = 24;

export type WidthDecision = { close: true } | { close: false; width: number };

/** A sidebar drag: below the minimum by more than the slack closes it. */
export function sidebarDrag(requested: number, windowWidth: number): WidthDecision {
  if (requested < SIDEBAR_MIN - CLOSE_SLACK) return { close: true };
  const roomLimit = Math.max(SIDEBAR_MIN, windowWidth - STAGE_MIN_BESIDE_SIDEBAR);
  return { close: false, width: Math.round(Math.min(SIDEBAR_MAX, roomLimit, Math.max(SIDEBAR_MIN, requested))) };
}

export function clampSidebar(width: number, windowWidth: number): number {
  const d = sidebarDrag(Math.max(width, SIDEBAR_MIN), windowWidth);
  return d.close ? SIDEBAR_DEFAULT : d.width;
}

/** A right panel drag: never leaves less than 420 px for the stage. */
export function rightPanelDrag(requested: number, windowWidth: number, sidebarWidth: number): WidthDecision {
  if (requested < RIGHT_MIN - CLOSE_SLACK) return { close: true };
  const room = windowWidth - sidebarWidth - STAGE_MIN_BESIDE_RIGHT;
  const width = Math.min(RIGHT_MAX, Math.max(RIGHT_MIN, requested), Math.max(RIGHT_MIN, room));
  return { close: false, width: Math.round(width) };
}

export function clampRightPanel(width: number, windowWidth: number, sidebarWidth: number): number {
  const d = rightPanelDrag(Math.max(width, RIGHT_MIN), windowWidth, sidebarWidth);
  return d.close ? RIGHT_DEFAULT : d.width;
}

/** The stage re-opens the panel only when 420 + 24 px would remain. */
export function rightPanelFits(windowWidth: number, sidebarWidth: number, panelWidth: number): boolean {
  return windowWidth - sidebarWidth - panelWidth >= STAGE_MIN_BESIDE_RIGHT + CLOSE_SLACK;
}

// Right panel tabs.
export type TabKind = 'sideChat' | 'browser' | 'files' | 'terminal' | 'tasks' | 'review' | 'notes' | 'cards' | 'canvas' | 'docPreview';

export const TAB_KINDS: TabKind[] = ['sideChat', 'browser', 'files', 'terminal', 'tasks', 'review', 'notes', 'cards', 'canvas', 'docPreview'];
export const PLUS_MENU_KINDS: TabKind[] = ['sideChat', 'browser', 'files', 'terminal', 'tasks', 'notes', 'cards'];
export const STRIP_KINDS: TabKind[] = ['sideChat', 'browser', 'files', 'terminal', 'tasks', 'review'];

export interface RightTabs {
  openTabs: string[];
  activeTab: string | null;
}

export function tabKind(id: string): TabKind | null {
  const m = /^([A-Za-z]+)(?:-(\d+))?$/.exec(id);
  if (!m) return null;
  const kind = m[1] as TabKind;
  if (!TAB_KINDS.includes(kind)) return null;
  // A terminal tab carries its session's number, which starts at 1.
  if (m[2] !== undefined && Number(m[2]) < (kind === 'terminal' ? 1 : 2)) return null;
  return kind;
}

/** Opening a kind that is open activates it. */
export function openTab(tabs: RightTabs, kind: TabKind): RightTabs {
  const existing = tabs.openTabs.find((id) => tabKind(id) === kind);
  if (existing) return existing === tabs.activeTab ? tabs : { ...tabs, activeTab: existing };
  return { openTabs: [...tabs.openTabs, kind], activeTab: kind };
}

/** "+" adds a further instance next to the active tab, numbered with the smallest free n ≥ 2. */
export function addTabInstance(tabs: RightTabs, kind: TabKind): RightTabs {
  const taken = new Set(tabs.openTabs);
  let id: string = kind;
  if (taken.has(kind)) {
    let n = 2;
    while (taken.has(`${kind}-${n}`)) n += 1;
    id = `${kind}-${n}`;
  }
  const at = tabs.activeTab ? tabs.openTabs.indexOf(tabs.activeTab) + 1 : tabs.openTabs.length;
  const openTabs = [...tabs.openTabs.slice(0, at), id, ...tabs.openTabs.slice(at)];
  return { openTabs, activeTab: id };
}

/** Closing the active tab activates the last remaining one. */
export function closeTab(tabs: RightTabs, id: string): RightTabs {
  if (!tabs.openTabs.includes(id)) return tabs;
  const openTabs = tabs.openTabs.filter((t) => t !== id);
  const activeTab = tabs.activeTab === id ? (openTabs[openTabs.length - 1] ?? null) : tabs.activeTab;
  return { openTabs, activeTab };
}

export const RIGHT_TABS_KEY = 'tavro.desktop.rightPanelTabs.v1';

export function parseRightTabs(raw: string | null): RightTabs {
  const empty: RightTabs = { openTabs: [], activeTab: null };
  if (!raw) return empty;
  try {
    const v = JSON.parse(raw) as { openTabs?: unknown; activeTab?: unknown };
    if (!Array.isArray(v.openTabs)) return empty;
    const openTabs = [...new Set(v.openTabs.filter((t): t is string => typeof t === 'string' && tabKind(t) !== null))];
    const activeTab = typeof v.activeTab === 'string' && openTabs.includes(v.activeTab) ? v.activeTab : (openTabs[openTabs.length - 1] ?? null);
    return { openTabs, activeTab };
  } catch {
    return empty;
  }
}
