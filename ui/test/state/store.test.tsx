import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createAppStore, useAppSelector, useAppSelectorPerFrame, AppStoreContext, shallowEqual } from '../../src/state/store';
import type { AppState } from '../../src/state/appState';
import { T0, ev, streamingRun } from './fixtures';

const selectSessions = (s: AppState) => s.sessions;
const selectLastText = (s: AppState) => s.messages.at(-1)?.text ?? '';
const selectRunFlags = (s: AppState) => ({ phase: s.runPhase, streaming: s.streaming });

describe('store binding', () => {
  it('re-renders a surface only when its slice changes', () => {
    const store = createAppStore(streamingRun());
    const renders = { list: 0, text: 0, flags: 0 };
    function List() {
      renders.list++;
      return <span>{useAppSelector(selectSessions).length}</span>;
    }
    function Reply() {
      renders.text++;
      return <span data-testid="reply">{useAppSelector(selectLastText)}</span>;
    }
    function Flags() {
      renders.flags++;
      const flags = useAppSelector(selectRunFlags, shallowEqual);
      return <span>{flags.phase}</span>;
    }
    const view = render(
      <AppStoreContext.Provider value={store}>
        <List />
        <Reply />
        <Flags />
      </AppStoreContext.Provider>,
    );
    const before = { ...renders };
    act(() => {
      for (const delta of ['a', 'b', 'c']) store.dispatch(ev({ type: 'message/text_delta', messageId: 'a1', delta, runId: 'r1' }));
    });
    expect(view.getByTestId('reply').textContent).toBe('abc');
    expect(renders.list).toBe(before.list);
    expect(renders.flags).toBe(before.flags);
    expect(renders.text).toBeGreaterThan(before.text);
    act(() => {
      store.dispatch({ type: 'session/update', session: { id: 'x', name: 'Listed' } });
    });
    expect(renders.list).toBe(before.list + 1);
  });

  it('a per-frame slice re-renders once for a burst of deltas, with the latest text', () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    try {
      const store = createAppStore(streamingRun());
      let renders = 0;
      function Reply() {
        renders++;
        return <span data-testid="reply">{useAppSelectorPerFrame(selectLastText)}</span>;
      }
      const view = render(
        <AppStoreContext.Provider value={store}>
          <Reply />
        </AppStoreContext.Provider>,
      );
      const before = renders;
      act(() => {
        for (const delta of ['a', 'b', 'c']) store.dispatch(ev({ type: 'message/text_delta', messageId: 'a1', delta, runId: 'r1' }));
      });
      // The store itself is already current; the view waits for the frame.
      expect(selectLastText(store.getState())).toBe('abc');
      expect(renders).toBe(before);
      expect(frames).toHaveLength(1);
      act(() => frames.shift()!(0));
      expect(view.container.textContent).toBe('abc');
      expect(renders).toBe(before + 1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a selector over props answers for the current props', () => {
    const store = createAppStore(streamingRun());
    store.dispatch({ type: 'session/update', session: { id: 'a', name: 'Alpha' } });
    store.dispatch({ type: 'session/update', session: { id: 'b', name: 'Beta' } });
    function Name({ id }: { id: string }) {
      const name = useAppSelector((s) => s.sessionEntitiesById[id]?.name ?? '');
      return <span data-testid="name">{name}</span>;
    }
    const view = render(
      <AppStoreContext.Provider value={store}>
        <Name id="a" />
      </AppStoreContext.Provider>,
    );
    expect(view.getByTestId('name').textContent).toBe('Alpha');
    view.rerender(
      <AppStoreContext.Provider value={store}>
        <Name id="b" />
      </AppStoreContext.Provider>,
    );
    expect(view.getByTestId('name').textContent).toBe('Beta');
  });

  it('notifies listeners only for actions that change the state, in dispatch order', () => {
    const store = createAppStore(streamingRun());
    const seen: string[] = [];
    store.subscribe((state, previous) => {
      seen.push(`${previous.messages.at(-1)?.text}->${state.messages.at(-1)?.text}`);
      if (state.messages.at(-1)?.text === 'x') store.dispatch(ev({ type: 'message/text_delta', messageId: 'a1', delta: 'y', runId: 'r1' }));
    });
    store.dispatch({ type: 'run/terminal-dismiss' });
    store.dispatch({ type: 'event', sessionId: 's1', event: { type: 'message/text_delta', messageId: 'a1', delta: 'x', runId: 'r1' }, at: T0 });
    expect(seen).toEqual(['->x', 'x->xy']);
  });
});
