// Context-usage simulator: one snapshot per session, estimated from the
// transcript's size (about four UTF-8 bytes per token plus a fixed preamble).
import type { MockContext } from './context';
import type { ContextSnapshot, MockSession } from './records';
import { MockFailure, asRecord, jsonBytes, optString } from './util';
import { requireSession } from './sessionStore';

export const MOCK_CONTEXT_WINDOW = 200000;
const PREAMBLE_TOKENS = 2400;

export function measureContext(ctx: MockContext, session: MockSession): ContextSnapshot {
  const previous = ctx.state.contextSnapshots.get(session.id);
  let bytes = 0;
  for (const message of session.transcript) bytes += jsonBytes({ role: message.role, text: message.text, tools: message.tools });
  // A compaction leaves about a third of what it summarised in the context.
  bytes = Math.max(0, bytes - Math.floor((ctx.state.compactedBytes.get(session.id) ?? 0) * 0.7));
  const empty = session.transcript.length === 0;
  const tokensUsed = empty ? 0 : PREAMBLE_TOKENS + Math.ceil(bytes / 4);
  const snapshot: ContextSnapshot = {
    sessionId: session.id,
    revision: (previous?.revision ?? 0) + 1,
    phase: empty ? 'empty' : 'measured',
    tokensUsed,
    contextWindow: MOCK_CONTEXT_WINDOW,
    ratio: Math.min(1, tokensUsed / MOCK_CONTEXT_WINDOW),
    messageCount: session.transcript.length,
    updatedAt: ctx.nowIso(),
  };
  ctx.state.contextSnapshots.set(session.id, snapshot);
  return snapshot;
}

/** The current snapshot, measured once if the session has none yet. */
export function currentContext(ctx: MockContext, session: MockSession): ContextSnapshot {
  return ctx.state.contextSnapshots.get(session.id) ?? measureContext(ctx, session);
}

export function pushContextUpdate(ctx: MockContext, session: MockSession): ContextSnapshot {
  const snapshot = measureContext(ctx, session);
  ctx.emit({ type: 'session/context-updated', sessionId: session.id, snapshot });
  return snapshot;
}

/** Drops a snapshot after the transcript was rewritten (branch switch, truncation). */
export function invalidateContext(ctx: MockContext, sessionId: string): void {
  ctx.state.contextSnapshots.delete(sessionId);
}

/** "session/context-get" with `sessionId`. */
export function contextGet(ctx: MockContext, command: Record<string, unknown>): Record<string, unknown> {
  const sessionId = optString(command, 'sessionId') ?? optString(asRecord(command.query), 'sessionId');
  if (!sessionId) throw new MockFailure('sessionId is required');
  const session = requireSession(ctx, sessionId);
  return { sessionId, snapshot: currentContext(ctx, session), contextTelemetryVersion: 1 };
}
