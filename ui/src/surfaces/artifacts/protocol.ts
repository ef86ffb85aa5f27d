// The window messages between the page and an artifact frame. Everything a frame sends is
// untrusted: a message counts only when it comes from that frame's own window, names that frame's
// channel, has exactly the expected shape, and is newer than what was already seen.

export const MSG_SIZE = 'tavro-artifact:size';
export const MSG_MEASURE = 'tavro-artifact:measure-request';
export const MSG_STREAM = 'tavro-artifact:stream-update';
export const MSG_ACTION = 'tavro-artifact:action';
export const MSG_ERROR = 'tavro-artifact:error';

export const ACTION_PROPOSE_TEXT = 'composer/propose-text';
export const ACTION_DOWNLOAD_UNSUPPORTED = 'artifact/download-unsupported';

export type FrameMessage =
  | { type: typeof MSG_SIZE; channelId: string; height: number; viewportHeight: number; revision: number; epoch?: number; seq?: number }
  | { type: typeof MSG_ACTION; channelId: string; action: typeof ACTION_PROPOSE_TEXT; payload: { text: string; label?: string }; seq?: number }
  | { type: typeof MSG_ACTION; channelId: string; action: typeof ACTION_DOWNLOAD_UNSUPPORTED; payload: { filename?: string }; seq?: number }
  | { type: typeof MSG_ERROR; channelId: string; kind: 'script' | 'rejection'; message: string; line?: number; column?: number; name?: string; seq?: number };

const MAX_ERROR_MESSAGE = 400;

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
const isSize = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const optCount = (v: unknown) => v === undefined || isCount(v);

export function isChannelId(v: unknown): v is string {
  return typeof v === 'string' && v.length >= 1 && v.length <= 200;
}

/** Cuts an error text to 400 characters, marking the cut with "…". */
export function clipErrorMessage(message: string): string {
  return message.length > MAX_ERROR_MESSAGE ? `${message.slice(0, MAX_ERROR_MESSAGE)}…` : message;
}

/** The message as the page may act on it, or null when it does not have the expected shape. */
export function parseFrameMessage(data: unknown): FrameMessage | null {
  const m = record(data);
  if (!m || !isChannelId(m.channelId) || !optCount(m.seq)) return null;
  const seq = m.seq as number | undefined;
  const base = { channelId: m.channelId, ...(seq !== undefined ? { seq } : {}) };
  switch (m.type) {
    case MSG_SIZE: {
      if (!isSize(m.height) || !isSize(m.viewportHeight) || !isCount(m.revision) || !optCount(m.epoch)) return null;
      return {
        type: MSG_SIZE,
        ...base,
        height: Math.ceil(m.height),
        viewportHeight: Math.ceil(m.viewportHeight),
        revision: m.revision,
        ...(m.epoch !== undefined ? { epoch: m.epoch as number } : {}),
      };
    }
    case MSG_ACTION: {
      const payload = record(m.payload);
      if (!payload) return null;
      if (m.action === ACTION_PROPOSE_TEXT) {
        const { text, label } = payload;
        if (typeof text !== 'string' || text.length < 1 || text.length > 10000) return null;
        if (label !== undefined && typeof label !== 'string') return null;
        return { type: MSG_ACTION, ...base, action: ACTION_PROPOSE_TEXT, payload: { text, ...(label !== undefined ? { label } : {}) } };
      }
      if (m.action === ACTION_DOWNLOAD_UNSUPPORTED) {
        const { filename } = payload;
        if (filename !== undefined && (typeof filename !== 'string' || filename.length > 256)) return null;
        return { type: MSG_ACTION, ...base, action: ACTION_DOWNLOAD_UNSUPPORTED, payload: filename !== undefined ? { filename } : {} };
      }
      return null;
    }
    case MSG_ERROR: {
      if ((m.kind !== 'script' && m.kind !== 'rejection') || typeof m.message !== 'string') return null;
      if (!optCount(m.line) || !optCount(m.column) || (m.name !== undefined && typeof m.name !== 'string')) return null;
      return {
        type: MSG_ERROR,
        ...base,
        kind: m.kind,
        message: clipErrorMessage(m.message),
        ...(m.line !== undefined ? { line: m.line as number } : {}),
        ...(m.column !== undefined ? { column: m.column as number } : {}),
        ...(m.name !== undefined ? { name: (m.name as string).slice(0, 200) } : {}),
      };
    }
    default:
      return null;
  }
}

/** What one frame has already accepted, so that replayed or stale reports are ignored. */
export interface ChannelCursor {
  channelId: string;
  epoch: number;
  seq: number;
  revision: number;
}

export function newCursor(channelId: string, epoch: number): ChannelCursor {
  return { channelId, epoch, seq: -1, revision: -1 };
}

/**
 * Accepts a message event for one frame: from its window, on its channel, well formed, with a
 * newer `seq`/`revision` and the current `epoch`. Returns the message and the advanced cursor.
 */
export function acceptFrameMessage(
  event: { source: unknown; data: unknown },
  frameWindow: unknown,
  cursor: ChannelCursor,
): { message: FrameMessage; cursor: ChannelCursor } | null {
  if (!frameWindow || event.source !== frameWindow) return null;
  const message = parseFrameMessage(event.data);
  if (!message || message.channelId !== cursor.channelId) return null;
  if (message.seq !== undefined && message.seq <= cursor.seq) return null;
  let next = message.seq !== undefined ? { ...cursor, seq: message.seq } : cursor;
  if (message.type === MSG_SIZE) {
    if (message.epoch !== undefined && message.epoch !== cursor.epoch) return null;
    if (message.revision < cursor.revision) return null;
    next = { ...next, revision: message.revision };
  }
  return { message, cursor: next };
}
