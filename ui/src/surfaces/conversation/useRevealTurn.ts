// Brings a change card's turn into the transcript when the review tab asks to show the card and no
// mounted card took the request: a turn of the held transcript that the virtual list has not
// mounted is scrolled to; one that is no longer held (an older page, another session) is fetched
// as a history window around the turn's first message. Once the turn mounts, its card scrolls
// itself into view and lights up.
import { useEffect, useRef, useSyncExternalStore, type RefObject } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import type { StateRuntime } from '../../state/runtime';
import { changeSetStore, type PendingReveal } from '../review/changeSets';
import { holdsRun, revealScrollTop, turnIndexOfRun } from './revealTurn';
import type { TranscriptTurn } from './turns';

export interface RevealTurnOptions {
  client: HostClientPort | null | undefined;
  runtime: StateRuntime;
  sessionId: string | null;
  turns: readonly TranscriptTurn[];
  offsets: readonly number[];
  heights: readonly number[];
  mounted: readonly number[];
  scrollRef: RefObject<HTMLDivElement | null>;
  /** While a session opens the view pins itself to the bottom; a reveal waits for it. */
  opening: boolean;
  /** The primary transcript may switch to the turn's session; a secondary pane keeps its own. */
  opensOtherSessions: boolean;
  /** Stops following the tail, as a reader scrolling up does. */
  detach(): void;
  scrollTo(el: HTMLElement, top: number): void;
}

const noSubscribe = () => () => {};
const zero = () => 0;

export function useRevealTurn(options: RevealTurnOptions): void {
  const { client, sessionId, turns, offsets, heights, mounted, scrollRef, opening } = options;
  const store = client ? changeSetStore(client) : null;
  const nonce = useSyncExternalStore(store?.subscribe ?? noSubscribe, store?.pendingRevealNonce ?? zero);
  // What this view already did for a request: each step happens once, so a reader who scrolls
  // away while the turn loads is not pulled back again and again.
  const done = useRef<{ nonce: number; scrolled: boolean; fetched: boolean }>({ nonce: 0, scrolled: false, fetched: false });
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });

  useEffect(() => {
    if (!store || !sessionId) return;
    const view = Symbol('transcript');
    return store.showSession(view, sessionId);
  }, [store, sessionId]);

  useEffect(() => {
    const request = nonce ? store?.pendingReveal() : null;
    if (!request || opening) return;
    if (done.current.nonce !== request.nonce) done.current = { nonce: request.nonce, scrolled: false, fetched: false };
    const steps = done.current;
    const anchor = request.anchor;
    if (anchor && anchor.sessionId !== sessionId) {
      if (steps.fetched || !latest.current.opensOtherSessions || store!.isSessionShown(anchor.sessionId)) return;
      steps.fetched = true;
      void bringIn(latest.current.runtime, request);
      return;
    }
    const index = turnIndexOfRun(turns, request.runId);
    const el = scrollRef.current;
    if (index >= 0) {
      // A mounted turn's card takes the request itself.
      if (steps.scrolled || mounted.includes(index) || !el) return;
      steps.scrolled = true;
      latest.current.detach();
      latest.current.scrollTo(el, revealScrollTop(offsets[index]!, heights[index]!, el.clientHeight));
      return;
    }
    if (steps.fetched || !anchor) return;
    steps.fetched = true;
    void bringIn(latest.current.runtime, request);
  }, [nonce, store, sessionId, turns, offsets, heights, mounted, scrollRef, opening]);
}

/** Opens the turn's session when another one is shown, then loads the window around the turn unless it is held. */
async function bringIn(runtime: StateRuntime, request: PendingReveal): Promise<void> {
  const anchor = request.anchor;
  if (!anchor) return;
  if (runtime.store.getState().activeSessionId !== anchor.sessionId) {
    await runtime.navigator.openSession(anchor.sessionId);
    if (runtime.store.getState().activeSessionId !== anchor.sessionId) return;
  }
  const state = runtime.store.getState();
  if (!holdsRun(state.historyView?.messages ?? state.messages, request.runId)) await runtime.navigator.jumpToMessage(anchor.messageId);
}
