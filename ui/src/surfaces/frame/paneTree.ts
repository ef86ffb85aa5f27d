// The stage's split of conversation panes, stored per scope. A stored tree that breaks any
// limit is discarded whole, and the stage falls back to one pane.

export const PRIMARY_PANE_ID = 'conversation-pane-primary';
export const MAX_PANES = 8;
export const MAX_DEPTH = 8;
export const MAX_ID_LENGTH = 256;
export const MIN_PANE_WIDTH = 300;
export const MIN_PANE_HEIGHT = 220;
const PANES_KEY = 'tavro.desktop.conversationPanes.v1';

export interface PaneLeaf {
  paneId: string;
  sessionId: string | null;
}

export interface PaneSplit {
  splitId: string;
  orientation: 'row' | 'column';
  ratio: number;
  first: PaneNode;
  second: PaneNode;
}

export type PaneNode = PaneLeaf | PaneSplit;

export const isLeaf = (node: PaneNode): node is PaneLeaf => 'paneId' in node;

export function singlePane(sessionId: string | null = null): PaneLeaf {
  return { paneId: PRIMARY_PANE_ID, sessionId };
}

export function clampRatio(ratio: number): number {
  if (!Number.isFinite(ratio)) return 0.5;
  return Math.min(0.8, Math.max(0.2, ratio));
}

/**
 * The ratio a divider drag asks for: the pointer's offset within the split, kept inside
 * [0.2, 0.8] and, where the split is big enough, so that both panes keep their minimum size.
 */
export function dragRatio(offset: number, size: number, orientation: 'row' | 'column'): number {
  if (!Number.isFinite(offset) || !Number.isFinite(size) || size <= 0) return 0.5;
  const minimum = (orientation === 'row' ? MIN_PANE_WIDTH : MIN_PANE_HEIGHT) / size;
  const low = Math.max(0.2, minimum);
  const high = Math.min(0.8, 1 - minimum);
  const ratio = offset / size;
  if (low > high) return clampRatio(ratio);
  return Math.min(high, Math.max(low, ratio));
}

const validId = (id: unknown): id is string => typeof id === 'string' && id.length > 0 && id.length <= MAX_ID_LENGTH;

/** Reads a stored tree; null when it breaks a rule (shape, ids, pane count, depth, a session twice). */
export function validatePaneTree(value: unknown): PaneNode | null {
  const paneIds = new Set<string>();
  const sessions = new Set<string>();
  let panes = 0;
  const walk = (node: unknown, depth: number): PaneNode | null => {
    if (depth > MAX_DEPTH || !node || typeof node !== 'object') return null;
    const n = node as Record<string, unknown>;
    if ('paneId' in n) {
      if (!validId(n.paneId) || paneIds.has(n.paneId)) return null;
      const sessionId = n.sessionId === undefined || n.sessionId === null ? null : n.sessionId;
      if (sessionId !== null && (!validId(sessionId) || sessions.has(sessionId))) return null;
      panes += 1;
      if (panes > MAX_PANES) return null;
      paneIds.add(n.paneId);
      if (sessionId) sessions.add(sessionId);
      return { paneId: n.paneId, sessionId };
    }
    if (!validId(n.splitId) || (n.orientation !== 'row' && n.orientation !== 'column')) return null;
    const first = walk(n.first, depth + 1);
    if (!first) return null;
    const second = walk(n.second, depth + 1);
    if (!second) return null;
    const ratio = typeof n.ratio === 'number' ? clampRatio(n.ratio) : 0.5;
    return { splitId: n.splitId, orientation: n.orientation, ratio, first, second };
  };
  const tree = walk(value, 1);
  if (!tree || !paneIds.has(PRIMARY_PANE_ID)) return null;
  return tree;
}

export function paneStorageKey(projectId: string | null): string {
  return projectId ? `${PANES_KEY}:${encodeURIComponent(projectId)}` : PANES_KEY;
}

export function leaves(node: PaneNode): PaneLeaf[] {
  return isLeaf(node) ? [node] : [...leaves(node.first), ...leaves(node.second)];
}

function depthOf(node: PaneNode): number {
  return isLeaf(node) ? 1 : 1 + Math.max(depthOf(node.first), depthOf(node.second));
}

let counter = 0;
const freshId = (kind: 'pane' | 'split') => `conversation-${kind}-${globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${(counter++).toString(36)}`}`;

/** Splits a pane in two; unchanged when the tree is at its pane or depth limit. */
export function splitPane(tree: PaneNode, paneId: string, orientation: 'row' | 'column', sessionId: string | null = null): PaneNode {
  if (leaves(tree).length >= MAX_PANES || depthOf(tree) >= MAX_DEPTH) return tree;
  if (sessionId && leaves(tree).some((l) => l.sessionId === sessionId)) return tree;
  const replace = (node: PaneNode): PaneNode => {
    if (isLeaf(node)) {
      if (node.paneId !== paneId) return node;
      return { splitId: freshId('split'), orientation, ratio: 0.5, first: node, second: { paneId: freshId('pane'), sessionId } };
    }
    const first = replace(node.first);
    const second = replace(node.second);
    return first === node.first && second === node.second ? node : { ...node, first, second };
  };
  return replace(tree);
}

/** Removes a pane (never the primary one); its sibling takes the split's place. */
export function closePane(tree: PaneNode, paneId: string): PaneNode {
  if (paneId === PRIMARY_PANE_ID) return tree;
  const remove = (node: PaneNode): PaneNode | null => {
    if (isLeaf(node)) return node.paneId === paneId ? null : node;
    const first = remove(node.first);
    const second = remove(node.second);
    if (!first) return second;
    if (!second) return first;
    return first === node.first && second === node.second ? node : { ...node, first, second };
  };
  return remove(tree) ?? singlePane();
}

export function setSplitRatio(tree: PaneNode, splitId: string, ratio: number): PaneNode {
  if (isLeaf(tree)) return tree;
  if (tree.splitId === splitId) return { ...tree, ratio: clampRatio(ratio) };
  const first = setSplitRatio(tree.first, splitId, ratio);
  const second = setSplitRatio(tree.second, splitId, ratio);
  return first === tree.first && second === tree.second ? tree : { ...tree, first, second };
}

export function readPaneTree(storage: Storage | null, projectId: string | null): PaneNode {
  try {
    const raw = storage?.getItem(paneStorageKey(projectId));
    if (!raw) return singlePane();
    return validatePaneTree(JSON.parse(raw)) ?? singlePane();
  } catch {
    return singlePane();
  }
}

export function writePaneTree(storage: Storage | null, projectId: string | null, tree: PaneNode): void {
  try {
    storage?.setItem(paneStorageKey(projectId), JSON.stringify(tree));
  } catch {
    // Storage unavailable: the split lasts for this page.
  }
}
