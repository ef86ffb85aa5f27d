// The change-set summaries of the runs the transcript shows, one store per host client. Requests
// are collected per session and sent together 30 ms after the first; each session and run pair is
// asked once (a failure allows a later retry). Pushed summaries replace older revisions.
// The store also follows each card's running undo or redo, so the card shows it until the host says
// it ended (by answer or push), whatever remounts the card in between, and it carries "show this
// card" requests from the review tab to the card, or to the transcript when the card's turn is not
// on screen.
import { useSyncExternalStore } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import { newerSummary, operationOutcome, readTurnSummary, restoringWorkspace, type OperationOutcome, type TurnSummary } from './reviewModel';

export const LIST_DELAY_MS = 30;
/** How long a card revealed from elsewhere stays highlighted. */
export const REVEAL_MS = 1600;
/** How long a reveal waits for its card: the transcript may first have to load the card's turn. */
export const REVEAL_WAIT_MS = 10_000;
/** Turns remembered per run, so a card can be found again after its turn left the transcript. */
const ANCHORS_MAX = 2000;

export type Direction = 'undo' | 'redo';
export interface RunningOperation {
  direction: Direction;
  operationId: string | null;
  /** Tells this start apart from a later one of the same change set. */
  token: number;
}
/** Where a run's turn sits: its session and the turn's first message. */
export interface RunAnchor {
  sessionId: string;
  messageId: string;
}
/** A reveal that no card has shown yet. */
export interface PendingReveal {
  nonce: number;
  changeSetId: string;
  runId: string;
  anchor: RunAnchor | undefined;
}

export interface OperationResult {
  direction: Direction;
  result: OperationOutcome;
}

const ONGOING = new Set(['running', 'in-progress', 'queued']);

export class ChangeSetStore {
  private summaries = new Map<string, TurnSummary>();
  private byRun = new Map<string, string>();
  private asked = new Set<string>();
  private waiting = new Map<string, Set<string>>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private listeners = new Set<() => void>();
  private version = 0;
  private running = new Map<string, RunningOperation>();
  private results = new Map<string, OperationResult>();
  private starts = 0;
  private hostReady: boolean;
  /**
   * The card to scroll to and highlight, and a count that makes asking again reveal again. It waits
   * (`shownAt` null) until a card of that change set is mounted and shows it.
   */
  private revealing: { changeSetId: string; nonce: number; askedAt: number; shownAt: number | null } | null = null;
  private anchors = new Map<string, RunAnchor>();
  /** The sessions the mounted transcripts show, so only one of them goes to fetch a turn. */
  private shownSessions = new Map<symbol, string | null>();
  /** The change set the review tab shows, set by a card's "View changes". */
  focused: string | null = null;

