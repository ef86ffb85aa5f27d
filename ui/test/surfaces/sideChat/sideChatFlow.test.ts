import { describe, expect, it } from 'vitest';
import type { HostResponse } from '../../../src/host/protocol';
import { createSideChatBindings } from '../../../src/surfaces/sideChat/sideChatBindings';
import { appendAnswer, closeSideChatTab, latestAnswer, resolveSideChat, sideChatInputFor } from '../../../src/surfaces/sideChat/sideChatFlow';

type Command = { type: string; [field: string]: unknown };

/** A host that answers from a table by command type and records what it was asked. */
function fakeHost(answers: Record<string, (command: Command) => HostResponse>) {
  const asked: Command[] = [];
  return {
    asked,
    request: async (command: Command, options?: { idempotencyKey?: string }) => {
      asked.push({ ...command, ...(options?.idempotencyKey ? { key: options.idempotencyKey } : {}) });
      const answer = answers[command.type];
      return answer ? answer(command) : ({ success: false, command: command.type, error: `no ${command.type}` } as HostResponse);
    },
  };
}
const ok = (command: Command, data: unknown): HostResponse => ({ success: true, command: command.type, data }) as HostResponse;
const fail = (command: Command, error: string): HostResponse => ({ success: false, command: command.type, error }) as HostResponse;

describe('resolving the side chat of a tab', () => {
  it.each([
    ['the bound one without asking the host', { bound: 'sc-bound', listed: ['sc-1'], opened: 'sc-new' }, 'sc-bound', []],
    ['the first listed one not bound to another tab', { listed: ['sc-other', 'sc-1'], opened: 'sc-new' }, 'sc-1', ['side-chat/list']],
    ['a new one when every listed one is bound', { listed: ['sc-other'], opened: 'sc-new' }, 'sc-new', ['side-chat/list', 'side-chat/open']],
    ['a new one when the list fails', { listFails: true, opened: 'sc-new' }, 'sc-new', ['side-chat/list', 'side-chat/open']],
  ])('uses %s', async (_name, setup, expected, commands) => {
    const bindings = createSideChatBindings();
    bindings.bind('other-source', 'sideChat-2', 'sc-other');
    if ('bound' in setup) bindings.bind('main', 'sideChat', setup.bound as string);
    const host = fakeHost({
      'side-chat/list': (c) => ('listFails' in setup ? fail(c, 'down') : ok(c, { sideChats: setup.listed!.map((id) => ({ sideChatSessionId: id })) })),
      'side-chat/open': (c) => ok(c, { sideChatSessionId: setup.opened }),
    });
    expect(await resolveSideChat(host, bindings, 'main', 'sideChat')).toEqual({ ok: true, sideChatSessionId: expected });
    expect(host.asked.map((c) => c.type)).toEqual(commands);
    expect(bindings.get('main', 'sideChat')).toBe(expected);
  });

  it('fails clearly when the host opens no session, and binds nothing', async () => {
    const bindings = createSideChatBindings();
    const host = fakeHost({ 'side-chat/list': (c) => ok(c, { sideChats: [] }), 'side-chat/open': (c) => ok(c, {}) });
    expect(await resolveSideChat(host, bindings, 'main', 'sideChat')).toEqual({ ok: false, error: 'side-chat/open returned no session' });
    expect(bindings.boundIds()).toEqual([]);
  });
});

describe('closing a side chat tab', () => {
  it('stops the running side chat, waits for it to end, then archives it, each with its own key', async () => {
    const bindings = createSideChatBindings();
    bindings.bind('main', 'sideChat', 'sc-1');
    let polls = 0;
    const host = fakeHost({
      // Running until the second look after the abort.
      'session/foreground-run': (c) => ok(c, { run: polls++ < 2 ? { runId: 'run-1' } : null }),
      'session/abort': (c) => ok(c, { cancelled: true }),
      'session/archive': (c) => ok(c, {}),
    });
    expect(await closeSideChatTab(host, bindings, 'sideChat', async () => {})).toEqual([]);
    expect(host.asked.map((c) => c.type)).toEqual(['session/foreground-run', 'session/abort', 'session/foreground-run', 'session/foreground-run', 'session/archive']);
    const [abort, archive] = [host.asked[1]!, host.asked[4]!];
    expect(abort).toMatchObject({ sessionId: 'sc-1', runId: 'run-1' });
    expect(typeof abort.key).toBe('string');
    expect(archive.key).not.toBe(abort.key);
    expect(bindings.boundIds()).toEqual([]);
  });

  it('reports an archive failure and leaves other tabs bound', async () => {
    const bindings = createSideChatBindings();
    bindings.bind('main', 'sideChat', 'sc-1');
    bindings.bind('main', 'sideChat-2', 'sc-2');
    const host = fakeHost({ 'session/foreground-run': (c) => ok(c, { run: null }), 'session/archive': (c) => fail(c, 'run-active') });
    expect(await closeSideChatTab(host, bindings, 'sideChat')).toEqual(['run-active']);
    expect(host.asked.some((c) => c.type === 'session/abort')).toBe(false);
    expect(bindings.boundIds()).toEqual(['sc-2']);
  });
});

describe('side chat texts and sources', () => {
  it.each([
    ['the last assistant text, skipping blank ones', [{ role: 'assistant', text: 'first' }, { role: 'user', text: 'q' }, { role: 'assistant', text: 'second' }, { role: 'assistant', text: '  ' }], 'second'],
    ['none when only the user spoke', [{ role: 'user', text: 'q' }], null],
    ['none for something that is not a list', { messages: [] }, null],
  ])('latest answer: %s', (_name, messages, expected) => {
    expect(latestAnswer(messages)).toBe(expected);
  });

  it.each([
    ['', 'answer', 'answer'],
    ['draft  \n\n', 'answer', 'draft\n\nanswer'],
    ['   ', 'answer', 'answer'],
  ])('appends to %j', (current, answer, expected) => {
    expect(appendAnswer(current, answer)).toBe(expected);
  });

  it('a message carries itself as a main-message reference and its id; a selection takes the active session', () => {
    const message = { surface: 'message-assistant' as const, sessionId: 's-pane', messageId: 'm-1', text: 'hi', label: 'Assistant response', capabilities: { canRetry: false, canFork: false, canSideChat: true } };
    expect(sideChatInputFor(message, 's-main')).toEqual({
      sourceSessionId: 's-pane',
      sourceMessageId: 'm-1',
      refs: [{ kind: 'main-message', sourceSessionId: 's-pane', messageId: 'm-1', label: 'Assistant response' }],
    });
    expect(sideChatInputFor({ surface: 'selection', selectedText: 'some words', label: 'some words' } as never, 's-main')).toMatchObject({ sourceSessionId: 's-main', refs: [{ kind: 'selection' }] });
    expect(sideChatInputFor({ surface: 'selection', selectedText: 'x', label: 'x' } as never, null)).toBeNull();
  });
});
