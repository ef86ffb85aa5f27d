// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { shownSessionSource } from '../../src/app/shownSessions';
import { startLiveSubscriptions, type PaneSessionSource } from '../../src/state/liveSubscriptions';
import { createAppStore } from '../../src/state/store';
import { createSideChatBindings } from '../../src/surfaces/sideChat/sideChatBindings';

function panes(initial: string[]): PaneSessionSource & { set(ids: string[]): void } {
  let ids = initial;
  const listeners = new Set<(ids: readonly string[]) => void>();
  return {
    current: () => ids,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next) {
      ids = next;
      for (const listener of listeners) listener(next);
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('live subscriptions of the shown sessions', () => {
  it('follow the active session, then the panes, then the bound side chats, eight at most', async () => {
    const store = createAppStore();
    const bindings = createSideChatBindings();
    const shown = panes(['p1']);
    const updates: string[][] = [];
    const stop = startLiveSubscriptions({ updateSubscriptions: async (ids) => void updates.push(ids) }, store, shownSessionSource(bindings, shown));
    store.dispatch({ type: 'session/set', sessionId: 'main' });
    await settle();
    expect(updates.at(-1)).toEqual(['main', 'p1']);

    bindings.bind('main', 'sideChat', 'side-1');
    await settle();
    expect(updates.at(-1)).toEqual(['main', 'p1', 'side-1']);

    // Seven panes fill the set: the side chat is the one left out.
    shown.set(['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7']);
    await settle();
    expect(updates.at(-1)).toEqual(['main', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7']);

    // Closing the tab frees its place; the set goes back without it.
    shown.set(['p1']);
    bindings.unbindTab('sideChat');
    await settle();
    expect(updates.at(-1)).toEqual(['main', 'p1']);
    stop();
  });
});
