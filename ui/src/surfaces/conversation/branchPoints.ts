// Where the active session's transcript splits into branches, for the switchers beside forked
// prompts and regenerated answers. Read from the host's branch list, reloaded when it says so.
import { createContext, useContext, useEffect, useState } from 'react';
import type { HostClientPort } from '../../state/hostPort';

export interface BranchSlot {
  /** 0-based position of this message among its siblings. */
  index: number;
  /** Sibling message ids in the host's order (this one included). */
  siblings: string[];
}

/** Message id → its place among the branches of one split; only splits of two or more count. */
export function branchSlots(points: unknown): Map<string, BranchSlot> {
  const slots = new Map<string, BranchSlot>();
  if (!Array.isArray(points)) return slots;
  for (const point of points) {
    const branches = (point as { branches?: unknown } | null)?.branches;
    if (!Array.isArray(branches)) continue;
    const siblings = branches
      .map((branch) => (branch as { messageId?: unknown } | null)?.messageId)
      .filter((id): id is string => typeof id === 'string' && id !== '');
    if (siblings.length < 2) continue;
    siblings.forEach((id, index) => slots.set(id, { index, siblings }));
  }
  return slots;
}

const NO_SLOTS: ReadonlyMap<string, BranchSlot> = new Map();

export const BranchSlotsContext = createContext<ReadonlyMap<string, BranchSlot>>(NO_SLOTS);

export function useBranchSlot(messageId: string): BranchSlot | null {
  return useContext(BranchSlotsContext).get(messageId) ?? null;
}

type Client = Pick<HostClientPort, 'request' | 'supportsCommand' | 'subscribe'>;

/**
 * The branch slots of the session, asked when it opens, when the host announces a branch change
 * for it, and when `revision` (the transcript's shape) changes.
 */
export function useBranchSlots(client: Client | null | undefined, sessionId: string | null, revision: string): ReadonlyMap<string, BranchSlot> {
  const [state, setState] = useState<{ sessionId: string | null; slots: ReadonlyMap<string, BranchSlot> }>({ sessionId: null, slots: NO_SLOTS });
  const [bump, setBump] = useState(0);
  useEffect(() => {
    if (!client || !sessionId) return;
    return client.subscribe((push) => {
      if (push.type === 'session/branch-updated' && (push as { sessionId?: unknown }).sessionId === sessionId) setBump((n) => n + 1);
    });
  }, [client, sessionId]);
  useEffect(() => {
    if (!client || !sessionId || !client.supportsCommand('session/branch-list')) return;
    let current = true;
    client.request({ type: 'session/branch-list', sessionId }).then(
      (response) => {
        if (!current || !response.success) return;
        setState({ sessionId, slots: branchSlots((response.data as { branchPoints?: unknown } | undefined)?.branchPoints) });
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [client, sessionId, revision, bump]);
  return state.sessionId === sessionId ? state.slots : NO_SLOTS;
}
