import { describe, expect, it } from 'vitest';
import { decodeBrowserFrame, encodeBrowserFrame } from '../../../src/host/remote/browserFrame';
import { decodeWireFrame, encodeWireFrame, HostProtocolError, utf8Length, type WireFrameType } from '../../../src/host/remote/wireCodec';

const push = { type: 'run/updated' };
const snapshot = {
  snapshotId: 's1',
  hostInstanceId: 'h1',
  snapshotSeq: 4,
  status: {},
  sessions: [],
  messagesBySession: {},
  truncatedSessionIds: [],
};

/** One valid frame of every type: each decodes unchanged. */
const VALID: Record<WireFrameType, Record<string, unknown>> = {
  'client/hello': { protocolVersion: 1, clientId: 'c' },
  'host/hello': { hostInstanceId: 'h1', currentSeq: 0, capabilities: { clientToolRequests: false } },
  command: { requestId: 'r', command: { type: 'host/status' } },
  response: { requestId: 'r', response: { type: 'response', success: true } },
  push: { seq: 3, eventId: 'e3', push: { ...push, seq: 3 } },
  'push/batch': { hostInstanceId: 'h1', afterSeq: 2, throughSeq: 4, items: [{ seq: 3, eventId: 'e3', push }, { seq: 4, eventId: 'e4', push }] },
  replay: { requestId: 'r', sinceSeq: 0 },
  'replay/done': { requestId: 'r', currentSeq: 9, complete: true },
  snapshot: { currentSeq: 1, status: {} },
  hydration: { reason: 'replay-too-old', snapshot },
  error: { message: 'nope' },
  'client/subscriptions': { requestId: 'r', revision: 0, subscriptions: { sessionIds: [] } },
  'subscriptions/applied': { requestId: 'r', revision: 2, fenceSeq: 7 },
  'client-tool/request': { requestId: 'r', capabilityId: 'fs.read', sessionId: 's', toolCallId: 't', arguments: { a: [1] }, timeoutMs: 1000 },
  'client-tool/result': { requestId: 'r', ok: true, result: { x: 1 } },
  'client-tool/cancel': { requestId: 'r' },
  'client-tool/capabilities': { capabilities: [{ id: 'fs.read', version: 1 }] },
};

function refusal(text: string): string {
  try {
    decodeWireFrame(text);
  } catch (error) {
    expect(error).toBeInstanceOf(HostProtocolError);
    return (error as Error).message;
  }
  throw new Error(`accepted: ${text.slice(0, 80)}`);
}

const frame = (value: unknown) => JSON.stringify(value);
const nested = (depth: number): unknown => (depth === 0 ? 1 : { a: nested(depth - 1) });

