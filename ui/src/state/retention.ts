// Byte limits for streamed text, secret redaction of tool output, and cached message sizes.
import { redactSecrets } from '../host/secretRedaction';

export { REDACTED, redactSecrets } from '../host/secretRedaction';
import { utf8ByteLength, utf8Prefix } from '../utf8';
import type { ChatMessage } from './types';

export { utf8ByteLength, utf8Prefix };

export const TEXT_LIMIT_BYTES = 500_000;
export const THINKING_LIMIT_BYTES = 200_000;
export const TOOL_OUTPUT_LIMIT_BYTES = 262_144;
export const TEXT_MARKER = '\n[display truncated: retention limit reached]';
export const THINKING_MARKER = '\n[reasoning truncated: retention limit reached]';
export const TOOL_OUTPUT_MARKER = '\n[output truncated: retention limit reached]';
export const MAX_TOOLS_PER_MESSAGE = 128;

export interface LimitedText {
  text: string;
  bytes: number;
  truncated: boolean;
}

/** Cuts `text` to `limit` bytes in total, the marker included, when it is longer. */
export function limitText(text: string, limit: number, marker: string): LimitedText {
  const bytes = utf8ByteLength(text);
  if (bytes <= limit) return { text, bytes, truncated: false };
  const markerBytes = utf8ByteLength(marker);
  const head = utf8Prefix(text, Math.max(0, limit - markerBytes));
  return { text: head + marker, bytes: utf8ByteLength(head) + markerBytes, truncated: true };
}

/**
 * Appends a streamed delta under the limit. Only the delta is measured, so a long stream costs
 * the same per delta however much text is held. A truncated field takes nothing more.
 */
export function appendLimited(current: LimitedText, delta: string, limit: number, marker: string): LimitedText {
  if (current.truncated || delta === '') return current;
  const deltaBytes = utf8ByteLength(delta);
  if (current.bytes + deltaBytes <= limit) {
    return { text: current.text + delta, bytes: current.bytes + deltaBytes, truncated: false };
  }
  const markerBytes = utf8ByteLength(marker);
  const room = limit - markerBytes - current.bytes;
  if (room < 0) {
    // Held text already past the point where the marker fits: cut the held text itself.
    return limitText(current.text + delta, limit, marker);
  }
  const head = utf8Prefix(delta, room);
  return { text: current.text + head + marker, bytes: current.bytes + utf8ByteLength(head) + markerBytes, truncated: true };
}

/** Redacted, then limited: the form in which tool output is stored. */
export function storedToolOutput(text: string): LimitedText {
  return limitText(redactSecrets(text), TOOL_OUTPUT_LIMIT_BYTES, TOOL_OUTPUT_MARKER);
}

const messageSizes = new WeakMap<object, number>();

/** JSON size in UTF-8 of one message, measured once per message object. */
export function messageJsonBytes(message: ChatMessage): number {
  const cached = messageSizes.get(message);
  if (cached !== undefined) return cached;
  const size = utf8ByteLength(JSON.stringify(message));
  messageSizes.set(message, size);
  return size;
}

/** Size of a list of messages as one JSON array: the messages, one per separator, plus 2. */
export function messagesJsonBytes(messages: readonly ChatMessage[]): number {
  let total = 2 + Math.max(0, messages.length - 1);
  for (const message of messages) total += messageJsonBytes(message);
  return total;
}
