import { describe, expect, it } from 'vitest';
import {
  adjacentPane,
  applyPreset,
  bindSession,
  closeLayout,
  fitRatio,
  fitRatios,
  followActiveSession,
  layoutOf,
  paneInDirection,
  paneRects,
  resizeFocused,
  splitLayout,
  toggleMaximized,
  type PaneLayout,
} from '../../../src/surfaces/frame/paneLayout';
import { paneKeyCommand, type PaneKey } from '../../../src/surfaces/frame/paneKeys';
import { isLeaf, leaves, PRIMARY_PANE_ID, type PaneNode } from '../../../src/surfaces/frame/paneTree';

const P = PRIMARY_PANE_ID;
const leaf = (paneId: string, sessionId: string | null = null): PaneNode => ({ paneId, sessionId });
const row = (first: PaneNode, second: PaneNode, ratio = 0.5, splitId = 'r'): PaneNode => ({ splitId, orientation: 'row', ratio, first, second });
const col = (first: PaneNode, second: PaneNode, ratio = 0.5, splitId = 'c'): PaneNode => ({ splitId, orientation: 'column', ratio, first, second });
const big = { width: 1600, height: 900 };
const ids = (layout: PaneLayout) => leaves(layout.tree).map((l) => l.paneId);

// A 2 × 2 grid: P and b on top, c and d below.
const grid = () => col(row(leaf(P, 's1'), leaf('b', 's2'), 0.5, 'top'), row(leaf('c'), leaf('d'), 0.5, 'bottom'), 0.5, 'rows');

describe('split and close', () => {
  const eight = () => {
    let layout = layoutOf(leaf(P));
    for (let i = 0; i < 7; i += 1) layout = splitLayout(layout, ids(layout).at(-1)!, i % 2 ? 'row' : 'column', { width: 5000, height: 5000 }).layout;
    return layout;
  };

  it.each([
    ['eight panes refuse a ninth', eight(), P, 'row' as const, big, 'limit'],
    ['a 500 px wide pane cannot split side by side', layoutOf(leaf(P)), P, 'row' as const, { width: 500, height: 900 }, 'small'],
    ['a 400 px high pane cannot split one above the other', layoutOf(leaf(P)), P, 'column' as const, { width: 1600, height: 400 }, 'small'],
  ])('%s', (_name, layout, paneId, orientation, size, refusal) => {
    const change = splitLayout(layout, paneId, orientation, size);
    expect(change.refused).toBe(refusal);
    expect(change.layout).toBe(layout);
  });

  it('makes the new empty pane active and ends a maximised pane', () => {
    const start: PaneLayout = { tree: row(leaf(P), leaf('b')), activePaneId: P, maximizedPaneId: 'b' };
    const { layout, refused } = splitLayout(start, 'b', 'column', big);
    expect(refused).toBeUndefined();
    const added = ids(layout).find((id) => id !== P && id !== 'b')!;
    expect(added).toMatch(/^conversation-pane-/);
    expect(layout.activePaneId).toBe(added);
    expect(layout.maximizedPaneId).toBeNull();
    expect(ids(layout)).toEqual([P, 'b', added]);
  });

  it.each([
    ['the active third pane of three activates the second', 'c', 'c', 'b'],
    ['the active first non-primary pane activates the primary', 'b', 'b', P],
    ['closing another pane keeps the active one', 'c', 'b', 'b'],
  ])('%s', (_name, closed, active, expected) => {
    const layout: PaneLayout = { tree: row(leaf(P), row(leaf('b'), leaf('c'), 0.5, 'inner')), activePaneId: active, maximizedPaneId: closed };
    const next = closeLayout(layout, closed, big);
    expect(next.activePaneId).toBe(expected);
    expect(next.maximizedPaneId).toBeNull();
    expect(ids(next)).not.toContain(closed);
  });

  it('never closes the primary pane', () => {
    const layout = layoutOf(row(leaf(P), leaf('b')));
    expect(closeLayout(layout, P, big)).toBe(layout);
  });
});

