// The store object and the React binding surfaces read it through.
import { createContext, useCallback, useContext, useRef, useSyncExternalStore } from 'react';
import type { Action } from './actions';
import { createInitialAppState, type AppState } from './appState';
import { reduce } from './reducer';

export type StoreListener = (state: AppState, previous: AppState) => void;

export interface AppStore {
  getState(): AppState;
  dispatch(action: Action): AppState;
  subscribe(listener: StoreListener): () => void;
}

/** A store over the pure transition function; listeners run only when the state object changed. */
export function createAppStore(initial: AppState = createInitialAppState()): AppStore {
  let state = initial;
  const listeners = new Set<StoreListener>();
  let dispatching = false;
  const queue: Action[] = [];
  return {
    getState: () => state,
    dispatch(action) {
      // A listener that dispatches is queued behind the current action, so every listener sees
      // the actions in dispatch order.
      queue.push(action);
      if (dispatching) return state;
      dispatching = true;
      try {
        while (queue.length > 0) {
          const previous = state;
          state = reduce(state, queue.shift()!);
          if (state !== previous) for (const listener of [...listeners]) listener(state, previous);
        }
      } finally {
        dispatching = false;
      }
      return state;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export const AppStoreContext = createContext<AppStore | null>(null);

export function useAppStore(): AppStore {
  const store = useContext(AppStoreContext);
  if (!store) throw new Error('AppStoreContext is missing: wrap the view in <AppStoreContext.Provider value={store}>');
  return store;
}

/**
 * Reads a slice of the store. The component re-renders only when the slice changes by `equal`
 * (identity by default), so a streamed delta does not re-render the session list.
 */
export function useAppSelector<T>(selector: (state: AppState) => T, equal: (a: T, b: T) => boolean = Object.is, store?: AppStore): T {
  return useStoreSlice(selector, equal, store, false);
}

/**
 * `useAppSelector` whose change notices reach React at most once per animation frame: for a
 * slice that changes with every streamed delta. A render for any other reason still reads the
 * current state; only the re-render the slice itself asks for waits for the frame.
 */
export function useAppSelectorPerFrame<T>(selector: (state: AppState) => T, equal: (a: T, b: T) => boolean = Object.is, store?: AppStore): T {
  return useStoreSlice(selector, equal, store, true);
}

/** Wraps a listener so a burst of calls reaches it once, in the next animation frame. */
export function perFrame(listener: () => void): { notify(): void; cancel(): void } {
  let frame: number | null = null;
  return {
    notify() {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        listener();
      });
    },
    cancel() {
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
    },
  };
}

function useStoreSlice<T>(selector: (state: AppState) => T, equal: (a: T, b: T) => boolean, store: AppStore | undefined, framed: boolean): T {
  const contextStore = useContext(AppStoreContext);
  const target = store ?? contextStore;
  if (!target) throw new Error('useAppSelector needs a store: pass one or provide AppStoreContext');
  // Keyed by state and selector: a selector that closes over props must not answer from the
  // previous props' cache, while an unchanged slice keeps its identity across renders.
  const cache = useRef<{ state: AppState; selector: (state: AppState) => T; value: T } | null>(null);
  const getSnapshot = useCallback(() => {
    const state = target.getState();
    const cached = cache.current;
    if (cached && cached.state === state && cached.selector === selector) return cached.value;
    const value = selector(state);
    if (cached && equal(cached.value, value)) {
      cache.current = { state, selector, value: cached.value };
      return cached.value;
    }
    cache.current = { state, selector, value };
    return value;
  }, [target, selector, equal]);
  const subscribe = useCallback(
    (onChange: () => void) => {
      if (!framed) return target.subscribe(onChange);
      const coalesced = perFrame(onChange);
      const unsubscribe = target.subscribe(coalesced.notify);
      return () => {
        unsubscribe();
        coalesced.cancel();
      };
    },
    [target, framed],
  );
  return useSyncExternalStore(subscribe, getSnapshot, getSnapshot);
}

export function useDispatch(store?: AppStore): (action: Action) => void {
  const contextStore = useContext(AppStoreContext);
  const target = store ?? contextStore;
  if (!target) throw new Error('useDispatch needs a store: pass one or provide AppStoreContext');
  return target.dispatch;
}

/** Shallow equality for selectors that build small objects or arrays. */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const key of ka) if (!Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  return true;
}
