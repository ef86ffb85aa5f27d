import { describe, expect, it } from 'vitest';
import { COMMANDS, commandForKey, paletteMatches, type KeyLike } from '../../../src/surfaces/frame/commands';
import { addTabInstance, closeTab, layoutModeFor, openTab, parseRightTabs, rightPanelDrag, sidebarDrag } from '../../../src/surfaces/frame/layout';
import { INITIAL_PRESSURE, applyPressureReport, levelFromReport, shouldSelfHeal } from '../../../src/surfaces/frame/memoryPressure';
import { MAX_NOTICES, noticeFromNotification, notificationId, pushNotice } from '../../../src/surfaces/frame/notices';
import { PRIMARY_PANE_ID, closePane, dragRatio, leaves, paneStorageKey, setSplitRatio, splitPane, validatePaneTree, type PaneNode } from '../../../src/surfaces/frame/paneTree';

const key = (k: string, extra: Partial<KeyLike> = {}): KeyLike => ({ key: k, ctrlKey: true, metaKey: false, shiftKey: false, altKey: false, ...extra });

describe('keyboard shortcuts', () => {
  it.each([
    [key('k'), false, 'palette.open'],
    [key('k'), true, 'palette.open'],
    [key('.'), true, 'run.stop'],
    [key('n'), false, 'session.new'],
    [key('n'), true, null],
    [key('F', { shiftKey: true }), false, 'session.search'],
    [key('f'), false, null],
    [key('l'), false, 'composer.focus'],
    [key('I', { shiftKey: true }), false, 'inspector.toggle'],
    [key('j'), false, 'terminal.open'],
    [key('b'), false, 'sidebar.toggle'],
    [key('\\'), false, 'rightPanel.toggle'],
    [key(','), false, 'settings.open'],
    [key('o'), false, 'workspace.open'],
    [key('1', { code: 'Digit1' }), false, 'panel.files'],
    [key('2'), false, 'panel.terminal'],
    [key('3'), false, 'panel.review'],
    [key('4'), false, 'panel.browser'],
    [key('5'), false, 'panel.docPreview'],
    [key('k', { ctrlKey: false, metaKey: true }), false, 'palette.open'],
    [key('k', { ctrlKey: false }), false, null],
    [key('k', { altKey: true }), false, null],
    [key('s', { altKey: true }), false, 'panel.sideChat'],
    [key('s', { altKey: true, ctrlKey: false, metaKey: true }), false, 'panel.sideChat'],
    [key('s', { altKey: true }), true, null],
    [key('s'), false, null],
    // AltGr reports Ctrl+Alt: a letter it types is not the shortcut.
    [key('ś', { altKey: true, code: 'KeyS' }), false, null],
  ])('%o (typing %s) → %s', (event, typing, id) => {
    expect(commandForKey(event, typing)).toBe(id);
  });

  it('matches palette entries by every word in English, Chinese or keywords', () => {
    const stop = COMMANDS.find((c) => c.id === 'run.stop')!;
    expect(paletteMatches(stop, 'stop run')).toBe(true);
    expect(paletteMatches(stop, '停止')).toBe(true);
    expect(paletteMatches(stop, 'abort')).toBe(true);
    expect(paletteMatches(stop, 'stop terminal')).toBe(false);
  });
});

