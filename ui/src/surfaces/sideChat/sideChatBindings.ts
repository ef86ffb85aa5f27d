// Which side chat session each right-panel tab shows, per source session, and the one request
// to open a side chat that waits for a panel to take it. Page-wide and in memory: after a reload
// a tab finds its side chat again through the host's list.
import type { ContextRef } from '../contextActions/references';

export interface SideChatRequest {
  refs: ContextRef[];
  sideChatSessionId?: string;
}

type Listener = () => void;

export interface SideChatBindings {
  get(sourceSessionId: string, tabId: string): string | null;
  bind(sourceSessionId: string, tabId: string, sideChatSessionId: string): void;
  /** Removes every binding of the tab; returns the side chat sessions it held. */
  unbindTab(tabId: string): string[];
  isBound(sideChatSessionId: string): boolean;
  /** The bound side chat sessions, sorted (the same array until the set changes). */
  boundIds(): readonly string[];
  subscribe(listener: Listener): () => void;
  /** Posts a request; a waiting one is replaced. */
  post(request: SideChatRequest): void;
  /** Takes the waiting request, if any. */
  take(): SideChatRequest | null;
  onRequest(listener: Listener): () => void;
}

const keyOf = (sourceSessionId: string, tabId: string) => `${sourceSessionId}\u0000${tabId}`;

export function createSideChatBindings(): SideChatBindings {
  const map = new Map<string, { tabId: string; sideChatSessionId: string }>();
  const listeners = new Set<Listener>();
  const requestListeners = new Set<Listener>();
  let ids: readonly string[] = [];
  let waiting: SideChatRequest | null = null;
  const publish = () => {
    const next = [...new Set([...map.values()].map((entry) => entry.sideChatSessionId))].sort();
    if (next.length === ids.length && next.every((id, i) => id === ids[i])) return;
    ids = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    get: (sourceSessionId, tabId) => map.get(keyOf(sourceSessionId, tabId))?.sideChatSessionId ?? null,
    bind(sourceSessionId, tabId, sideChatSessionId) {
      map.set(keyOf(sourceSessionId, tabId), { tabId, sideChatSessionId });
      publish();
    },
    unbindTab(tabId) {
      const removed: string[] = [];
      for (const [key, entry] of map) {
        if (entry.tabId !== tabId) continue;
        map.delete(key);
        removed.push(entry.sideChatSessionId);
      }
      publish();
      return removed;
    },
    isBound: (sideChatSessionId) => ids.includes(sideChatSessionId),
    boundIds: () => ids,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    post(request) {
      waiting = request;
      for (const listener of [...requestListeners]) listener();
    },
    take() {
      const request = waiting;
      waiting = null;
      return request;
    },
    onRequest(listener) {
      requestListeners.add(listener);
      return () => {
        requestListeners.delete(listener);
      };
    },
  };
}

/** The page's one set of bindings. */
export const sideChatBindings = createSideChatBindings();
