// The page's channel for "show this side chat with these references": a context action opens a
// side chat on the host and posts the session and the references here; the side chat panel takes
// a request waiting when it mounts and receives later ones as they come.

export interface SideChatRequest {
  sideChatSessionId: string;
  /** Context references as the composer keeps them (kind-tagged records). */
  refs: readonly Record<string, unknown>[];
  /** The message the side chat was opened from, when it was one. */
  sourceMessageId?: string;
}

type Listener = (request: SideChatRequest) => void;

const listeners = new Set<Listener>();
let waiting: SideChatRequest | null = null;

/** Posts a request; with no panel listening it waits for the next one to mount. */
export function postSideChatRequest(request: SideChatRequest): void {
  if (listeners.size === 0) {
    waiting = request;
    return;
  }
  waiting = null;
  for (const listener of [...listeners]) listener(request);
}

/** The request posted while no panel listened, handed over once. */
export function takeWaitingSideChatRequest(): SideChatRequest | null {
  const request = waiting;
  waiting = null;
  return request;
}

export function subscribeSideChatRequests(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
