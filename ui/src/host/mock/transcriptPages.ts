// Paging through a session's transcript under message and byte limits, with
// revisions that let the page detect that the transcript changed under it.
import type { MockMessage, MockSession } from './records';
import { MockFailure, cloneJson, fnv1a32, jsonBytes, optInteger } from './util';

export const PAGE_MIN_LIMIT = 1;
export const PAGE_MAX_LIMIT = 50;
export const PAGE_MIN_BYTES = 16384;
export const PAGE_MAX_BYTES = 524288;
export const TAIL_PAGE_LIMIT = 50;
export const TAIL_PAGE_BYTES = 262144;
export const TRUNCATION_MARKER = '[message truncated in UI history; full content remains on Host]';

const LIMITS_INVALID = 'Mock transcript page limits are invalid';
const CURSOR_INVALID = 'Mock transcript cursor encoding is invalid';

/** FNV-1a of the transcript's JSON with tool outputs emptied: outputs stream and must not change it. */
export function transcriptRevision(session: MockSession): string {
  const stripped = session.transcript.map((message) => ({
    ...message,
    tools: message.tools.map((tool) => {
      const copy = { ...tool, output: '' };
      if (tool.presentation?.output) copy.presentation = { ...tool.presentation, output: { ...tool.presentation.output, text: '' } };
      return copy;
    }),
  }));
  return fnv1a32(JSON.stringify(stripped));
}

export interface TurnSummary {
  turnId: string;
  userMessageId: string;
  startIndex: number;
  messageCount: number;
  toolCount: number;
  failureCount: number;
  preview: string;
}

/**
 * One summary per user turn that [start, end) touches, the turn already running at `start` included,
 * so a reader of the page can tell how much of that turn lies before it.
 */
export function turnSummaries(session: MockSession, start: number, end: number): TurnSummary[] {
  const out: TurnSummary[] = [];
  let current: TurnSummary | undefined;
  let from = start;
  while (from > 0 && from < end && (session.transcript[from] as MockMessage).role !== 'user') from--;
  if ((session.transcript[from] as MockMessage | undefined)?.role !== 'user') from = start;
  for (let index = from; index < end; index++) {
    const message = session.transcript[index] as MockMessage;
    if (message.role === 'user') {
      current = {
        turnId: message.id,
        userMessageId: message.id,
        startIndex: index,
        messageCount: 0,
        toolCount: 0,
        failureCount: 0,
        preview: message.text.slice(0, 120),
      };
      out.push(current);
    }
    if (!current) continue;
    current.messageCount++;
    current.toolCount += message.tools.length;
    current.failureCount += message.tools.filter((tool) => tool.status === 'error').length + (message.status === 'error' ? 1 : 0);
  }
  return out;
}

/** Shortens one message's text so that its JSON fits `budget` bytes. */
export function shortenMessage(message: MockMessage, budget: number): MockMessage {
  const make = (length: number, tools = message.tools): MockMessage => {
    let cut = message.text.slice(0, length);
    const last = cut.charCodeAt(cut.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
    return { ...message, tools, text: `${cut}\n${TRUNCATION_MARKER}` };
  };
  let tools = message.tools;
  if (jsonBytes(make(0)) > budget) {
    // Even an empty text does not fit: the tool outputs have to go as well.
    tools = message.tools.map((tool) => ({ ...tool, output: '', presentation: undefined }));
  }
  let low = 0;
  let high = message.text.length;
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    if (jsonBytes(make(mid, tools)) <= budget) low = mid;
    else high = mid - 1;
  }
  return make(low, tools);
}

export interface PageLimits {
  limit: number;
  maximumBytes: number;
}

export function readPageLimits(query: Record<string, unknown>, defaults: PageLimits): PageLimits {
  const limit = query.limit === undefined ? defaults.limit : optInteger(query, 'limit');
  const maximumBytes = query.maximumBytes === undefined ? defaults.maximumBytes : optInteger(query, 'maximumBytes');
  if (
    limit === undefined ||
    maximumBytes === undefined ||
    limit < PAGE_MIN_LIMIT ||
    limit > PAGE_MAX_LIMIT ||
    maximumBytes < PAGE_MIN_BYTES ||
    maximumBytes > PAGE_MAX_BYTES
  ) {
    throw new MockFailure(LIMITS_INVALID);
  }
  return { limit, maximumBytes };
}

interface Cursor {
  revision: string;
  startIndex: number;
  limit: number;
  maximumBytes: number;
}

export function encodeCursor(cursor: Cursor): string {
  return `mock.${cursor.revision}.${cursor.startIndex}.${cursor.limit}.${cursor.maximumBytes}`;
}

export function decodeCursor(text: unknown): Cursor {
  if (typeof text !== 'string') throw new MockFailure(CURSOR_INVALID);
  const parts = text.split('.');
  const [tag, revision, start, limit, bytes] = parts;
  const digits = /^(0|[1-9][0-9]{0,9})$/;
  if (
    parts.length !== 5 ||
    tag !== 'mock' ||
    !revision ||
    !/^[0-9a-f]{8}$/.test(revision) ||
    !start ||
    !limit ||
    !bytes ||
    !digits.test(start) ||
    !digits.test(limit) ||
    !digits.test(bytes)
  ) {
    throw new MockFailure(CURSOR_INVALID);
  }
  return { revision, startIndex: Number(start), limit: Number(limit), maximumBytes: Number(bytes) };
}

export type TranscriptPageAnswer =
  | { status: 'page'; messages: MockMessage[]; page: Record<string, unknown> }
  | { status: 'stale-cursor'; currentRevision: string };