describe('wire codec', () => {
  it('decodes one valid frame of every type', () => {
    for (const [type, fields] of Object.entries(VALID)) {
      expect(decodeWireFrame(frame({ type, ...fields }))).toEqual({ type, ...fields });
    }
  });

  it.each<[string, unknown, string]>([
    ['not an object', [1], 'Host wire message must be an object with a type'],
    ['no type', { requestId: 'r' }, 'Host wire message must be an object with a type'],
    ['unknown type', { type: 'host/bye' }, 'Unknown Host wire message type: host/bye'],
    ['command without id', { type: 'command', command: {} }, 'command requires requestId'],
    ['replay/done without id', { type: 'replay/done', currentSeq: 1 }, 'replay/done requires requestId'],
    ['subscriptions, negative revision', { type: 'client/subscriptions', requestId: 'r', revision: -1, subscriptions: {} }, 'client/subscriptions requires a non-negative revision'],
    ['subscriptions, none', { type: 'client/subscriptions', requestId: 'r', revision: 0 }, 'client/subscriptions requires subscriptions'],
    ['applied without fence', { type: 'subscriptions/applied', requestId: 'r', revision: 1 }, 'subscriptions/applied requires fenceSeq'],
    ['applied, fractional revision', { type: 'subscriptions/applied', requestId: 'r', revision: 1.5, fenceSeq: 1 }, 'subscriptions/applied requires a non-negative revision'],
    ['command not an object', { type: 'command', requestId: 'r', command: 'x' }, 'command requires a command object'],
    ['push without eventId', { type: 'push', seq: 1, push }, 'push requires seq and eventId'],
    ['push without push', { type: 'push', seq: 1, eventId: 'e' }, 'push requires a push object'],
    ['push at a negative seq', { type: 'push', seq: -1, eventId: 'e', push }, 'push requires seq and eventId'],
    ['push at a fractional seq', { type: 'push', seq: 1.5, eventId: 'e', push }, 'push requires seq and eventId'],
    ['tool request loose deadline', { type: 'client-tool/request', ...VALID['client-tool/request'], deadlineAt: 'Tue, 05 Jan 2027 10:00:00 GMT' }, 'client-tool/request deadlineAt must be an RFC 3339 time'],
    ['push seq disagrees', { type: 'push', seq: 1, eventId: 'e', push: { ...push, seq: 2 } }, 'inner push seq disagrees with its envelope'],
    ['push eventId disagrees', { type: 'push', seq: 1, eventId: 'e', push: { ...push, eventId: 'f' } }, 'inner push eventId disagrees with its envelope'],
    ['response not an object', { type: 'response', requestId: 'r', response: null }, 'response requires a response object'],
    ['replay without since', { type: 'replay', requestId: 'r' }, 'replay requires sinceSeq'],
    ['hydration without snapshot', { type: 'hydration', reason: 'requested' }, 'hydration requires a snapshot'],
    ['hydration, empty instance', { type: 'hydration', reason: 'requested', snapshot: { ...snapshot, hostInstanceId: '' } }, 'hydration snapshot is malformed'],
    ['hydration, bad reason', { type: 'hydration', reason: 'bored', snapshot }, 'hydration reason is invalid'],
    ['batch without instance', { type: 'push/batch', afterSeq: 0, throughSeq: 0, items: [] }, 'push/batch requires hostInstanceId'],
    ['batch, unsafe cursor', { type: 'push/batch', hostInstanceId: 'h', afterSeq: 2 ** 53, throughSeq: 2 ** 53, items: [] }, 'push/batch requires safe cursor sequences'],
    ['batch, through before after', { type: 'push/batch', hostInstanceId: 'h', afterSeq: 3, throughSeq: 2, items: [] }, 'push/batch throughSeq cannot precede afterSeq'],
    ['batch without items', { type: 'push/batch', hostInstanceId: 'h', afterSeq: 0, throughSeq: 0 }, 'push/batch requires items'],
    ['batch item not object', { type: 'push/batch', hostInstanceId: 'h', afterSeq: 0, throughSeq: 1, items: [1] }, 'push/batch items must be objects'],
    ['batch item repeats', { type: 'push/batch', hostInstanceId: 'h', afterSeq: 0, throughSeq: 2, items: [{ seq: 1, eventId: 'a', push }, { seq: 1, eventId: 'b', push }] }, 'push/batch item sequences must be increasing and in range'],
    ['batch item past through', { type: 'push/batch', hostInstanceId: 'h', afterSeq: 0, throughSeq: 1, items: [{ seq: 2, eventId: 'a', push }] }, 'push/batch item sequences must be increasing and in range'],
    ['batch item at after', { type: 'push/batch', hostInstanceId: 'h', afterSeq: 1, throughSeq: 2, items: [{ seq: 1, eventId: 'a', push }] }, 'push/batch item sequences must be increasing and in range'],
    ['batch item empty eventId', { type: 'push/batch', hostInstanceId: 'h', afterSeq: 0, throughSeq: 1, items: [{ seq: 1, eventId: '', push }] }, 'push/batch item eventId must be non-empty'],
    ['batch item push not object', { type: 'push/batch', hostInstanceId: 'h', afterSeq: 0, throughSeq: 1, items: [{ seq: 1, eventId: 'a', push: [] }] }, 'push/batch item push must be an object'],
    ['hello tool flag not boolean', { type: 'host/hello', hostInstanceId: 'h', capabilities: { clientToolRequests: 'yes' } }, 'host/hello clientToolRequests must be boolean'],
    ['tool request unknown field', { type: 'client-tool/request', ...VALID['client-tool/request'], extra: 1 }, 'client-tool/request has an unknown field: extra'],
    ['tool request bad capability', { type: 'client-tool/request', ...VALID['client-tool/request'], capabilityId: '.x' }, 'client-tool/request capabilityId is invalid'],
    ['tool request too deep', { type: 'client-tool/request', ...VALID['client-tool/request'], arguments: nested(9) }, 'client-tool/request arguments nest deeper than 8 levels'],
    ['tool request prototype key', { type: 'client-tool/request', ...VALID['client-tool/request'], arguments: JSON.parse('{"__proto__":{"x":1}}') }, 'client-tool/request has a forbidden key: __proto__'],
    ['tool request timeout', { type: 'client-tool/request', ...VALID['client-tool/request'], timeoutMs: 180_001 }, 'client-tool/request timeoutMs must be 1 to 180000'],
    ['tool capability version', { type: 'client-tool/capabilities', capabilities: [{ id: 'a', version: 0 }] }, 'client-tool/capabilities capability version must be at least 1'],
    ['tool capabilities too many', { type: 'client-tool/capabilities', capabilities: Array.from({ length: 33 }, (_, i) => ({ id: `c${i}`, version: 1 })) }, 'client-tool/capabilities lists more than 32 capabilities'],
  ])('refuses %s', (_name, value, text) => {
    expect(refusal(frame(value))).toBe(text);
  });

  it('refuses text that is not JSON with the parser detail', () => {
    expect(refusal('{"type":')).toMatch(/^Invalid Host wire JSON: .+/);
  });

  it('holds frames to 1048576 UTF-8 bytes both ways, and client-tool frames to their own limits', () => {
    const padded = (bytes: number, char = 'a') => {
      const base = frame({ type: 'error', message: '' });
      return frame({ type: 'error', message: char.repeat((bytes - utf8Length(base)) / utf8Length(char)) });
    };
    expect(utf8Length(padded(1_048_576))).toBe(1_048_576);
    expect(() => decodeWireFrame(padded(1_048_576))).not.toThrow();
    expect(refusal(padded(1_048_577))).toBe('Host wire frame exceeds 1048576 bytes');
    // Counted in bytes, not characters: 349,526 three-byte characters are over the limit.
    expect(refusal(frame({ type: 'error', message: '界'.repeat(349_526) }))).toBe('Host wire frame exceeds 1048576 bytes');
    expect(() => encodeWireFrame({ type: 'error', message: 'a'.repeat(1_048_576) })).toThrow('Host wire frame exceeds 1048576 bytes');
    const bigCancel = frame({ type: 'client-tool/cancel', requestId: 'r'.repeat(32_768) });
    expect(refusal(bigCancel)).toBe('client-tool frame exceeds 32768 bytes');
    // Too large is said before any field is read.
    expect(refusal(frame({ type: 'client-tool/cancel', requestId: 'r', pad: 'x'.repeat(32_768) }))).toBe('client-tool frame exceeds 32768 bytes');
    expect(() => encodeWireFrame({ type: 'client-tool/capabilities', capabilities: [], pad: 'x'.repeat(8192) })).toThrow('client-tool frame exceeds 8192 bytes');
  });

  it('refuses to encode what JSON cannot carry', () => {
    const loop: Record<string, unknown> = { type: 'command' };
    loop.self = loop;
    expect(() => encodeWireFrame(loop as { type: string })).toThrow('Host wire message cannot be encoded');
    expect(() => encodeWireFrame({ type: 'command', n: 1n } as unknown as { type: string })).toThrow('Host wire message cannot be encoded');
  });
});

