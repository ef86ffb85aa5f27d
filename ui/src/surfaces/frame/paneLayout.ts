// Operations on the stage's pane layout: the tree, the active pane and the maximised one. Each
// returns the layout unchanged (the same object) when nothing changes, or a refusal the frame
// reports as a notice and that leaves the layout as it was.
import { closePane, isLeaf, leaves, MAX_PANES, MIN_PANE_HEIGHT, MIN_PANE_WIDTH, PRIMARY_PANE_ID, splitPane, type PaneLeaf, type PaneNode } from './paneTree';

export type Direction = 'left' | 'right' | 'up' | 'down';
export type LayoutRefusal = 'limit' | 'small';
export type PresetCount = 1 | 2 | 4 | 8;

export interface PaneLayout {
  tree: PaneNode;
  activePaneId: string;
  maximizedPaneId: string | null;
}

export interface Size {
  width: number;
  height: number;
}

export interface Rect extends Size {
  x: number;
  y: number;
}

export interface LayoutChange {
  layout: PaneLayout;
  refused?: LayoutRefusal;
}

const RESIZE_STEP = 0.05;

/** The smallest size a node can take: leaves 300 × 220, splits add along their axis. */
export function minSize(node: PaneNode): Size {
  if (isLeaf(node)) return { width: MIN_PANE_WIDTH, height: MIN_PANE_HEIGHT };
  const a = minSize(node.first);
  const b = minSize(node.second);
  return node.orientation === 'row'
    ? { width: a.width + b.width, height: Math.max(a.height, b.height) }
    : { width: Math.max(a.width, b.width), height: a.height + b.height };
}

function splitRect(rect: Rect, orientation: 'row' | 'column', ratio: number): [Rect, Rect] {
  if (orientation === 'row') {
    const w = rect.width * ratio;
    return [
      { x: rect.x, y: rect.y, width: w, height: rect.height },
      { x: rect.x + w, y: rect.y, width: rect.width - w, height: rect.height },
    ];
  }
  const h = rect.height * ratio;
  return [
    { x: rect.x, y: rect.y, width: rect.width, height: h },
    { x: rect.x, y: rect.y + h, width: rect.width, height: rect.height - h },
  ];
}

/** Each pane's rectangle in a stage of the given size, from the split ratios. */
export function paneRects(tree: PaneNode, size: Size): Map<string, Rect> {
  const rects = new Map<string, Rect>();
  const walk = (node: PaneNode, rect: Rect) => {
    if (isLeaf(node)) {
      rects.set(node.paneId, rect);
      return;
    }
    const [a, b] = splitRect(rect, node.orientation, node.ratio);
    walk(node.first, a);
    walk(node.second, b);
  };
  walk(tree, { x: 0, y: 0, ...size });
  return rects;
}

/**
 * A split's ratio kept inside [0.2, 0.8] and, along its axis, where each child keeps its minimum
 * size; when the two minimums cannot both fit, they share the length in proportion.
 */
export function fitRatio(ratio: number, length: number, firstMin: number, secondMin: number): number {
  const wanted = Number.isFinite(ratio) ? ratio : 0.5;
  if (!(length > 0)) return Math.min(0.8, Math.max(0.2, wanted));
  if (firstMin + secondMin > length) return firstMin / (firstMin + secondMin);
  const low = Math.max(0.2, firstMin / length);
  const high = Math.min(0.8, 1 - secondMin / length);
  // A minimum beyond the 0.2–0.8 band wins over the band: a readable pane matters more.
  if (low > high) return Math.min(1 - secondMin / length, Math.max(firstMin / length, wanted));
  return Math.min(high, Math.max(low, wanted));
}

