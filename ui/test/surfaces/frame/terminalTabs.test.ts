import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseRightTabs, type RightTabs } from '../../../src/surfaces/frame/layout';
import { preferredTerminalTab, syncTerminalTabs } from '../../../src/surfaces/frame/sessionTabs';
import { terminalTabs, type TerminalTabsSnapshot } from '../../../src/state/terminalTabs';

function dock(ids: number[], active: number | null): TerminalTabsSnapshot {
  return { sessions: ids.map((n) => ({ id: `terminal-${n}`, name: `zsh${n}` })), activeId: active === null ? null : `terminal-${active}`, connected: true };
}

const tabs = (openTabs: string[], activeTab: string | null): RightTabs => ({ openTabs, activeTab });

describe('terminal tabs follow the dock sessions', () => {
  it.each([
    ['the bare tab becomes the active session, in its place', tabs(['files', 'terminal', 'review'], 'terminal'), dock([1], 1), null, tabs(['files', 'terminal-1', 'review'], 'terminal-1')],
    ['the bare tab goes when the active session already has one', tabs(['terminal-1', 'terminal'], 'terminal-1'), dock([1], 1), 'terminal-1', tabs(['terminal-1'], 'terminal-1')],
    ['the bare tab stays while there is no session yet', tabs(['terminal'], 'terminal'), dock([], null), null, tabs(['terminal'], 'terminal')],
    ['a new session gets its tab after the one before it, shown', tabs(['terminal-1', 'files'], 'files'), dock([1, 2], 2), 'terminal-1', tabs(['terminal-1', 'terminal-2', 'files'], 'terminal-2')],
    ['a session added in front goes before its successor', tabs(['files', 'terminal-2'], 'terminal-2'), dock([3, 2], 3), 'terminal-2', tabs(['files', 'terminal-3', 'terminal-2'], 'terminal-3')],
    ['a gone session loses its tab, the last remaining is shown', tabs(['terminal-1', 'files', 'terminal-2'], 'terminal-2'), dock([1], 1), 'terminal-2', tabs(['terminal-1', 'files'], 'terminal-1')],
    ['a stored "+" instance with no session is dropped', tabs(['terminal-1', 'terminal-7'], 'terminal-1'), dock([1], 1), 'terminal-1', tabs(['terminal-1'], 'terminal-1')],
    ['switching in the dock moves a shown terminal tab', tabs(['terminal-1', 'terminal-2'], 'terminal-1'), dock([1, 2], 1), 'terminal-2', tabs(['terminal-1', 'terminal-2'], 'terminal-1')],
    ['switching in the dock leaves another shown tab alone', tabs(['terminal-1', 'terminal-2', 'files'], 'files'), dock([1, 2], 1), 'terminal-2', tabs(['terminal-1', 'terminal-2', 'files'], 'files')],
    ['a tab picked in the strip is not pulled back to the dock', tabs(['terminal-1', 'terminal-2'], 'terminal-2'), dock([1, 2], 1), 'terminal-1', tabs(['terminal-1', 'terminal-2'], 'terminal-2')],
  ])('%s', (_name, before, snapshot, previous, expected) => {
    expect(syncTerminalTabs(before, snapshot, previous)).toEqual(expected);
  });

  it('leaves the tabs as they are without a dock, and returns the same object when nothing changes', () => {
    const preview = tabs(['terminal', 'terminal-2'], 'terminal');
    expect(syncTerminalTabs(preview, { sessions: [], activeId: null, connected: false }, null)).toBe(preview);
    const synced = tabs(['files', 'terminal-1', 'terminal-2'], 'terminal-2');
    expect(syncTerminalTabs(synced, dock([1, 2], 2), 'terminal-2')).toBe(synced);
  });

  it('restores a session tab numbered 1 and opens the terminal on the active session', () => {
    expect(parseRightTabs('{"openTabs":["files","terminal-1","terminal-2"],"activeTab":"terminal-1"}')).toEqual(tabs(['files', 'terminal-1', 'terminal-2'], 'terminal-1'));
    expect(preferredTerminalTab(tabs(['terminal-1', 'files', 'terminal-2'], 'files'), dock([1, 2], 2))).toEqual(tabs(['terminal-1', 'files', 'terminal-2'], 'terminal-2'));
    expect(preferredTerminalTab(tabs(['files'], 'files'), dock([1], 1))).toBeNull();
  });
});

describe('terminal tab channel', () => {
  let disconnect: (() => void) | null = null;
  afterEach(() => disconnect?.());

  it('hands the strip its requests to the connected dock and forgets the list when it goes', () => {
    const port = { activate: vi.fn(), close: vi.fn(), add: vi.fn() };
    disconnect = terminalTabs.connect(port);
    expect(terminalTabs.add()).toBe(false);
    const seen = vi.fn();
    const stop = terminalTabs.subscribe(seen);
    terminalTabs.publish([{ id: 'terminal-1', name: 'zsh1' }], 'terminal-1');
    const first = terminalTabs.getSnapshot();
    terminalTabs.publish([{ id: 'terminal-1', name: 'zsh1' }], 'terminal-1');
    expect(terminalTabs.getSnapshot()).toBe(first);
    expect(seen).toHaveBeenCalledTimes(1);
    terminalTabs.activate('terminal-1');
    terminalTabs.close('terminal-1');
    expect(terminalTabs.add()).toBe(true);
    expect([port.activate.mock.calls, port.close.mock.calls, port.add.mock.calls.length]).toEqual([[['terminal-1']], [['terminal-1']], 1]);
    disconnect();
    disconnect = null;
    expect(terminalTabs.getSnapshot().connected).toBe(false);
    stop();
  });
});
