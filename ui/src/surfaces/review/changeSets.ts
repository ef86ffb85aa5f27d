// The change-set summaries of the runs the transcript shows, one store per host client. Requests
// are collected per session and sent together 30 ms after the first; each session and run pair is
// asked once (a failure allows a later retry). Pushed summaries replace older revisions.
import { useSyncExternalStore } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import { newerSummary, readTurnSummary, type TurnSummary } from './reviewModel';

export const LIST_DELAY_MS = 30;

export class ChangeSetStore {
  private summaries = new Map<string, TurnSummary>();
  private byRun = new Map<string, string>();
  private asked = new Set<string>();
  private waiting = new Map<string, Set<string>>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private listeners = new Set<() => void>();
  private version = 0;
  /** The change set the review tab shows, set by a card's "View changes". */
  focused: string | null = null;

  constructor(private client: HostClientPort) {
    client.subscribe((push) => {
      if (push.type !== 'turn-changes/updated') return;
      const summary = readTurnSummary((push as { summary?: unknown }).summary);
      if (summary) this.put(summary);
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

  focus(changeSetId: string | null): void {
    this.focused = changeSetId;
    this.changed();
  }

  /** Asks for the summaries of these runs (once per session and run). */
  request(sessionId: string, runIds: readonly string[]): void {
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
