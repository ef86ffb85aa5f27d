// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeHarness } from './harness';

type SideChats = { sideChats: { sideChatSessionId: string; sourceMessageId?: string; isArchived: boolean }[] };
type Sessions = { sessions: { id: string }[] };

describe('side chats in the mock host', () => {
  it('opens side chats off a source, lists them newest first without archived ones, and keeps them out of the session list', async () => {
    const h = makeHarness();
    const source = await h.createSession('source');
    await h.promptAndFinish(source, 'hello');
    const { messages } = await h.call<{ messages: { id: string; role: string }[] }>('session/messages', { sessionId: source });
    const answerId = messages.find((m) => m.role === 'assistant')!.id;

    const first = await h.call<{ sideChatSessionId: string }>('side-chat/open', { sourceSessionId: source, sourceMessageId: answerId, refs: [{ kind: 'main-message' }] });
    h.clock.advance(10);
    const second = await h.call<{ sideChatSessionId: string }>('side-chat/open', { sourceSessionId: source });
    const listed = await h.call<SideChats>('side-chat/list', { sourceSessionId: source });
    expect(listed.sideChats.map((s) => s.sideChatSessionId)).toEqual([second.sideChatSessionId, first.sideChatSessionId]);
    expect(listed.sideChats[1]).toMatchObject({ sourceMessageId: answerId, isArchived: false });

    await h.call('session/archive', { sessionId: second.sideChatSessionId });
    expect((await h.call<SideChats>('side-chat/list', { sourceSessionId: source })).sideChats.map((s) => s.sideChatSessionId)).toEqual([first.sideChatSessionId]);
    expect((await h.call<SideChats>('side-chat/list', { sourceSessionId: source, includeArchived: true })).sideChats).toHaveLength(2);
    const listedSessions = await h.call<Sessions>('session/list', {});
    expect(listedSessions.sessions.map((s) => s.id)).toEqual([source]);
    expect(await h.call('side-chat/sync', { sideChatSessionId: first.sideChatSessionId })).toMatchObject({ sourceSessionId: source });
  });

  it.each([
    ['an unknown source', (ids: { source: string; side: string }) => ({ type: 'side-chat/open', sourceSessionId: `${ids.source}-gone` }), /unknown session/],
    ['a message the source does not have', (ids: { source: string; side: string }) => ({ type: 'side-chat/open', sourceSessionId: ids.source, sourceMessageId: 'nope' }), /unknown message/],
    ['a side chat as the source', (ids: { source: string; side: string }) => ({ type: 'side-chat/open', sourceSessionId: ids.side }), /cannot open another side chat/],
    ['syncing a session that is not a side chat', (ids: { source: string; side: string }) => ({ type: 'side-chat/sync', sideChatSessionId: ids.source }), /not a side chat/],
  ])('refuses %s', async (_name, build, error) => {
    const h = makeHarness();
    const source = await h.createSession('source');
    const { sideChatSessionId: side } = await h.call<{ sideChatSessionId: string }>('side-chat/open', { sourceSessionId: source });
    const { type, ...fields } = build({ source, side });
    const response = await h.send(type, fields);
    expect(response.success).toBe(false);
    expect(response.error).toMatch(error);
  });
});
