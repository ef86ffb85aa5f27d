// Tool calls a client may offer to the host. This page offers none and answers none, but it still
// refuses malformed ones so a broken host cannot slip odd objects past the codec.
import { HostProtocolError } from './protocolError';

const LIMITS: Record<string, number> = {
  'client-tool/request': 32_768,
  'client-tool/cancel': 32_768,
  'client-tool/result': 131_072,
  'client-tool/capabilities': 8_192,
};

const CAPABILITY_ID = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;
const FORBIDDEN_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
const MAX_CAPABILITIES = 32;
const MAX_ARGUMENT_DEPTH = 8;
const MAX_TIMEOUT_MS = 180_000;
// An RFC 3339 date-time: full date, "T", full time with optional fraction, then "Z" or an offset.
const RFC3339 = /^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$/;

const REQUEST_FIELDS = new Set(['type', 'requestId', 'capabilityId', 'sessionId', 'runId', 'toolCallId', 'arguments', 'deadlineAt', 'timeoutMs', 'display']);
const CANCEL_FIELDS = new Set(['type', 'requestId', 'reason']);
const RESULT_FIELDS = new Set(['type', 'requestId', 'ok', 'result', 'error']);
const CAPABILITIES_FIELDS = new Set(['type', 'capabilities']);
const CAPABILITY_FIELDS = new Set(['id', 'version']);

/** The tighter size limit of a client-tool frame, or null for every other type. */
export function clientToolFrameLimit(type: string): number | null {
  return LIMITS[type] ?? null;
}

function fail(type: string, detail: string): never {
  throw new HostProtocolError(`${type} ${detail}`);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function checkKeys(type: string, value: Record<string, unknown>, allowed: ReadonlySet<string>): void {
  for (const key of Object.keys(value)) {
    if (FORBIDDEN_KEYS.has(key)) fail(type, `has a forbidden key: ${key}`);
    if (!allowed.has(key)) fail(type, `has an unknown field: ${key}`);
  }
}

/** Plain JSON only (no forbidden keys), nested at most eight levels. */
function checkPlainJson(type: string, value: unknown, depth: number): void {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) fail(type, 'arguments must be plain JSON');
    return;
  }
  if (depth >= MAX_ARGUMENT_DEPTH) fail(type, `arguments nest deeper than ${MAX_ARGUMENT_DEPTH} levels`);
  if (Array.isArray(value)) {
    for (const entry of value) checkPlainJson(type, entry, depth + 1);
    return;
  }
  if (!isPlainObject(value)) fail(type, 'arguments must be plain JSON');
  for (const [key, entry] of Object.entries(value)) {
    if (FORBIDDEN_KEYS.has(key)) fail(type, `has a forbidden key: ${key}`);
    checkPlainJson(type, entry, depth + 1);
  }
}

function nonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0;
}

function checkRequest(type: string, frame: Record<string, unknown>): void {
  checkKeys(type, frame, REQUEST_FIELDS);
  for (const field of ['requestId', 'capabilityId', 'sessionId', 'toolCallId'] as const) {
    if (!nonEmptyString(frame[field])) fail(type, `requires ${field}`);
  }
  if (!CAPABILITY_ID.test(frame.capabilityId as string)) fail(type, 'capabilityId is invalid');
  if (frame.runId !== undefined && typeof frame.runId !== 'string') fail(type, 'runId must be a string');
  checkPlainJson(type, frame.arguments ?? null, 0);
  const deadline = frame.deadlineAt;
  if (deadline !== undefined) {
    const valid = typeof deadline === 'string' && deadline.length >= 20 && deadline.length <= 40 && RFC3339.test(deadline) && !Number.isNaN(Date.parse(deadline));
    if (!valid) fail(type, 'deadlineAt must be an RFC 3339 time');
  }
  const timeout = frame.timeoutMs;
  if (timeout !== undefined && !(Number.isInteger(timeout) && (timeout as number) >= 1 && (timeout as number) <= MAX_TIMEOUT_MS)) {
    fail(type, `timeoutMs must be 1 to ${MAX_TIMEOUT_MS}`);
  }
  if (frame.display !== undefined) checkPlainJson(type, frame.display, 0);
}

function checkCapabilities(type: string, frame: Record<string, unknown>): void {
  checkKeys(type, frame, CAPABILITIES_FIELDS);
  const list = frame.capabilities;
  if (!Array.isArray(list)) fail(type, 'requires capabilities');
  if (list.length > MAX_CAPABILITIES) fail(type, `lists more than ${MAX_CAPABILITIES} capabilities`);
  for (const entry of list) {
    if (!isPlainObject(entry)) fail(type, 'capabilities must be objects');
    checkKeys(type, entry, CAPABILITY_FIELDS);
    if (typeof entry.id !== 'string' || !CAPABILITY_ID.test(entry.id)) fail(type, 'capability id is invalid');
    if (!Number.isInteger(entry.version) || (entry.version as number) < 1) fail(type, 'capability version must be at least 1');
  }
}

/** Checks a client-tool frame field by field; the type is already known to be one of the four. */
export function validateClientToolFrame(type: string, frame: Record<string, unknown>): void {
  switch (type) {
    case 'client-tool/request':
      return checkRequest(type, frame);
    case 'client-tool/cancel':
      checkKeys(type, frame, CANCEL_FIELDS);
      if (!nonEmptyString(frame.requestId)) fail(type, 'requires requestId');
      return;
    case 'client-tool/result':
      checkKeys(type, frame, RESULT_FIELDS);
      if (!nonEmptyString(frame.requestId)) fail(type, 'requires requestId');
      if (frame.result !== undefined) checkPlainJson(type, frame.result, 0);
      return;
    case 'client-tool/capabilities':
      return checkCapabilities(type, frame);
  }
}
