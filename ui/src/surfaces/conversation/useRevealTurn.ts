// Brings a change card's turn into the transcript when the review tab asks to show the card and no
// mounted card took the request: a turn of the held transcript that the virtual list has not
// mounted is scrolled to; one that is no longer held (an older page) is fetched as a history
// window around the turn's first message. Once the turn mounts, its card scrolls itself into view
// and lights up. A request for another session's turn is left to the transcript showing that
// session (the review tab opens it when none does).
import { useEffect, useRef, useSyncExternalStore, type RefObject } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import type { StateRuntime } from '../../state/runtime';
import { changeSetStore } from '../review/changeSets';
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
  /** While a session opens (its transcript on the way, the view pinned to the bottom) a reveal waits. */
  opening: boolean;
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
    if (!request || opening || (request.anchor && request.anchor.sessionId !== sessionId)) return;
    if (done.current.nonce !== request.nonce) done.current = { nonce: request.nonce, scrolled: false, fetched: false };
    const steps = done.current;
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
    const state = latest.current.runtime.store.getState();
    if (steps.fetched || !request.anchor || holdsRun(state.historyView?.messages ?? state.messages, request.runId)) return;
    steps.fetched = true;
    // Behind a history page still loading, the jump is asked again once that page has landed.
    void latest.current.runtime.navigator.jumpToMessage(request.anchor.messageId).then((asked) => {
      if (!asked && done.current === steps) steps.fetched = false;
    });
  }, [nonce, store, sessionId, turns, offsets, heights, mounted, scrollRef, opening]);
}
