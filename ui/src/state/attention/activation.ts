// Taking the user to the session whose notification they clicked.
import type { Locale } from '../../i18n';
import { realTimers, type Timers } from '../hostPort';
import type { AppStore } from '../store';
import { stateText } from '../texts';
import { parseActivation, type AttentionShell } from './shellPort';

export const MISSING_SESSION_MS = 8000;

export interface ActivationOptions {
  shell: AttentionShell;
  store: AppStore;
  openSession: (sessionId: string) => void;
  notify?: (text: string) => void;
  locale?: () => Locale;
  timers?: Timers;
}

function knownSession(store: AppStore, sessionId: string): boolean {
  const state = store.getState();
  if (state.sessionEntitiesById[sessionId]) return true;
  return state.sessions.some((s) => s.id === sessionId) || Object.values(state.projectSessionsByPath).some((list) => list.some((s) => s.id === sessionId));
}

/**
 * Takes a pending activation at start, then listens for clicks; after each click the pending
 * activation is taken again, and the same key twice in a row is handled once.
 */
export function startAttentionActivation(options: ActivationOptions): () => void {
  const { shell, store } = options;
  const timers = options.timers ?? realTimers;
  let lastKey: string | null = null;
  let waiting: { sessionId: string; stopStore: () => void; timer: unknown } | null = null;
  let unlisten: (() => void) | null = null;
  let disposed = false;

  const stopWaiting = () => {
    if (!waiting) return;
    waiting.stopStore();
    if (waiting.timer !== null) timers.clearTimeout(waiting.timer);
    waiting = null;
  };

  const target = (sessionId: string) => {
    const child = store.getState().subagentChildren[sessionId];
    const parent = child && typeof child.parentSessionId === 'string' ? child.parentSessionId : null;
    return parent ?? sessionId;
  };

  function open(sessionId: string): void {
    stopWaiting();
    const id = target(sessionId);
    if (knownSession(store, id)) {
      options.openSession(id);
      return;
    }
    // The lists may not have loaded yet: wait for them, and give up after a while once the host is ready.
    const armTimer = () =>
      store.getState().hostReady
        ? timers.setTimeout(() => {
            stopWaiting();
            options.notify?.(stateText(options.locale?.() ?? 'zh-CN', 'session.unavailable'));
          }, MISSING_SESSION_MS)
        : null;
    const entry: { sessionId: string; stopStore: () => void; timer: unknown } = { sessionId: id, stopStore: () => {}, timer: armTimer() };
    entry.stopStore = store.subscribe((state, previous) => {
      if (knownSession(store, id)) {
        stopWaiting();
        options.openSession(id);
      } else if (state.hostReady && !previous.hostReady && entry.timer === null) {
        entry.timer = armTimer();
      }
    });
    waiting = entry;
  }

  function handle(payload: unknown): void {
    if (disposed || payload === null || payload === undefined) return;
    const activation = parseActivation(payload);
    if (!activation) {
      console.warn('[tavro] ignored invalid attention activation');
      return;
    }
    if (activation.attentionKey === lastKey) return;
    lastKey = activation.attentionKey;
    open(activation.sessionId);
  }

  const takePending = () =>
    shell.takePendingActivation().then(
      (payload) => handle(payload),
      () => {},
    );

  void takePending().then(() => {
    if (disposed) return;
    shell
      .listenActivate((payload) => {
        handle(payload);
        void takePending();
      })
      .then(
        (stop) => {
          if (disposed) stop();
          else unlisten = stop;
        },
        (error: unknown) => console.warn('[tavro] attention activation listen failed', error),
      );
  });

  return () => {
    disposed = true;
    stopWaiting();
    unlisten?.();
  };
}