/** Every ratio re-fitted to the stage's size; the same tree when all already fit. */
export function fitRatios(tree: PaneNode, size: Size): PaneNode {
  if (!(size.width > 0 && size.height > 0)) return tree;
  const walk = (node: PaneNode, rect: Rect): PaneNode => {
    if (isLeaf(node)) return node;
    const length = node.orientation === 'row' ? rect.width : rect.height;
    const a = minSize(node.first);
    const b = minSize(node.second);
    const along = (s: Size) => (node.orientation === 'row' ? s.width : s.height);
    const fitted = fitRatio(node.ratio, length, along(a), along(b));
    // Sub-pixel differences are not worth a re-render or a storage write.
    const ratio = Math.abs(fitted - node.ratio) < 1e-6 ? node.ratio : fitted;
    const [ra, rb] = splitRect(rect, node.orientation, ratio);
    const first = walk(node.first, ra);
    const second = walk(node.second, rb);
    return ratio === node.ratio && first === node.first && second === node.second ? node : { ...node, ratio, first, second };
  };
  return walk(tree, { x: 0, y: 0, ...size });
}

function shownRect(layout: PaneLayout, paneId: string, size: Size): Rect | undefined {
  if (layout.maximizedPaneId === paneId) return { x: 0, y: 0, ...size };
  return paneRects(layout.tree, size).get(paneId);
}

/** Splits a pane in two; the new empty pane becomes active and nothing stays maximised. */
export function splitLayout(layout: PaneLayout, paneId: string, orientation: 'row' | 'column', size: Size): LayoutChange {
  if (leaves(layout.tree).length >= MAX_PANES) return { layout, refused: 'limit' };
  const rect = shownRect(layout, paneId, size);
  if (!rect) return { layout };
  if (orientation === 'row' ? rect.width < 2 * MIN_PANE_WIDTH : rect.height < 2 * MIN_PANE_HEIGHT) return { layout, refused: 'small' };
  const before = new Set(leaves(layout.tree).map((l) => l.paneId));
  const tree = splitPane(layout.tree, paneId, orientation);
  if (tree === layout.tree) return { layout, refused: 'limit' };
  const added = leaves(tree).find((l) => !before.has(l.paneId));
  return { layout: { tree: fitRatios(tree, size), activePaneId: added?.paneId ?? layout.activePaneId, maximizedPaneId: null } };
}

/** Closes a pane (never the primary one); the pane before it in reading order takes the focus. */
export function closeLayout(layout: PaneLayout, paneId: string, size: Size): PaneLayout {
  if (paneId === PRIMARY_PANE_ID) return layout;
  const order = leaves(layout.tree).map((l) => l.paneId);
  const index = order.indexOf(paneId);
  if (index < 0) return layout;
  const tree = closePane(layout.tree, paneId);
  const remaining = order.filter((id) => id !== paneId);
  const activePaneId = layout.activePaneId === paneId ? (order[index - 1] ?? remaining[0] ?? PRIMARY_PANE_ID) : layout.activePaneId;
  return { tree: fitRatios(tree, size), activePaneId, maximizedPaneId: layout.maximizedPaneId === paneId ? null : layout.maximizedPaneId };
}

function mapLeaves(tree: PaneNode, change: (leaf: PaneLeaf) => PaneLeaf): PaneNode {
  if (isLeaf(tree)) return change(tree);
  const first = mapLeaves(tree.first, change);
  const second = mapLeaves(tree.second, change);
  return first === tree.first && second === tree.second ? tree : { ...tree, first, second };
}

/** Shows a session in a pane; a session another pane already shows focuses that pane instead. */
export function bindSession(layout: PaneLayout, paneId: string, sessionId: string | null): PaneLayout {
  const shownIn = sessionId ? leaves(layout.tree).find((l) => l.sessionId === sessionId) : undefined;
  if (shownIn) return shownIn.paneId === layout.activePaneId ? layout : { ...layout, activePaneId: shownIn.paneId };
  if (!leaves(layout.tree).some((l) => l.paneId === paneId)) return layout;
  const tree = mapLeaves(layout.tree, (leaf) => (leaf.paneId === paneId && leaf.sessionId !== sessionId ? { ...leaf, sessionId } : leaf));
  return tree === layout.tree && layout.activePaneId === paneId ? layout : { ...layout, tree, activePaneId: paneId };
}