describe('pane tree', () => {
  const leaf = (paneId: string, sessionId: string | null = null): PaneNode => ({ paneId, sessionId });
  const chain = (n: number): unknown =>
    n === 1 ? leaf(PRIMARY_PANE_ID) : { splitId: `s${n}`, orientation: 'row', ratio: 0.5, first: chain(n - 1), second: leaf(`p${n}`) };

  it.each([
    ['one pane', leaf(PRIMARY_PANE_ID), true],
    ['eight panes', chain(8), true],
    ['nine panes', chain(9), false],
    ['no primary pane', leaf('other'), false],
    ['a session twice', { splitId: 's', orientation: 'row', ratio: 0.5, first: leaf(PRIMARY_PANE_ID, 'a'), second: leaf('p', 'a') }, false],
    ['a pane id twice', { splitId: 's', orientation: 'row', ratio: 0.5, first: leaf(PRIMARY_PANE_ID), second: leaf(PRIMARY_PANE_ID) }, false],
    ['a long id', { splitId: 's', orientation: 'row', ratio: 0.5, first: leaf(PRIMARY_PANE_ID), second: leaf('x'.repeat(257)) }, false],
    ['a bad orientation', { splitId: 's', orientation: 'diagonal', ratio: 0.5, first: leaf(PRIMARY_PANE_ID), second: leaf('p') }, false],
    ['not an object', 'pane', false],
  ])('%s is valid: %s', (_name, tree, valid) => {
    expect(validatePaneTree(tree) !== null).toBe(valid);
  });

  it('clamps stored ratios and rejects trees deeper than 8', () => {
    const tree = validatePaneTree({ splitId: 's', orientation: 'column', ratio: 0.95, first: leaf(PRIMARY_PANE_ID), second: leaf('p') });
    expect(tree && 'ratio' in tree && tree.ratio).toBe(0.8);
    let deep: unknown = leaf(PRIMARY_PANE_ID);
    for (let i = 0; i < 8; i += 1) deep = { splitId: `d${i}`, orientation: 'row', ratio: 0.5, first: deep, second: leaf(`q${i}`) };
    expect(validatePaneTree(deep)).toBeNull();
  });

  it.each([
    ['the pointer position within limits', 600, 1200, 'row', 0.5],
    ['past the far edge: 0.8 at most', 1990, 2000, 'row', 0.8],
    ['past the near edge: 0.2 at least', 5, 2000, 'row', 0.2],
    ['a narrow split keeps 300 px for each pane', 100, 1000, 'row', 0.3],
    ['a short split keeps 220 px for each pane', 690, 800, 'column', 0.725],
    ['a split too small for both minimums falls back to the ratio limits', 50, 500, 'row', 0.2],
    ['no size', 10, 0, 'row', 0.5],
  ] as const)('a divider drag to %s', (_name, offset, size, orientation, ratio) => {
    expect(dragRatio(offset, size, orientation)).toBeCloseTo(ratio, 5);
  });

  it('writes a dragged ratio into the split it belongs to, clamped', () => {
    const tree = splitPane(leaf(PRIMARY_PANE_ID), PRIMARY_PANE_ID, 'row');
    const splitId = 'splitId' in tree ? tree.splitId : '';
    const moved = setSplitRatio(tree, splitId, 0.93);
    expect('ratio' in moved && moved.ratio).toBe(0.8);
    expect(setSplitRatio(tree, 'no-such-split', 0.3)).toBe(tree);
  });

  it('splits up to eight panes, closes back to one, and keys storage per project', () => {
    let tree: PaneNode = leaf(PRIMARY_PANE_ID);
    for (let i = 0; i < 10; i += 1) tree = splitPane(tree, leaves(tree).at(-1)!.paneId, 'row');
    expect(leaves(tree)).toHaveLength(8);
    expect(closePane(tree, PRIMARY_PANE_ID)).toBe(tree);
    for (const l of leaves(tree).slice(1)) tree = closePane(tree, l.paneId);
    expect(tree).toEqual(leaf(PRIMARY_PANE_ID));
    expect(paneStorageKey(null)).toBe('tavro.desktop.conversationPanes.v1');
    expect(paneStorageKey('a b/c')).toBe('tavro.desktop.conversationPanes.v1:a%20b%2Fc');
  });
});

describe('layout', () => {
  it.each([
    [767, 'phone'],
    [768, 'compact'],
    [1000, 'compact'],
    [1023, 'compact'],
    [1024, 'desktop'],
  ])('%d px is %s', (w, mode) => {
    expect(layoutModeFor(w)).toBe(mode);
  });

  it('clamps panel drags and closes past the slack', () => {
    expect(sidebarDrag(350, 1400)).toEqual({ close: false, width: 350 });
    expect(sidebarDrag(500, 1400)).toEqual({ close: false, width: 420 });
    expect(sidebarDrag(280, 1400)).toEqual({ close: false, width: 300 });
    expect(sidebarDrag(275, 1400)).toEqual({ close: true });
    // The right panel never leaves less than 420 px for the stage.
    expect(rightPanelDrag(900, 1400, 300)).toEqual({ close: false, width: 680 });
    expect(rightPanelDrag(175, 1400, 300)).toEqual({ close: true });
  });

  it('opens, numbers and closes right panel tabs', () => {
    let tabs = openTab({ openTabs: [], activeTab: null }, 'files');
    tabs = openTab(tabs, 'terminal');
    tabs = openTab(tabs, 'files');
    expect(tabs).toEqual({ openTabs: ['files', 'terminal'], activeTab: 'files' });
    tabs = addTabInstance(tabs, 'terminal');
    expect(tabs).toEqual({ openTabs: ['files', 'terminal-2', 'terminal'], activeTab: 'terminal-2' });
    tabs = addTabInstance(tabs, 'terminal');
    expect(tabs.activeTab).toBe('terminal-3');
    tabs = closeTab(tabs, 'terminal-3');
    expect(tabs.activeTab).toBe('terminal');
    expect(parseRightTabs('{"openTabs":["files","bogus","review-1"],"activeTab":"nope"}')).toEqual({ openTabs: ['files'], activeTab: 'files' });
  });
});

