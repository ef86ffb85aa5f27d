// Small helpers shared by the mock host's handler groups. Nothing here may
// touch the DOM or global timers: the stand-in host process runs this code too.
import type { HostCommand, HostProblem, HostResponse } from '../protocol';
import { utf8ByteLength } from '../../utf8';

export { utf8ByteLength as utf8Length };

export type MockCommand = HostCommand & { id: string };

/** A failure a handler raises; the dispatcher turns it into a failed response. */
export class MockFailure extends Error {
  readonly problem?: HostProblem;

  constructor(message: string, problemCode?: string, problemData?: Record<string, unknown>) {
    super(message);
    this.name = 'MockFailure';
    if (problemCode) this.problem = problemData ? { code: problemCode, data: problemData } : { code: problemCode };
  }
}

/** Fails with an error token that doubles as the problem code ("queued-turn-not-found"). */
export function failWithCode(code: string, detail?: string, data?: Record<string, unknown>): never {
  throw new MockFailure(detail ? `${code}: ${detail}` : code, code, data);
}

export function ok(command: MockCommand, data: unknown = {}): HostResponse {
  return { type: 'response', command: command.type, id: command.id, success: true, data };
}

export function failed(command: MockCommand, error: string, problem?: HostProblem): HostResponse {
  const response: HostResponse = { type: 'response', command: command.type, id: command.id, success: false, error };
  if (problem) response.problem = problem;
  return response;
}

/** The error-text rule of the client: message trimmed, else a meaningful name, else a fixed sentence. */
export function errorText(value: unknown): string {
  let text = '';
  if (value instanceof Error) {
    text = value.message.trim();
    if (text === '' && value.name && value.name !== 'Error') text = value.name;
  } else if (typeof value === 'string') {
    text = value.trim();
  } else if (value !== undefined && value !== null) {
    text = String(value);
  }
  return text === '' ? 'An unexpected error occurred.' : text;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function asRecord(value: unknown): Record<string, unknown> {
  return isRecord(value) ? value : {};
}

export function optString(source: Record<string, unknown>, key: string): string | undefined {
  const value = source[key];
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed;
}

export function reqString(source: Record<string, unknown>, key: string, what = key): string {
  const value = optString(source, key);
  if (value === undefined) throw new MockFailure(`${what} is required`);
  return value;
}

export function optBool(source: Record<string, unknown>, key: string): boolean {
  return source[key] === true;
}

export function optArray(source: Record<string, unknown>, key: string): unknown[] {
  const value = source[key];
  return Array.isArray(value) ? value : [];
}

export function optStringArray(source: Record<string, unknown>, key: string): string[] {
  return optArray(source, key).filter((item): item is string => typeof item === 'string' && item.trim() !== '');
}

export function optInteger(source: Record<string, unknown>, key: string): number | undefined {
  const value = source[key];
  return typeof value === 'number' && Number.isSafeInteger(value) ? value : undefined;
}

/** The `input` object many management commands wrap their arguments in. */
export function inputOf(command: MockCommand): Record<string, unknown> {
  return asRecord(command.input);
}

/** Size of a value as compact JSON in UTF-8. */
export function jsonBytes(value: unknown): number {
  return utf8ByteLength(JSON.stringify(value) ?? 'null');
}

/** 32-bit FNV-1a over the UTF-8 bytes of `text`, as 8 lower-case hexadecimal digits. */
export function fnv1a32(text: string, seed = 0x811c9dc5): string {
  let hash = seed >>> 0;
  const step = (byte: number) => {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  };
  for (let i = 0; i < text.length; i++) {
    let code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        code = 0x10000 + ((code - 0xd800) << 10) + (next - 0xdc00);
        i++;
      }
    }
    if (code < 0x80) step(code);
    else if (code < 0x800) {
      step(0xc0 | (code >> 6));
      step(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      step(0xe0 | (code >> 12));
      step(0x80 | ((code >> 6) & 0x3f));
      step(0x80 | (code & 0x3f));
    } else {
      step(0xf0 | (code >> 18));
      step(0x80 | ((code >> 12) & 0x3f));
      step(0x80 | ((code >> 6) & 0x3f));
      step(0x80 | (code & 0x3f));
    }
  }
  return hash.toString(16).padStart(8, '0');
}

/** A 64-digit hexadecimal digest: eight FNV-1a passes with different seeds. Not cryptographic. */
export function digest64(text: string): string {
  let out = '';
  for (let lane = 0; lane < 8; lane++) out += fnv1a32(`${lane}:${text}`, (0x811c9dc5 ^ Math.imul(lane + 1, 0x9e3779b1)) >>> 0);
  return out;
}

/** A version-4 UUID made from the given random source. */
export function uuidFrom(random: () => number): string {
  const hex: string[] = [];
  for (let i = 0; i < 32; i++) hex.push((Math.floor(random() * 16) & 15).toString(16));
  hex[12] = '4';
  hex[16] = ((parseInt(hex[16] ?? '0', 16) & 0x3) | 0x8).toString(16);
  const s = hex.join('');
  return `${s.slice(0, 8)}-${s.slice(8, 12)}-${s.slice(12, 16)}-${s.slice(16, 20)}-${s.slice(20, 32)}`;
}

/** Plain JSON copy, so stored records never alias what callers hold. */
export function cloneJson<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

export function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** Keeps only the newest `limit` entries of a list (in place). */
export function trimFront<T>(list: T[], limit: number): void {
  if (list.length > limit) list.splice(0, list.length - limit);
}