  constructor(private client: HostClientPort) {
    this.hostReady = client.isReady();
    client.subscribe((push) => {
      const fields = push as Record<string, unknown>;
      if (push.type === 'host/status') {
        const ready = fields.ready === true;
        if (ready !== this.hostReady) {
          this.hostReady = ready;
          this.changed();
        }
      } else if (push.type === 'turn-changes/updated') {
        const summary = readTurnSummary(fields.summary);
        if (!summary) return;
        this.put(summary);
        // While the host puts the workspace back the summary says so; anything else means it is over.
        if (this.running.has(summary.changeSetId) && !restoringWorkspace(summary)) this.end(summary.changeSetId, null);
      } else if (push.type === 'turn-changes/operation-updated') {
        this.progress(fields);
      }
    });
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getVersion = (): number => this.version;

  get(changeSetId: string): TurnSummary | undefined {
    return this.summaries.get(changeSetId);
  }

  forRun(runId: string): TurnSummary | undefined {
    const id = this.byRun.get(runId);
    return id ? this.summaries.get(id) : undefined;
  }

  put(summary: TurnSummary): void {
    if (!newerSummary(this.summaries.get(summary.changeSetId), summary)) return;
    this.summaries.set(summary.changeSetId, summary);
    this.byRun.set(summary.runId, summary.changeSetId);
    this.changed();
  }

  /** The undo or redo this change set is going through, if any. */
  runningOf(changeSetId: string): RunningOperation | undefined {
    return this.running.get(changeSetId);
  }

  /** How the last operation of this change set ended, when it did not simply succeed. */
  resultOf(changeSetId: string): OperationResult | undefined {
    return this.results.get(changeSetId);
  }

  clearResult(changeSetId: string): void {
    if (this.results.delete(changeSetId)) this.changed();
  }

  setResult(changeSetId: string, result: OperationResult): void {
    this.results.set(changeSetId, result);
    this.changed();
  }

  isHostReady(): boolean {
    return this.hostReady;
  }

  /** Marks the operation as started; the token goes back with its answer. */
  start(changeSetId: string, direction: Direction): number {
    const token = ++this.starts;
    this.running.set(changeSetId, { direction, operationId: null, token });
    this.results.delete(changeSetId);
    this.changed();
    return token;
  }

  /** The host's answer to the start: still going (followed by pushes) or over. */
  answered(changeSetId: string, token: number, direction: Direction, result: OperationOutcome): void {
    const current = this.running.get(changeSetId);
    if (current?.token !== token) {
      // A push already ended it; an error answer still has something to say.
      if (result.kind !== 'done' && result.kind !== 'running' && !this.running.has(changeSetId)) this.setResult(changeSetId, { direction, result });
      return;
    }
    if (result.kind === 'running') {
      this.running.set(changeSetId, { ...current, operationId: result.operationId });
      this.changed();
      return;
    }
    this.end(changeSetId, result.kind === 'done' ? null : { direction, result });
  }

  private progress(fields: Record<string, unknown>): void {
    const changeSetId = typeof fields.changeSetId === 'string' ? fields.changeSetId : null;
    const current = changeSetId ? this.running.get(changeSetId) : undefined;
    if (!changeSetId || !current) return;
    const operationId = typeof fields.operationId === 'string' ? fields.operationId : null;
    if (current.operationId && operationId && operationId !== current.operationId) return;
    const state = (fields.progress as { state?: unknown } | undefined)?.state;
    if (typeof state !== 'string' || ONGOING.has(state)) {
      if (operationId && !current.operationId) {
        this.running.set(changeSetId, { ...current, operationId });
        this.changed();
      }
      return;
    }
    const result = operationOutcome(true, { state }, '');
    this.end(changeSetId, result.kind === 'done' ? null : { direction: current.direction, result });
  }

  private end(changeSetId: string, result: OperationResult | null): void {
    this.running.delete(changeSetId);
    if (result) this.results.set(changeSetId, result);
    this.changed();
  }

  /** Scrolls the change set's card into view and highlights it (the card does both, once mounted). */
  reveal(changeSetId: string): void {
    this.revealing = { changeSetId, nonce: (this.revealing?.nonce ?? 0) + 1, askedAt: Date.now(), shownAt: null };
    this.changed();
  }

  /**
   * A number that grows each time this card is asked to reveal itself; 0 when it was not, or so
   * long ago that a card mounted now (scrolled back into the transcript) must not light up again.
   */
  revealRequest(changeSetId: string): number {
    const reveal = this.revealing;
    if (reveal?.changeSetId !== changeSetId) return 0;
    const live = reveal.shownAt === null ? Date.now() - reveal.askedAt < REVEAL_WAIT_MS : Date.now() - reveal.shownAt < REVEAL_MS;
    return live ? reveal.nonce : 0;
  }

  /** A card took the request: its highlight runs from now, and the transcript stops looking for it. */
  revealShown(changeSetId: string, nonce: number): void {
    const reveal = this.revealing;
    if (reveal?.changeSetId !== changeSetId || reveal.nonce !== nonce || reveal.shownAt !== null) return;
    reveal.shownAt = Date.now();
    this.changed();
  }

  /** The request no card has taken yet, with where its turn was last seen. */
  pendingReveal(): PendingReveal | null {
    const reveal = this.revealing;
    if (!reveal || reveal.shownAt !== null || Date.now() - reveal.askedAt >= REVEAL_WAIT_MS) return null;
    const runId = this.summaries.get(reveal.changeSetId)?.runId;
    if (!runId) return null;
    return { nonce: reveal.nonce, changeSetId: reveal.changeSetId, runId, anchor: this.anchors.get(runId) };
  }

  /** The nonce of `pendingReveal()`, 0 without one: a value that changes only with the request. */
  pendingRevealNonce = (): number => this.pendingReveal()?.nonce ?? 0;

  /** A mounted transcript says which session it shows; the returned function says it is gone. */
  showSession(view: symbol, sessionId: string | null): () => void {
    this.shownSessions.set(view, sessionId);
    return () => this.shownSessions.delete(view);
  }

  isSessionShown(sessionId: string): boolean {
    return [...this.shownSessions.values()].includes(sessionId);
  }

  focus(changeSetId: string | null): void {
    this.focused = changeSetId;
    this.changed();
  }

  /**
   * Asks for the summaries of these runs (once per session and run). `anchorMessageId`, the first
   * message of the turn that shows them, is remembered to bring the turn back for a reveal.
   */
  request(sessionId: string, runIds: readonly string[], anchorMessageId?: string): void {
    if (anchorMessageId) for (const runId of runIds) this.remember(runId, { sessionId, messageId: anchorMessageId });
    if (!this.client.supportsCommand('turn-changes/list-by-runs')) return;
    for (const runId of runIds) {
      const key = `${sessionId}\n${runId}`;
      if (this.asked.has(key)) continue;
      this.asked.add(key);
      let runs = this.waiting.get(sessionId);
      if (!runs) this.waiting.set(sessionId, (runs = new Set()));
      runs.add(runId);
    }
    if (this.waiting.size > 0 && this.timer === null) this.timer = setTimeout(() => this.flush(), LIST_DELAY_MS);
  }

  private remember(runId: string, anchor: RunAnchor): void {
    this.anchors.delete(runId);
    this.anchors.set(runId, anchor);
    if (this.anchors.size > ANCHORS_MAX) this.anchors.delete(this.anchors.keys().next().value as string);
  }

  private flush(): void {
    this.timer = null;
    const batches = [...this.waiting];
    this.waiting.clear();
    for (const [sessionId, runs] of batches) {
      const runIds = [...runs];
      void this.client.request({ type: 'turn-changes/list-by-runs', sessionId, runIds }).then((response) => {
        if (!response.success) {
          console.warn('[turn-changes] list-by-runs failed', response.error);
          for (const runId of runIds) this.asked.delete(`${sessionId}\n${runId}`);
          return;
        }
        const list = (response.data as { summaries?: unknown })?.summaries;
        for (const raw of Array.isArray(list) ? list : []) {
          const summary = readTurnSummary(raw);
          if (summary) this.put(summary);
        }
      });
    }
  }

  private changed(): void {
    this.version++;
    for (const listener of this.listeners) listener();
  }
}

const stores = new WeakMap<HostClientPort, ChangeSetStore>();

export function changeSetStore(client: HostClientPort): ChangeSetStore {
  let store = stores.get(client);
  if (!store) stores.set(client, (store = new ChangeSetStore(client)));
  return store;
}

/** Re-renders when any summary or the focus changes. */
export function useChangeSets(store: ChangeSetStore | null): ChangeSetStore | null {
  useSyncExternalStore(store?.subscribe ?? noSubscribe, store?.getVersion ?? zero);
  return store;
}

const noSubscribe = () => () => {};
const zero = () => 0;