/** Cuts a page from the end (or the cursor's start) backwards. */
export function transcriptPage(session: MockSession, limits: PageLimits, beforeCursor?: unknown): TranscriptPageAnswer {
  const revision = transcriptRevision(session);
  const total = session.transcript.length;
  let end = total;
  if (beforeCursor !== undefined && beforeCursor !== null && beforeCursor !== '') {
    const cursor = decodeCursor(beforeCursor);
    if (
      cursor.revision !== revision ||
      cursor.limit !== limits.limit ||
      cursor.maximumBytes !== limits.maximumBytes ||
      cursor.startIndex > total
    ) {
      return { status: 'stale-cursor', currentRevision: revision };
    }
    end = cursor.startIndex;
  }
  const picked: MockMessage[] = [];
  const truncatedMessageIds: string[] = [];
  let bytes = 2;
  let start = end;
  while (start > 0 && picked.length < limits.limit) {
    const message = session.transcript[start - 1] as MockMessage;
    const cost = jsonBytes(message) + (picked.length > 0 ? 1 : 0);
    if (bytes + cost <= limits.maximumBytes) {
      picked.unshift(cloneJson(message));
      bytes += cost;
      start--;
      continue;
    }
    if (picked.length === 0) {
      const short = shortenMessage(cloneJson(message), limits.maximumBytes - 2);
      picked.unshift(short);
      bytes += jsonBytes(short);
      truncatedMessageIds.push(message.id);
      start--;
    }
    break;
  }
  const page: Record<string, unknown> = {
    revision,
    totalCount: total,
    startIndex: start,
    endIndex: end,
    messageBytes: bytes,
    turnSummaries: turnSummaries(session, start, end),
  };
  if (start > 0) page.olderCursor = encodeCursor({ revision, startIndex: start, ...limits });
  if (truncatedMessageIds.length > 0) page.truncatedMessageIds = truncatedMessageIds;
  return { status: 'page', messages: picked, page };
}

/** Messages around an anchor, newest-first growth on both sides within the byte limit. */
export function transcriptWindow(
  session: MockSession,
  anchorMessageId: string,
  beforeItems: number,
  afterItems: number,
  maximumBytes: number,
): Record<string, unknown> {
  const anchorIndex = session.transcript.findIndex((message) => message.id === anchorMessageId);
  if (anchorIndex < 0) throw new MockFailure(`Mock transcript anchor ${anchorMessageId} was not found`);
  const anchor = session.transcript[anchorIndex] as MockMessage;
  const truncatedMessageIds: string[] = [];
  let anchorCopy = cloneJson(anchor);
  let bytes = 2 + jsonBytes(anchorCopy);
  if (bytes > maximumBytes) {
    anchorCopy = shortenMessage(anchorCopy, maximumBytes - 2);
    bytes = 2 + jsonBytes(anchorCopy);
    truncatedMessageIds.push(anchor.id);
  }
  const before: MockMessage[] = [];
  const after: MockMessage[] = [];
  let canBefore = beforeItems > 0;
  let canAfter = afterItems > 0;
  while (canBefore || canAfter) {
    if (canBefore) {
      const index = anchorIndex - before.length - 1;
      const message = session.transcript[index];
      const cost = message ? jsonBytes(message) + 1 : Infinity;
      if (message && before.length < beforeItems && bytes + cost <= maximumBytes) {
        before.unshift(cloneJson(message));
        bytes += cost;
      } else canBefore = false;
    }
    if (canAfter) {
      const index = anchorIndex + after.length + 1;
      const message = session.transcript[index];
      const cost = message ? jsonBytes(message) + 1 : Infinity;
      if (message && after.length < afterItems && bytes + cost <= maximumBytes) {
        after.push(cloneJson(message));
        bytes += cost;
      } else canAfter = false;
    }
  }
  const startIndex = anchorIndex - before.length;
  const endIndex = anchorIndex + after.length + 1;
  const window: Record<string, unknown> = {
    revision: transcriptRevision(session),
    startIndex,
    endIndex,
    totalCount: session.transcript.length,
    anchorMessageId,
    anchorOffset: before.length,
    messageBytes: bytes,
    turnSummaries: turnSummaries(session, startIndex, endIndex),
  };
  if (truncatedMessageIds.length > 0) window.truncatedMessageIds = truncatedMessageIds;
  return { status: 'window', messages: [...before, anchorCopy, ...after], window };
}

export const INDEX_MIN_TICKS = 16;
export const INDEX_MAX_TICKS = 256;

/** Evenly spaced user messages for the transcript scrubber. */
export function userMessageIndex(session: MockSession, maximumTicks: number): Record<string, unknown> {
  if (!Number.isSafeInteger(maximumTicks) || maximumTicks < INDEX_MIN_TICKS || maximumTicks > INDEX_MAX_TICKS) {
    throw new MockFailure('Mock user message index limits are invalid');
  }
  const users: { messageId: string; index: number; preview: string; createdAt: string }[] = [];
  session.transcript.forEach((message, index) => {
    if (message.role === 'user') users.push({ messageId: message.id, index, preview: message.text.slice(0, 80), createdAt: message.createdAt });
  });
  let ticks = users;
  if (users.length > maximumTicks) {
    ticks = [];
    for (let i = 0; i < maximumTicks; i++) ticks.push(users[Math.floor((i * (users.length - 1)) / (maximumTicks - 1))] as (typeof users)[number]);
  }
  return {
    revision: transcriptRevision(session),
    totalCount: session.transcript.length,
    userMessageCount: users.length,
    ticks,
  };
}