describe('browser frame', () => {
  const header = { frameId: 'f1', generation: 1, documentRevision: 0, pageId: 'p', width: 800, height: 600, encodedWidth: 800, encodedHeight: 600, mime: 'image/jpeg' as const, version: 1 };
  const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xd9]);
  const withBytes = (mutate: (bytes: Uint8Array, view: DataView) => Uint8Array | void, h: Record<string, unknown> = header) => {
    const bytes = encodeBrowserFrame(h as typeof header, jpeg);
    return mutate(bytes, new DataView(bytes.buffer)) ?? bytes;
  };

  it('reads a well-formed frame', () => {
    const result = decodeBrowserFrame(encodeBrowserFrame(header, jpeg));
    expect(result).toEqual({ ok: true, header: { ...header, byteLength: 4 }, image: jpeg });
  });

  it.each<[string, Uint8Array, string]>([
    ['only the fixed part', withBytes((b) => b.subarray(0, 8)), 'truncated'],
    ['header cut short', withBytes((b) => b.subarray(0, 20)), 'truncated'],
    ['over 12 MiB', new Uint8Array(12_582_913), 'oversized'],
    ['wrong magic', withBytes((_, v) => v.setUint32(0, 0x54424632)), 'bad-magic'],
    ['version 2', withBytes((_, v) => v.setUint16(4, 2)), 'unsupported-version'],
    ['header length 0', withBytes((_, v) => v.setUint16(6, 0)), 'bad-header'],
    ['header length 4097', withBytes((_, v) => v.setUint16(6, 4097)), 'bad-header'],
    ['header not JSON', withBytes((b) => void (b[8] = 0x7a)), 'bad-header'],
    ['frame id too long', withBytes(() => {}, { ...header, frameId: 'x'.repeat(129) }), 'bad-header'],
    ['zero width', withBytes(() => {}, { ...header, width: 0 }), 'bad-header'],
    ['png', withBytes(() => {}, { ...header, mime: 'image/png' }), 'unsupported-mime'],
    ['image one byte short', withBytes(() => {}, { ...header, byteLength: 5 }), 'length-mismatch'],
    ['image one byte long', withBytes(() => {}, { ...header, byteLength: 3 }), 'length-mismatch'],
    ['over the decode budget', withBytes(() => {}, { ...header, encodedWidth: 4001, encodedHeight: 4000 }), 'decode-budget-exceeded'],
  ])('refuses %s', (_name, bytes, reason) => {
    expect(decodeBrowserFrame(bytes)).toEqual({ ok: false, reason });
  });
});
