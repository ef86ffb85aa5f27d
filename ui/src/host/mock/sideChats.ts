// Side chats: short sessions that branch off a source session without touching it. They are kept
// out of the session lists and found again through their source.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import type { MockSession } from './records';
import { createSession, requireSession, sessionSummary } from './sessionStore';
import { MockFailure, optString } from './util';

const SIDE_CHAT_NAME = 'Side chat';

function rootOf(session: MockSession): string {
  return session.origin?.rootSessionId ?? session.id;
}

function entryOf(session: MockSession): Record<string, unknown> {
  return {
    sideChatSessionId: session.id,
    sourceSessionId: session.origin?.sourceSessionId ?? null,
    ...(session.origin?.sourceMessageId ? { sourceMessageId: session.origin.sourceMessageId } : {}),
    name: session.name,
    messageCount: session.transcript.length,
    isArchived: session.isArchived,
    createdAt: new Date(session.createdAt).toISOString(),
    updatedAt: new Date(session.updatedAt).toISOString(),
  };
}

export function isSideChat(session: MockSession): boolean {
  return session.origin?.kind === 'side-chat';
}

function sideChatOf(ctx: MockContext, sessionId: string | undefined): MockSession {
  const session = requireSession(ctx, sessionId);
  if (!isSideChat(session)) throw new MockFailure(`session ${session.id} is not a side chat`);
  return session;
}

export const sideChatGroup: HandlerGroup = {
  name: 'side chats',
  commands: {
    'side-chat/open': (command, ctx) => {
      const source = requireSession(ctx, optString(command, 'sourceSessionId'));
      if (isSideChat(source)) throw new MockFailure('a side chat cannot open another side chat');
      const sourceMessageId = optString(command, 'sourceMessageId');
      if (sourceMessageId && !source.transcript.some((message) => message.id === sourceMessageId)) throw new MockFailure(`unknown message ${sourceMessageId}`);
      const refs = Array.isArray(command.refs) ? command.refs : [];
      const session = createSession(ctx, { scope: source.scope, name: optString(command, 'name')?.trim() || SIDE_CHAT_NAME, nameSource: 'user' });
      session.origin = { kind: 'side-chat', rootSessionId: rootOf(source), sourceSessionId: source.id, ...(sourceMessageId ? { sourceMessageId } : {}) };
      return { sideChatSessionId: session.id, session: sessionSummary(session), refs };
    },
    'side-chat/list': (command, ctx) => {
      const source = requireSession(ctx, optString(command, 'sourceSessionId'));
      const includeArchived = command.includeArchived === true;
      const sideChats = [...ctx.state.sessions.values()]
        .filter((session) => isSideChat(session) && session.origin?.sourceSessionId === source.id && (includeArchived || !session.isArchived))
        .sort((a, b) => b.updatedAt - a.updatedAt || a.id.localeCompare(b.id))
        .map(entryOf);
      return { sourceSessionId: source.id, sideChats };
    },
    'side-chat/sync': (command, ctx) => {
      const session = sideChatOf(ctx, optString(command, 'sideChatSessionId'));
      return { ...entryOf(session), session: sessionSummary(session) };
    },
  },
};
