import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  adjacentPane,
  applyPreset,
  bindSession,
  closeLayout,
  fitRatios,
  focusPane,
  followActiveSession,
  layoutOf,
  paneInDirection,
  resizeFocused,
  restoreMaximized,
  setRatio,
  splitLayout,
  toggleMaximized,
  type LayoutChange,
  type PaneLayout,
  type PresetCount,
  type Size,
} from './paneLayout';
import { paneKeyCommand } from './paneKeys';
import { leaves, readPaneTree, writePaneTree } from './paneTree';
import { safeStorage } from './preferences';

export const SMALL_NOTICE_MS = 2600;

export interface PaneLayoutInput {
  projectId: string | null;
  activeSessionId: string | null;
  /** In the phone layout only the active pane shows and nothing can be split or resized. */
  phone: boolean;
  /** True while the settings page or a modal overlay is open: the pane keys rest. */
  keysBlocked(): boolean;
  onRefused(refusal: 'limit' | 'small'): void;
}

export interface PaneLayoutApi {
  layout: PaneLayout;
  /** The pane shown alone: the maximised one, or the active one in the phone layout. */
  soloPaneId: string | null;
  onStageSize(size: Size): void;
  focus(paneId: string): void;
  split(paneId: string, orientation: 'row' | 'column'): void;
  close(paneId: string): void;
  bind(paneId: string, sessionId: string | null): void;
  preset(count: PresetCount): void;
  ratio(splitId: string, ratio: number): void;
  toggleMaximized(paneId: string): void;
}

function focusPaneInput(paneId: string): void {
  requestAnimationFrame(() => {
    const pane = document.querySelector<HTMLElement>(`[data-pane-id="${CSS.escape(paneId)}"]`);
    const input = pane?.querySelector<HTMLElement>('textarea:not([disabled])');
    (input ?? pane)?.focus();
  });
}

/** The stage's pane layout for the current scope: its operations, its keys and its storage. */
export function usePaneLayout(input: PaneLayoutInput): PaneLayoutApi {
  const { projectId, activeSessionId, phone } = input;
  const [state, setState] = useState(() => ({ scope: projectId, layout: layoutOf(readPaneTree(safeStorage(), projectId)) }));
  // Switching scope loads that scope's stored layout.
  if (state.scope !== projectId) setState({ scope: projectId, layout: layoutOf(readPaneTree(safeStorage(), projectId)) });
  const [size, setSize] = useState<Size>({ width: 0, height: 0 });
  const sizeRef = useRef(size);
  const latest = useRef(input);
  useEffect(() => {
    latest.current = input;
  });

  const update = useCallback((next: (layout: PaneLayout, size: Size) => PaneLayout | LayoutChange) => {
    setState((s) => {
      const result = next(s.layout, sizeRef.current);
      const change: LayoutChange = 'layout' in result ? result : { layout: result };
      if (change.refused) {
        const refusal = change.refused;
        queueMicrotask(() => latest.current.onRefused(refusal));
      }
      if (change.layout === s.layout) return s;
      if (change.layout.tree !== s.layout.tree) writePaneTree(safeStorage(), s.scope, change.layout.tree);
      return { ...s, layout: change.layout };
    });
  }, []);

  // The primary pane follows the active session.
  useEffect(() => update((layout) => followActiveSession(layout, activeSessionId)), [activeSessionId, state.scope, update]);

  const onStageSize = useCallback((next: Size) => {
    sizeRef.current = next;
    setSize((old) => (old.width === next.width && old.height === next.height ? old : next));
  }, []);

  const api = useMemo(() => {
    const small = (run: () => void) => () => (latest.current.phone ? latest.current.onRefused('small') : run());
    return {
      focus: (paneId: string) => update((layout) => focusPane(layout, paneId)),
      split: (paneId: string, orientation: 'row' | 'column') => small(() => update((layout, s) => splitLayout(layout, paneId, orientation, s)))(),
      close: (paneId: string) => update((layout, s) => closeLayout(layout, paneId, s)),
      bind: (paneId: string, sessionId: string | null) => update((layout) => bindSession(layout, paneId, sessionId)),
      preset: (count: PresetCount) => small(() => update((layout, s) => applyPreset(layout, count, s)))(),
      ratio: (splitId: string, ratio: number) => update((layout, s) => setRatio(layout, splitId, ratio, s)),
      toggleMaximized: (paneId: string) => small(() => update((layout) => toggleMaximized(layout, paneId)))(),
    };
  }, [update]);

  const layoutRef = useRef(state.layout);
  useEffect(() => {
    layoutRef.current = state.layout;
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing || latest.current.keysBlocked()) return;
      const command = paneKeyCommand(e);
      if (!command) return;
      const layout = layoutRef.current;
      if (command.kind === 'restore' && !layout.maximizedPaneId) return;
      if (command.kind === 'maximize' && leaves(layout.tree).length < 2) return;
      e.preventDefault();
      const active = layout.activePaneId;
      switch (command.kind) {
        case 'restore':
          update((l) => restoreMaximized(l));
          break;
        case 'maximize':
          api.toggleMaximized(active);
          break;
        case 'split':
          api.split(active, command.orientation);
          break;
        case 'close':
          api.close(active);
          break;
        case 'cycle':
          update((l) => focusPane(l, adjacentPane(l, command.step)));
          break;
        case 'focus':
          update((l, s) => focusPane(l, paneInDirection(l, command.direction, s)));
          break;
        case 'resize':
          if (latest.current.phone) latest.current.onRefused('small');
          else update((l, s) => resizeFocused(l, command.direction, s));
          break;
      }
      // The state is settled by the next frame: the active pane's text box takes the keys.
      requestAnimationFrame(() => focusPaneInput(layoutRef.current.activePaneId));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [api, update]);

  // What is shown is fitted to the stage as it is now; the stored ratios stay as the user left them.
  const shown = useMemo(() => {
    const tree = fitRatios(state.layout.tree, size);
    return tree === state.layout.tree ? state.layout : { ...state.layout, tree };
  }, [state.layout, size]);
  const soloPaneId = shown.maximizedPaneId ?? (phone && leaves(shown.tree).length > 1 ? shown.activePaneId : null);
  return { layout: shown, soloPaneId, onStageSize, ...api };
}
