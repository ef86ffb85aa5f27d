// The text frames of the remote host protocol: one JSON object per WebSocket text message,
// checked field by field on the way in and size-checked both ways.
import { isSafeNonNegativeInteger } from '../pushBatch';
import { clientToolFrameLimit, validateClientToolFrame } from './clientToolFrames';
import { HostProtocolError } from './protocolError';
import { utf8ByteLength } from '../../utf8';

export { HostProtocolError };

export const WIRE_FRAME_LIMIT_BYTES = 1_048_576;

export const WIRE_FRAME_TYPES = [
  'client/hello',
  'host/hello',
  'command',
  'response',
  'push',
  'push/batch',
  'replay',
  'replay/done',
  'snapshot',
  'hydration',
  'error',
  'client/subscriptions',
  'subscriptions/applied',
  'client-tool/request',
  'client-tool/result',
  'client-tool/cancel',
  'client-tool/capabilities',
] as const;

export type WireFrameType = (typeof WIRE_FRAME_TYPES)[number];

/** A checked frame: its type is known and the fields its type needs are present. */
export interface WireFrame {
  type: WireFrameType;
  [field: string]: unknown;
}


const KNOWN_TYPES: ReadonlySet<string> = new Set(WIRE_FRAME_TYPES);
const REQUEST_ID_TYPES: ReadonlySet<string> = new Set([
  'command',
  'response',
  'replay',
  'replay/done',
  'client/subscriptions',
  'subscriptions/applied',
]);
const HYDRATION_REASONS: ReadonlySet<string> = new Set(['replay-too-old', 'host-instance-changed', 'requested']);

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** UTF-8 length without building the bytes: frames are checked on every send and receipt. */
export const utf8Length = utf8ByteLength;

function checkSize(text: string, type: string | undefined): void {
  const size = utf8Length(text);
  if (size > WIRE_FRAME_LIMIT_BYTES) throw new HostProtocolError(`Host wire frame exceeds ${WIRE_FRAME_LIMIT_BYTES} bytes`);
  const toolLimit = type ? clientToolFrameLimit(type) : null;
  if (toolLimit !== null && size > toolLimit) throw new HostProtocolError(`client-tool frame exceeds ${toolLimit} bytes`);
}

function fail(message: string): never {
  throw new HostProtocolError(message);
}

function checkHydration(frame: Record<string, unknown>): void {
  const snapshot = frame.snapshot;
  if (!isPlainObject(snapshot)) fail('hydration requires a snapshot');
  const wellFormed =
    typeof snapshot.snapshotId === 'string' &&
    typeof snapshot.hostInstanceId === 'string' &&
    snapshot.hostInstanceId.length > 0 &&
    isSafeNonNegativeInteger(snapshot.snapshotSeq) &&
    isPlainObject(snapshot.status) &&
    Array.isArray(snapshot.sessions) &&
    isPlainObject(snapshot.messagesBySession) &&
    Array.isArray(snapshot.truncatedSessionIds);
  if (!wellFormed) fail('hydration snapshot is malformed');
  if (typeof frame.reason !== 'string' || !HYDRATION_REASONS.has(frame.reason)) fail('hydration reason is invalid');
}

function checkPushBatch(frame: Record<string, unknown>): void {
  if (typeof frame.hostInstanceId !== 'string' || frame.hostInstanceId.length === 0) fail('push/batch requires hostInstanceId');
  const { afterSeq, throughSeq, items } = frame;
  if (!isSafeNonNegativeInteger(afterSeq) || !isSafeNonNegativeInteger(throughSeq)) fail('push/batch requires safe cursor sequences');
  if (throughSeq < afterSeq) fail('push/batch throughSeq cannot precede afterSeq');
  if (!Array.isArray(items)) fail('push/batch requires items');
  let previous = afterSeq;
  for (const item of items) {
    if (!isPlainObject(item)) fail('push/batch items must be objects');
    const { seq } = item;
    if (!isSafeNonNegativeInteger(seq) || seq <= previous || seq > throughSeq) fail('push/batch item sequences must be increasing and in range');
    if (typeof item.eventId !== 'string' || item.eventId.length === 0) fail('push/batch item eventId must be non-empty');
    if (!isPlainObject(item.push)) fail('push/batch item push must be an object');
    if (item.push.seq !== undefined && item.push.seq !== seq) fail('inner push seq disagrees with its envelope');
    if (item.push.eventId !== undefined && item.push.eventId !== item.eventId) fail('inner push eventId disagrees with its envelope');
    previous = seq;
  }
}

