// The host conversations behind a side chat: finding or opening the one a tab shows, opening one
// from a context action, and stopping and archiving it when its tab closes.
import type { HostResponse } from '../../host/protocol';
import type { ContextRef } from '../contextActions/references';
import { targetToRef, type ContextTarget } from '../contextActions/targets';
import type { SideChatBindings } from './sideChatBindings';

export interface SideChatHost {
  request(command: { type: string; [field: string]: unknown }, options?: { idempotencyKey?: string }): Promise<HostResponse>;
}

export type SideChatResult = { ok: true; sideChatSessionId: string } | { ok: false; error: string };

const record = (value: unknown): Record<string, unknown> | null => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null);

function newKey(): string {
  return globalThis.crypto.randomUUID();
}

function openedSession(response: HostResponse): SideChatResult {
  if (!response.success) return { ok: false, error: response.error ?? 'side-chat/open failed' };
  const id = record(response.data)?.sideChatSessionId;
  return typeof id === 'string' && id !== '' ? { ok: true, sideChatSessionId: id } : { ok: false, error: 'side-chat/open returned no session' };
}

/** The side chat of (source session, tab): the bound one, else the first free listed one, else a new one. */
export async function resolveSideChat(host: SideChatHost, bindings: SideChatBindings, sourceSessionId: string, tabId: string): Promise<SideChatResult> {
  const bound = bindings.get(sourceSessionId, tabId);
  if (bound) return { ok: true, sideChatSessionId: bound };
  const listed = await host.request({ type: 'side-chat/list', sourceSessionId });
  if (listed.success) {
    const list = record(listed.data)?.sideChats;
    for (const entry of Array.isArray(list) ? list : []) {
      const id = record(entry)?.sideChatSessionId;
      if (typeof id === 'string' && id !== '' && !bindings.isBound(id)) {
        bindings.bind(sourceSessionId, tabId, id);
        return { ok: true, sideChatSessionId: id };
      }
    }
  }
  const result = openedSession(await host.request({ type: 'side-chat/open', sourceSessionId }));
  if (result.ok) bindings.bind(sourceSessionId, tabId, result.sideChatSessionId);
  return result;
}

/** Opens a side chat seeded with references (from a message or a selection) and posts the request for a panel. */
export async function openSideChatWith(
  host: SideChatHost,
  bindings: SideChatBindings,
  input: { sourceSessionId: string; sourceMessageId?: string; refs: ContextRef[] },
): Promise<SideChatResult> {
  const command: { type: string; [field: string]: unknown } = { type: 'side-chat/open', sourceSessionId: input.sourceSessionId };
  if (input.sourceMessageId) command.sourceMessageId = input.sourceMessageId;
  if (input.refs.length > 0) command.refs = input.refs;
  const result = openedSession(await host.request(command));
  if (result.ok) bindings.post({ refs: input.refs, sideChatSessionId: result.sideChatSessionId });
  return result;
}

async function foregroundRunId(host: SideChatHost, sessionId: string): Promise<string | null> {
  const foreground = await host.request({ type: 'session/foreground-run', sessionId });
  if (!foreground.success) return null;
  const run = record(record(foreground.data)?.run);
  const runId = run?.runId ?? run?.id;
  return typeof runId === 'string' && runId !== '' ? runId : null;
}

const STOP_POLL_MS = 100;
const STOP_POLLS = 50;

/** A closed tab lets go of its side chats: each one's run is stopped and the session archived. */
export async function closeSideChatTab(host: SideChatHost, bindings: SideChatBindings, tabId: string, wait = (ms: number) => new Promise((r) => setTimeout(r, ms))): Promise<string[]> {
  const errors: string[] = [];
  for (const sessionId of bindings.unbindTab(tabId)) {
    const runId = await foregroundRunId(host, sessionId);
    if (runId) {
      await host.request({ type: 'session/abort', sessionId, runId }, { idempotencyKey: newKey() });
      // A host archives only an idle session: wait (bounded) for the stopped run to end.
      for (let i = 0; i < STOP_POLLS && (await foregroundRunId(host, sessionId)); i += 1) await wait(STOP_POLL_MS);
    }
    const archived = await host.request({ type: 'session/archive', sessionId }, { idempotencyKey: newKey() });
    if (!archived.success) errors.push(archived.error ?? 'session/archive failed');
  }
  return errors;
}

/** The text of the last assistant message that has any, or null. */
export function latestAnswer(messages: unknown): string | null {
  if (!Array.isArray(messages)) return null;
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const message = record(messages[i]);
    if (message?.role !== 'assistant') continue;
    const text = typeof message.text === 'string' ? message.text : typeof message.content === 'string' ? message.content : '';
    if (text.trim() !== '') return text;
  }
  return null;
}

/** The main composer's text with an answer appended after a blank line (or the answer alone). */
export function appendAnswer(current: string, answer: string): string {
  const kept = current.replace(/\s+$/, '');
  return kept === '' ? answer : `${kept}\n\n${answer}`;
}

/** What a side chat opened from a context target starts from: its source session, message and reference. */
export function sideChatInputFor(target: ContextTarget, activeSessionId: string | null): { sourceSessionId: string; sourceMessageId?: string; refs: ContextRef[] } | null {
  const message = target.surface === 'message-user' || target.surface === 'message-assistant' ? target : null;
  const sourceSessionId = message?.sessionId ?? activeSessionId;
  if (!sourceSessionId) return null;
  const ref = targetToRef(target);
  return { sourceSessionId, ...(message ? { sourceMessageId: message.messageId } : {}), refs: ref ? [ref] : [] };
}
