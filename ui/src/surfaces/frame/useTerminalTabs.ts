// Keeps the right panel's terminal tabs and the dock's sessions in step, both ways.
import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { terminalTabs } from '../../state/terminalTabs';
import { closeTab, type RightTabs } from './layout';
import { isSessionTab, preferredTerminalTab, syncTerminalTabs } from './sessionTabs';

export interface TerminalTabsBinding {
  /** Session names by tab id, for the tab strip's labels. */
  names: Record<string, string>;
  activated(id: string): void;
  /** The user closed a tab in the strip; `tabs` are the tabs before the close. */
  closed(tabs: RightTabs, id: string): void;
  /** "+" for a terminal: a new session in the dock, false when there is no dock to ask. */
  added(): boolean;
  /** Opening the terminal kind: the active session's tab, null to open the kind as usual. */
  open(tabs: RightTabs): RightTabs | null;
}

export function useTerminalTabs(tabs: RightTabs, update: (next: (tabs: RightTabs) => RightTabs) => void): TerminalTabsBinding {
  const dock = useSyncExternalStore(terminalTabs.subscribe, terminalTabs.getSnapshot);
  // The dock's active session when its list was last applied: its change moves a shown terminal tab.
  const applied = useRef<string | null>(null);
  useEffect(() => {
    const previous = applied.current;
    applied.current = dock.activeId;
    update((current) => syncTerminalTabs(current, dock, previous));
  }, [dock, tabs, update]);

  const names = useMemo(() => Object.fromEntries(dock.sessions.map((s) => [s.id, s.name])), [dock.sessions]);
  return {
    names,
    activated: (id) => {
      if (isSessionTab(id, dock) && id !== dock.activeId) terminalTabs.activate(id);
    },
    closed: (before, id) => {
      if (!isSessionTab(id, dock)) return;
      terminalTabs.close(id);
      // The panel's choice of the next tab wins over the dock's own.
      const next = closeTab(before, id).activeTab;
      if (isSessionTab(next, dock)) terminalTabs.activate(next);
    },
    added: () => terminalTabs.add(),
    open: (current) => preferredTerminalTab(current, dock),
  };
}