/** Checks one parsed frame and returns it typed; every refusal is a `HostProtocolError`. */
export function validateWireFrame(value: unknown): WireFrame {
  if (!isPlainObject(value) || typeof value.type !== 'string') fail('Host wire message must be an object with a type');
  const type = value.type;
  if (!KNOWN_TYPES.has(type)) fail(`Unknown Host wire message type: ${type}`);
  if (REQUEST_ID_TYPES.has(type) && typeof value.requestId !== 'string') fail(`${type} requires requestId`);
  switch (type) {
    case 'host/hello':
      if (isPlainObject(value.capabilities) && value.capabilities.clientToolRequests !== undefined && typeof value.capabilities.clientToolRequests !== 'boolean') {
        fail('host/hello clientToolRequests must be boolean');
      }
      if (value.clientToolRequests !== undefined && typeof value.clientToolRequests !== 'boolean') fail('host/hello clientToolRequests must be boolean');
      break;
    case 'client/subscriptions':
      if (!isSafeNonNegativeInteger(value.revision)) fail(`${type} requires a non-negative revision`);
      if (!isPlainObject(value.subscriptions)) fail('client/subscriptions requires subscriptions');
      break;
    case 'subscriptions/applied':
      if (!isSafeNonNegativeInteger(value.revision)) fail(`${type} requires a non-negative revision`);
      if (!isSafeNonNegativeInteger(value.fenceSeq)) fail('subscriptions/applied requires fenceSeq');
      break;
    case 'command':
      if (!isPlainObject(value.command)) fail('command requires a command object');
      break;
    case 'response':
      if (!isPlainObject(value.response)) fail('response requires a response object');
      break;
    case 'push': {
      // A cursor position: a negative, fractional or unsafe one would corrupt the cursor.
      if (!isSafeNonNegativeInteger(value.seq) || typeof value.eventId !== 'string') fail('push requires seq and eventId');
      if (!isPlainObject(value.push)) fail('push requires a push object');
      if (value.push.seq !== undefined && value.push.seq !== value.seq) fail('inner push seq disagrees with its envelope');
      if (value.push.eventId !== undefined && value.push.eventId !== value.eventId) fail('inner push eventId disagrees with its envelope');
      break;
    }
    case 'replay':
      if (typeof value.sinceSeq !== 'number') fail('replay requires sinceSeq');
      break;
    case 'hydration':
      checkHydration(value);
      break;
    case 'push/batch':
      checkPushBatch(value);
      break;
    default:
      if (type.startsWith('client-tool/')) validateClientToolFrame(type, value);
  }
  return value as WireFrame;
}

/** Parses and checks one received text frame. */
export function decodeWireFrame(text: string): WireFrame {
  checkSize(text, undefined);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    fail(`Invalid Host wire JSON: ${error instanceof Error ? error.message : String(error)}`);
  }
  // A client-tool frame over its own limit is refused as too large before its fields are read.
  const type = isPlainObject(value) && typeof value.type === 'string' ? value.type : undefined;
  if (type?.startsWith('client-tool/')) checkSize(text, type);
  return validateWireFrame(value);
}

/** Serialises one frame to send; the same size limits hold as on receipt. */
export function encodeWireFrame(frame: { type: string; [field: string]: unknown }): string {
  let text: string | undefined;
  try {
    text = JSON.stringify(frame);
  } catch {
    text = undefined;
  }
  if (typeof text !== 'string') fail('Host wire message cannot be encoded');
  checkSize(text, frame.type);
  return text;
}