/** The primary pane shows the active session; another pane that showed it becomes empty. */
export function followActiveSession(layout: PaneLayout, sessionId: string | null): PaneLayout {
  const tree = mapLeaves(layout.tree, (leaf) => {
    if (leaf.paneId === PRIMARY_PANE_ID) return leaf.sessionId === sessionId ? leaf : { ...leaf, sessionId };
    return sessionId !== null && leaf.sessionId === sessionId ? { ...leaf, sessionId: null } : leaf;
  });
  return tree === layout.tree ? layout : { ...layout, tree };
}

const PRESET_MIN: Record<PresetCount, Size> = {
  1: { width: 300, height: 220 },
  2: { width: 600, height: 220 },
  4: { width: 600, height: 440 },
  8: { width: 1200, height: 440 },
};

let presetCounter = 0;
const freshSplitId = () => `conversation-split-${globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${(presetCounter++).toString(36)}`}`;
const freshPaneId = () => `conversation-pane-${globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${(presetCounter++).toString(36)}`}`;

function sideBySide(list: PaneLeaf[]): PaneNode {
  if (list.length === 1) return list[0]!;
  const cut = Math.ceil(list.length / 2);
  return { splitId: freshSplitId(), orientation: 'row', ratio: cut / list.length, first: sideBySide(list.slice(0, cut)), second: sideBySide(list.slice(cut)) };
}

/** Lays out 1, 2, 4 or 8 panes: the primary pane first, the others in reading order, new empty ones after. */
export function applyPreset(layout: PaneLayout, count: PresetCount, size: Size): LayoutChange {
  const current = leaves(layout.tree);
  const need = PRESET_MIN[count];
  if (count > current.length && (size.width < need.width || size.height < need.height)) return { layout, refused: 'small' };
  const ordered = [...current.filter((l) => l.paneId === PRIMARY_PANE_ID), ...current.filter((l) => l.paneId !== PRIMARY_PANE_ID)].slice(0, count);
  while (ordered.length < count) ordered.push({ paneId: freshPaneId(), sessionId: null });
  let tree: PaneNode;
  if (count <= 2) tree = sideBySide(ordered);
  else {
    const top = Math.ceil(count / 2);
    tree = { splitId: freshSplitId(), orientation: 'column', ratio: top / count, first: sideBySide(ordered.slice(0, top)), second: sideBySide(ordered.slice(top)) };
  }
  const kept = new Set(ordered.map((l) => l.paneId));
  return {
    layout: {
      tree: fitRatios(tree, size),
      activePaneId: kept.has(layout.activePaneId) ? layout.activePaneId : PRIMARY_PANE_ID,
      maximizedPaneId: layout.maximizedPaneId && kept.has(layout.maximizedPaneId) ? layout.maximizedPaneId : null,
    },
  };
}

/** Sets a divider's ratio, fitted to the stage. */
export function setRatio(layout: PaneLayout, splitId: string, ratio: number, size: Size): PaneLayout {
  const walk = (node: PaneNode): PaneNode => {
    if (isLeaf(node)) return node;
    if (node.splitId === splitId) return { ...node, ratio };
    const first = walk(node.first);
    const second = walk(node.second);
    return first === node.first && second === node.second ? node : { ...node, first, second };
  };
  const tree = fitRatios(walk(layout.tree), size);
  return tree === layout.tree ? layout : { ...layout, tree };
}

/**
 * Moves the nearest divider on the given side of the active pane by 0.05: a side-by-side split
 * for left and right, one above the other for up and down, in which the pane sits on the side
 * away from the direction. The ratio grows for right and down.
 */
export function resizeFocused(layout: PaneLayout, direction: Direction, size: Size): PaneLayout {
  const orientation = direction === 'left' || direction === 'right' ? 'row' : 'column';
  const inFirst = direction === 'right' || direction === 'down';
  let target: string | null = null;
  const contains = (node: PaneNode, paneId: string): boolean => (isLeaf(node) ? node.paneId === paneId : contains(node.first, paneId) || contains(node.second, paneId));
  const walk = (node: PaneNode) => {
    if (isLeaf(node)) return;
    const side = contains(node.first, layout.activePaneId) ? 'first' : contains(node.second, layout.activePaneId) ? 'second' : null;
    if (!side) return;
    // Deeper matches overwrite shallower ones: the nearest enclosing divider wins.
    if (node.orientation === orientation && (side === 'first') === inFirst) target = node.splitId;
    walk(side === 'first' ? node.first : node.second);
  };
  walk(layout.tree);
  if (!target) return layout;
  let ratio = 0.5;
  const find = (node: PaneNode) => {
    if (isLeaf(node)) return;
    if (node.splitId === target) ratio = node.ratio;
    find(node.first);
    find(node.second);
  };
  find(layout.tree);
  return setRatio(layout, target, ratio + (inFirst ? RESIZE_STEP : -RESIZE_STEP), size);
}

/** The pane whose centre lies in the direction from the active pane's centre, nearest first. */
export function paneInDirection(layout: PaneLayout, direction: Direction, size: Size): string | null {
  const rects = paneRects(layout.tree, size.width > 0 && size.height > 0 ? size : { width: 1000, height: 1000 });
  const from = rects.get(layout.activePaneId);
  if (!from) return null;
  const cx = from.x + from.width / 2;
  const cy = from.y + from.height / 2;
  let best: { id: string; score: number } | null = null;
  for (const [id, rect] of rects) {
    if (id === layout.activePaneId) continue;
    const dx = rect.x + rect.width / 2 - cx;
    const dy = rect.y + rect.height / 2 - cy;
    const along = direction === 'left' ? -dx : direction === 'right' ? dx : direction === 'up' ? -dy : dy;
    const across = direction === 'left' || direction === 'right' ? Math.abs(dy) : Math.abs(dx);
    if (along <= 0) continue;
    const score = along * 10 + across;
    if (!best || score < best.score) best = { id, score };
  }
  return best?.id ?? null;
}

/** The pane before or after the active one in reading order, wrapping around. */
export function adjacentPane(layout: PaneLayout, step: 1 | -1): string {
  const order = leaves(layout.tree).map((l) => l.paneId);
  const index = order.indexOf(layout.activePaneId);
  return order[(index + step + order.length) % order.length] ?? PRIMARY_PANE_ID;
}

export function focusPane(layout: PaneLayout, paneId: string | null): PaneLayout {
  if (!paneId || paneId === layout.activePaneId || !leaves(layout.tree).some((l) => l.paneId === paneId)) return layout;
  return { ...layout, activePaneId: paneId };
}

/** Maximises or restores a pane; with one pane there is nothing to maximise. */
export function toggleMaximized(layout: PaneLayout, paneId: string): PaneLayout {
  if (layout.maximizedPaneId === paneId) return { ...layout, maximizedPaneId: null };
  if (leaves(layout.tree).length < 2) return layout;
  return { ...layout, maximizedPaneId: paneId, activePaneId: paneId };
}

export function restoreMaximized(layout: PaneLayout): PaneLayout {
  return layout.maximizedPaneId ? { ...layout, maximizedPaneId: null } : layout;
}

/** A layout read from storage: the active and maximised panes fall back when they are gone. */
export function layoutOf(tree: PaneNode, activePaneId: string | null = null, maximizedPaneId: string | null = null): PaneLayout {
  const ids = new Set(leaves(tree).map((l) => l.paneId));
  return {
    tree,
    activePaneId: activePaneId && ids.has(activePaneId) ? activePaneId : PRIMARY_PANE_ID,
    maximizedPaneId: maximizedPaneId && ids.has(maximizedPaneId) ? maximizedPaneId : null,
  };
}