describe('memory pressure', () => {
  const MIB = 1024 * 1024;
  it.each([
    [{ availableBytes: 60 * MIB }, 'normal', 'critical'],
    [{ availableBytes: 200 * MIB }, 'normal', 'moderate'],
    [{ bytes: 800 * MIB }, 'normal', 'moderate'],
    [{ bytes: 740 * MIB }, 'moderate', 'moderate'],
    [{ bytes: 700 * MIB }, 'moderate', 'normal'],
    [{ bytes: 1500 * MIB }, 'critical', 'critical'],
    [{ bytes: 1500 * MIB }, 'moderate', 'moderate'],
    [{ level: 'critical' }, 'normal', 'critical'],
  ] as const)('%o at %s asks for %s', (report, current, level) => {
    expect(levelFromReport(report, current)).toBe(level);
  });

  it('raises once at 800 MiB, keeps moderate at 740 MiB, and waits 180 s before lowering', () => {
    const first = applyPressureReport(INITIAL_PRESSURE, { bytes: 800 * MIB }, 0);
    expect(first).toMatchObject({ escalated: true, state: { level: 'moderate' } });
    const second = applyPressureReport(first.state, { bytes: 740 * MIB }, 10_000);
    expect(second).toMatchObject({ escalated: false, state: { level: 'moderate' } });
    expect(applyPressureReport(second.state, { bytes: 100 * MIB }, 60_000).state.level).toBe('moderate');
    expect(applyPressureReport(second.state, { bytes: 100 * MIB }, 180_000).state.level).toBe('normal');
  });

  it('self-heals only a big, idle, backgrounded renderer, at most every ten minutes', () => {
    const base = { now: 1_000_000, footprint: 600 * MIB, runBusy: false, lastAttemptAt: null, hiddenSince: 1_000_000 - 130_000, unfocusedSince: null };
    expect(shouldSelfHeal(base)).toBe(true);
    expect(shouldSelfHeal({ ...base, runBusy: true })).toBe(false);
    expect(shouldSelfHeal({ ...base, footprint: 400 * MIB })).toBe(false);
    expect(shouldSelfHeal({ ...base, lastAttemptAt: 1_000_000 - 500_000 })).toBe(false);
    expect(shouldSelfHeal({ ...base, hiddenSince: null, unfocusedSince: 1_000_000 - 310_000 })).toBe(true);
  });
});

describe('notices', () => {
  it('derives ids and close times from the notification', () => {
    expect(notificationId('info', 'Saved  two\tfiles')).toBe('n-info-Saved_two_files');
    expect(noticeFromNotification({ level: 'success', message: 'ok' }).ttlMs).toBe(2200);
    expect(noticeFromNotification({ level: 'error', message: 'x', ttlMs: 0 }).ttlMs).toBe(0);
  });

  it('replaces a notice with the same id and keeps the newest five', () => {
    let list = pushNotice([], noticeFromNotification({ level: 'info', message: 'same' }));
    list = pushNotice(list, noticeFromNotification({ level: 'info', message: 'same' }));
    expect(list).toHaveLength(1);
    for (let i = 0; i < 7; i += 1) list = pushNotice(list, noticeFromNotification({ level: 'info', message: `m${i}` }));
    expect(list).toHaveLength(MAX_NOTICES);
    expect(list.at(-1)?.message).toBe('m6');
  });
});