describe('sessions in panes', () => {
  it('binding a session another pane shows focuses that pane and changes no pane', () => {
    const layout = layoutOf(grid(), 'c');
    const next = bindSession(layout, 'c', 's2');
    expect(next.tree).toBe(layout.tree);
    expect(next.activePaneId).toBe('b');
  });

  it('binding a free session shows it and activates the pane', () => {
    const next = bindSession(layoutOf(grid()), 'd', 's9');
    expect(leaves(next.tree).find((l) => l.paneId === 'd')?.sessionId).toBe('s9');
    expect(next.activePaneId).toBe('d');
  });

  it('the primary pane follows the active session and takes it from another pane', () => {
    const next = followActiveSession(layoutOf(grid()), 's2');
    expect(leaves(next.tree).map((l) => l.sessionId)).toEqual(['s2', null, null, null]);
    const same = layoutOf(grid());
    expect(followActiveSession(same, 's1')).toBe(same);
  });
});

describe('presets', () => {
  it('4 on two panes: the primary and the other pane on top, two new empty panes below', () => {
    const { layout } = applyPreset(layoutOf(row(leaf('b', 's2'), leaf(P, 's1')), 'b'), 4, big);
    const tree = layout.tree;
    expect(!isLeaf(tree) && tree.orientation).toBe('column');
    const [top, bottom] = !isLeaf(tree) ? [leaves(tree.first), leaves(tree.second)] : [[], []];
    expect(top.map((l) => l.paneId)).toEqual([P, 'b']);
    expect(bottom.map((l) => l.sessionId)).toEqual([null, null]);
    expect(layout.activePaneId).toBe('b');
  });

  it('8 lays out two rows of four, halving each row', () => {
    const { layout } = applyPreset(layoutOf(leaf(P)), 8, big);
    const rects = [...paneRects(layout.tree, big).values()];
    expect(rects).toHaveLength(8);
    expect(new Set(rects.map((r) => r.y)).size).toBe(2);
    expect(rects.every((r) => r.width === 400 && r.height === 450)).toBe(true);
  });

  it.each([
    [2, { width: 590, height: 900 }, 'small'],
    [4, { width: 900, height: 430 }, 'small'],
    [8, { width: 1190, height: 900 }, 'small'],
    [1, { width: 100, height: 100 }, undefined],
    [2, { width: 600, height: 220 }, undefined],
  ])('preset %i from one pane in %o', (count, size, refusal) => {
    const layout = layoutOf(leaf(P));
    expect(applyPreset(layout, count as 1 | 2 | 4 | 8, size).refused).toBe(refusal);
  });

  it('fewer panes cut the others, and a maximised pane that goes is no longer maximised', () => {
    const { layout } = applyPreset({ tree: grid(), activePaneId: 'd', maximizedPaneId: 'd' }, 2, big);
    expect(ids(layout)).toEqual([P, 'b']);
    expect(layout.activePaneId).toBe(P);
    expect(layout.maximizedPaneId).toBeNull();
  });
});

describe('ratios', () => {
  it.each([
    ['inside the band', 0.5, 1000, 300, 300, 0.5],
    ['the band caps at 0.8', 0.95, 3000, 300, 300, 0.8],
    ['a child keeps its minimum', 0.75, 1000, 300, 300, 0.7],
    ['a nested first side keeps two minimums', 0.3, 1000, 600, 300, 0.6],
    ['both cannot fit: shared in proportion', 0.5, 800, 300, 600, 1 / 3],
    ['not a number', Number.NaN, 1000, 300, 300, 0.5],
  ])('%s', (_name, ratio, length, a, b, expected) => {
    expect(fitRatio(ratio, length, a, b)).toBeCloseTo(expected, 6);
  });

  it('shrinking the window re-fits every ratio so no pane falls below 300 × 220', () => {
    const tree = row(leaf(P), row(leaf('b'), leaf('c'), 0.8, 'inner'), 0.7, 'outer');
    const size = { width: 1000, height: 600 };
    const fitted = fitRatios(tree, size);
    for (const rect of paneRects(fitted, size).values()) expect(rect.width).toBeGreaterThanOrEqual(299.999);
    expect(fitRatios(fitted, size)).toBe(fitted);
  });

  it.each([
    ['right grows the first child of a row split', P, 'right' as const, 'top', 0.55],
    ['left from the second child shrinks the split', 'b', 'left' as const, 'top', 0.45],
    ['down grows the top half', 'c', 'up' as const, 'rows', 0.45],
    ['up from the top half has no divider above', P, 'up' as const, 'rows', 0.5],
  ])('%s', (_name, active, direction, splitId, ratio) => {
    const next = resizeFocused(layoutOf(grid(), active), direction, big);
    const find = (node: PaneNode): number | null => (isLeaf(node) ? null : node.splitId === splitId ? node.ratio : (find(node.first) ?? find(node.second)));
    expect(find(next.tree)).toBeCloseTo(ratio, 6);
  });
});

describe('moving between panes', () => {
  it.each([
    [P, 'right' as const, 'b'],
    [P, 'down' as const, 'c'],
    ['d', 'up' as const, 'b'],
    ['d', 'left' as const, 'c'],
    [P, 'left' as const, null],
  ])('from %s %s', (from, direction, to) => {
    expect(paneInDirection(layoutOf(grid(), from), direction, big)).toBe(to);
  });

  it('cycles in reading order and wraps', () => {
    expect(adjacentPane(layoutOf(grid(), P), -1)).toBe('d');
    expect(adjacentPane(layoutOf(grid(), 'd'), 1)).toBe(P);
    expect(adjacentPane(layoutOf(grid(), 'b'), 1)).toBe('c');
  });

  it('maximises only with more than one pane', () => {
    const single = layoutOf(leaf(P));
    expect(toggleMaximized(single, P)).toBe(single);
    const max = toggleMaximized(layoutOf(grid()), 'c');
    expect([max.maximizedPaneId, max.activePaneId]).toEqual(['c', 'c']);
    expect(toggleMaximized(max, 'c').maximizedPaneId).toBeNull();
  });

  it('a stored layout with unknown active or maximised panes falls back', () => {
    expect(layoutOf(grid(), 'gone', 'gone')).toMatchObject({ activePaneId: P, maximizedPaneId: null });
  });
});

describe('pane keys', () => {
  const k = (key: string, extra: Partial<PaneKey> = {}): PaneKey => ({ key, ctrlKey: true, metaKey: false, altKey: false, shiftKey: false, ...extra });
  it.each([
    [k('ArrowRight', { metaKey: true }), { kind: 'resize', direction: 'right' }],
    [k('ArrowUp', { altKey: true, shiftKey: true }), { kind: 'resize', direction: 'up' }],
    [k('ArrowLeft', { altKey: true }), { kind: 'focus', direction: 'left' }],
    [k('ArrowLeft', { ctrlKey: false, metaKey: true, altKey: true }), { kind: 'focus', direction: 'left' }],
    [k('ArrowLeft'), null],
    [k('d'), { kind: 'split', orientation: 'row' }],
    [k('D', { shiftKey: true }), { kind: 'split', orientation: 'column' }],
    [k('d', { repeat: true }), null],
    [k('d', { ctrlKey: true, metaKey: true }), null],
    [k('d', { ctrlKey: false }), null],
    [k('['), { kind: 'cycle', step: -1 }],
    [k(']'), { kind: 'cycle', step: 1 }],
    [k('Enter', { shiftKey: true }), { kind: 'maximize' }],
    [k('Enter', { shiftKey: true, repeat: true }), null],
    [k('Enter'), null],
    [k('w', { altKey: true, code: 'KeyW' }), { kind: 'close' }],
    [k('∑', { altKey: true, code: 'KeyW' }), { kind: 'close' }],
    [k('w'), null],
    [k('Escape', { ctrlKey: false }), { kind: 'restore' }],
    [k('Escape'), null],
  ])('%o', (key, command) => {
    expect(paneKeyCommand(key)).toEqual(command);
  });
});
