// Figures and names the run status surfaces print: elapsed time, token estimates, model names,
// and the error card's title, category and detail.
import type { ChatMessage, RunFailure } from '../../state/types';

export function formatElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  if (total < 60) return `${total}s`;
  if (total < 3600) return `${Math.floor(total / 60)}m ${String(total % 60).padStart(2, '0')}s`;
  return `${Math.floor(total / 3600)}h ${String(Math.floor((total % 3600) / 60)).padStart(2, '0')}m`;
}

function isWideChar(code: number): boolean {
  return (
    (code >= 0x3040 && code <= 0x30ff) || // kana
    (code >= 0x3400 && code <= 0x9fff) || // CJK
    (code >= 0xac00 && code <= 0xd7af) || // Hangul
    (code >= 0xff00 && code <= 0xffef) // full width
  );
}

function countText(text: string): { wide: number; other: number } {
  let wide = 0;
  let other = 0;
  for (const char of text) {
    if (isWideChar(char.codePointAt(0)!)) wide += 1;
    else other += 1;
  }
  return { wide, other };
}

interface CountedPrefix {
  length: number;
  wide: number;
  other: number;
}

const NO_PREFIX: CountedPrefix = { length: 0, wide: 0, other: 0 };

/** Counts `text` from where `prefix` stopped; a text that got shorter is counted afresh. */
function extendCount(prefix: CountedPrefix, text: string): CountedPrefix {
  const from = text.length >= prefix.length ? prefix : NO_PREFIX;
  if (from.length === text.length) return from;
  // A streamed chunk may end between the halves of a surrogate pair: stop before the high half
  // so the pair is counted once, as one character, when its low half arrives.
  let end = text.length;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  if (end <= from.length) return from;
  const counted = countText(text.slice(from.length, end));
  return { length: end, wide: from.wide + counted.wide, other: from.other + counted.other };
}

/**
 * A rough output-token estimate for the run's assistant messages. Pass the same `TokenCounter`
 * across calls while a reply streams: it counts only the text appended since the last call.
 */
export function estimateRunTokens(messages: ChatMessage[], counter: TokenCounter = new TokenCounter()): number {
  return counter.estimate(messages);
}

/** Remembers, per message id, how much of its text and thinking were already counted. */
export class TokenCounter {
  private counted = new Map<string, { text: CountedPrefix; thinking: CountedPrefix }>();

  estimate(messages: ChatMessage[]): number {
    let wide = 0;
    let other = 0;
    let args = 0;
    const next = new Map<string, { text: CountedPrefix; thinking: CountedPrefix }>();
    for (const message of messages) {
      if (message.role !== 'assistant') continue;
      const before = this.counted.get(message.id);
      const entry = { text: extendCount(before?.text ?? NO_PREFIX, message.text), thinking: extendCount(before?.thinking ?? NO_PREFIX, message.thinking) };
      next.set(message.id, entry);
      for (const part of [entry.text, entry.thinking]) {
        wide += part.wide;
        other += part.other;
      }
      for (const tool of message.tools) {
        const preview = (tool.presentation as { inputPreview?: unknown } | undefined)?.inputPreview;
        if (typeof preview === 'string') {
          const counted = countText(preview);
          wide += counted.wide;
          other += counted.other;
        }
      }
      args += message.toolArgsProgress?.argumentCharCount ?? 0;
    }
    // Only the messages of this call are kept, so a long session does not grow the map.
    this.counted = next;
    return wide + Math.ceil(other / 4) + Math.ceil(args / 4);
  }
}

export function formatTokenEstimate(n: number): string {
  if (n < 1000) return `${n}`;
  const k = n / 1000;
  return k < 10 ? `${(Math.floor(k * 10) / 10).toFixed(1)}k` : `${Math.floor(k)}k`;
}

const VENDOR_WORDS = new Set(['claude', 'anthropic', 'openai', 'google', 'gemini', 'deepseek', 'gpt']);

function capitalise(word: string): string {
  return word ? word[0]!.toUpperCase() + word.slice(1) : word;
}

const TRAILING_WORD = /[-_](?:latest|preview|exp)$/i;
const TRAILING_DATE = /[-_](?:\d{4}-\d{2}-\d{2}|\d{8}|\d{2}-\d{2}|\d{4})$/;

/** "pro-vision" → "Pro Vision"; empty parts (doubled dashes) are skipped. */
function variantWords(rest: string | undefined): string {
  return (rest ?? '').split(/[-_]/).filter(Boolean).map(capitalise).join(' ');
}

/** A readable model name from a model id ("claude-sonnet-4-5-20250929" → "Sonnet 4.5"). */
export function modelDisplayName(modelId: string): string {
  let id = modelId.slice(modelId.lastIndexOf('/') + 1).trim();
  // Stamps and channel words come in either order ("-preview-2024-05-13", "-20241022-latest").
  for (let previous = ''; previous !== id; ) {
    previous = id;
    id = id.replace(TRAILING_WORD, '').replace(TRAILING_DATE, '');
  }
  if (!id) return modelId.trim();
  const lower = id.toLowerCase();
  if (lower.startsWith('deepseek-reasoner')) return 'DeepSeek R1';
  if (lower.startsWith('deepseek-chat')) return 'DeepSeek V3';
  const claudeBefore = /^claude-(\d+)[-.](\d+)-([a-z]+)/.exec(lower);
  if (claudeBefore) return `${capitalise(claudeBefore[3]!)} ${claudeBefore[1]}.${claudeBefore[2]}`;
  const claudeAfter = /^claude-([a-z]+)-(\d+)[-.](\d+)(?![\d])/.exec(lower);
  if (claudeAfter) return `${capitalise(claudeAfter[1]!)} ${claudeAfter[2]}.${claudeAfter[3]}`;
  const gemini = /^gemini-(\d+)(?:\.(\d+))?(?:-(.*))?$/.exec(lower);
  if (gemini) {
    const variant = variantWords(gemini[3]);
    return `Gemini ${gemini[1]}.${gemini[2] ?? '0'}${variant ? ` ${variant}` : ''}`;
  }
  const gpt = /^(?:openai-)?gpt-(.+)$/.exec(lower);
  if (gpt) {
    const rest = gpt[1]!;
    if (rest === '4o') return 'GPT-4o';
    if (rest === '4o-mini') return 'GPT-4o mini';
    return `GPT-${rest.replace(/^(\d+)-(\d+)(?=$|-)/, '$1.$2')}`;
  }
  if (/^o[13](?:-mini)?$/.test(lower)) return lower;
  const deepseek = /^deepseek-([rv])(\d+)(?:[.-](\d+)(?![a-z]))?(?:-(.+))?$/.exec(lower);
  if (deepseek) {
    const variant = variantWords(deepseek[4]);
    return `DeepSeek ${deepseek[1]!.toUpperCase()}${deepseek[2]}${deepseek[3] ? `.${deepseek[3]}` : ''}${variant ? ` ${variant}` : ''}`;
  }
  let parts = id.split(/[-_]/).filter(Boolean);
  if (parts.length > 1 && VENDOR_WORDS.has(parts[0]!.toLowerCase())) parts = parts.slice(1);
  if (parts.length === 0) return modelId.trim();
  const isNumber = (part: string) => /^\d+$/.test(part);
  const [head, ...rest] = parts;
  let out = capitalise(head!);
  let index = 0;
  const versions: string[] = [];
  while (index < rest.length && isNumber(rest[index]!)) versions.push(rest[index++]!);
  // A head that already ends in a digit ("qwen2") continues its version with a dot.
  if (versions.length) out += (/\d$/.test(out) ? '.' : ' ') + versions.join('.');
  const tail = rest.slice(index);
  if (tail.length) out += ' ' + tail.map(capitalise).join(' ');
  return out;
}

/** The model names a turn went through, collapsed to "{first} → {last}" ("{first} → … → {last}" for more). */
export function modelChain(names: (string | null | undefined)[]): string | null {
  const chain: string[] = [];
  for (const name of names) if (name && chain[chain.length - 1] !== name) chain.push(name);
  if (chain.length < 2) return chain[0] ?? null;
  return chain.length === 2 ? `${chain[0]} → ${chain[1]}` : `${chain[0]} → … → ${chain[chain.length - 1]}`;
}

export type ErrorCategory = 'auth' | 'quota' | 'context' | 'stream' | 'timeout' | 'http' | 'unknown';
export type ErrorTitleKey =
  | 'err.auth' | 'err.quota' | 'err.context' | 'err.streamEnd' | 'err.stalled' | 'err.timeout' | 'err.http' | 'err.unavailable'
  | 'err.crash' | 'err.protocol' | 'err.generic';
export type ErrorPrimaryAction = 'settings' | 'switch-model' | 'retry' | 'copy';

const FAILURES: Record<string, [ErrorCategory, ErrorTitleKey, ErrorPrimaryAction]> = {
  'provider-authentication': ['auth', 'err.auth', 'settings'],
  'provider-quota': ['quota', 'err.quota', 'switch-model'],
  'provider-rate-limit': ['quota', 'err.quota', 'switch-model'],
  'context-limit-exceeded': ['context', 'err.context', 'retry'],
  'model-stream-missing-finish': ['stream', 'err.streamEnd', 'retry'],
  'model-stream-stalled': ['stream', 'err.stalled', 'retry'],
  'model-request-timeout': ['timeout', 'err.timeout', 'retry'],
  'provider-http-error': ['http', 'err.http', 'retry'],
  'provider-unavailable': ['http', 'err.unavailable', 'retry'],
  'backend-worker-crash': ['unknown', 'err.crash', 'retry'],
  'backend-protocol-error': ['unknown', 'err.protocol', 'retry'],
};

export interface ErrorCardModel {
  category: ErrorCategory;
  titleKey: ErrorTitleKey;
  primary: ErrorPrimaryAction;
  /** The detail text, or null for "No further details available.". */
  detail: string | null;
  /** The provider asks the user to enable extra usage: the title says so. */
  extraUsage: boolean;
}

const EXTRA_USAGE = /extra[\s_-]?usage/i;

const EMPTY_DETAIL = /^(?:(?:unknown|unknown-agent-failure|error)\s*:\s*)?(?:unknown|unknown-agent-failure|error|unknown agent failure|generation failed|生成失败)?\s*\.?$/i;

export function errorCardModel(message: ChatMessage | undefined, failure: RunFailure | undefined, terminalMessage: string | undefined, fallback: string): ErrorCardModel {
  const code = failure?.code ?? message?.failure?.code ?? '';
  const [category, titleKey, primary] = FAILURES[code] ?? ['unknown', 'err.generic', 'retry'];
  const chosen = message?.error || message?.failure?.message || failure?.message || terminalMessage || fallback;
  const trimmed = chosen.trim();
  const detail = EMPTY_DETAIL.test(trimmed) ? null : trimmed;
  const record = failure ?? message?.failure;
  const retriable = record?.retriable;
  const extraUsage = [code, chosen, record?.notice, record?.providerNotice].some((value) => typeof value === 'string' && EXTRA_USAGE.test(value));
  return { category, titleKey, primary: code === 'provider-http-error' && retriable === false ? 'copy' : primary, detail, extraUsage };
}

const STREAM_BREAKS = new Set(['model-stream-stalled', 'model-stream-missing-finish']);

/**
 * Whether a failed turn can be picked up where it stopped instead of being run again: the host's
 * own word (`continuable`, `resumable`) wins; otherwise a model stream that broke off after the
 * answer had begun can be continued.
 */
export function canContinueFailure(message: ChatMessage | undefined, failure: RunFailure | undefined): boolean {
  const record = failure ?? message?.failure;
  for (const key of ['continuable', 'resumable'] as const) if (typeof record?.[key] === 'boolean') return record[key] as boolean;
  if (!record || !STREAM_BREAKS.has(record.code) || !message) return false;
  return message.text.trim() !== '' || message.tools.length > 0;
}

export interface IdleLoopNotice {
  state: 'looping' | 'recovered' | 'ended';
  model: string | null;
  firstToolCall: number | null;
  lastToolCall: number | null;
  durationMs: number | null;
  repeatedCalls: { name: string; count: number }[];
  /** The repeated passage of text, or true when the host only says that text repeated. */
  textRepeat: string | boolean;
}

const LOOP_STATES = new Set(['looping', 'recovered', 'ended']);

function finiteNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** The notice a run carries when the model repeated the same calls or text; null when there is none to show. */
export function idleLoopNotice(value: unknown): IdleLoopNotice | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  if (raw.dismissed === true || typeof raw.state !== 'string' || !LOOP_STATES.has(raw.state)) return null;
  const calls = Array.isArray(raw.repeatedCalls) ? raw.repeatedCalls : [];
  return {
    state: raw.state as IdleLoopNotice['state'],
    model: typeof raw.model === 'string' && raw.model.trim() ? raw.model.trim() : null,
    firstToolCall: finiteNumber(raw.firstToolCall),
    lastToolCall: finiteNumber(raw.lastToolCall),
    durationMs: finiteNumber(raw.durationMs),
    repeatedCalls: calls
      .filter((call): call is Record<string, unknown> => Boolean(call) && typeof call === 'object')
      .map((call) => ({ name: typeof call.name === 'string' ? call.name : '?', count: finiteNumber(call.count) ?? 0 }))
      .filter((call) => call.count > 0),
    textRepeat: typeof raw.textRepeat === 'string' && raw.textRepeat.trim() ? raw.textRepeat : raw.textRepeat === true,
  };
}

/** Minutes and seconds of a loop; null below one second (not shown). */
export function loopDuration(ms: number | null): { m: number; s: number } | null {
  if (ms === null || ms < 1000) return null;
  const total = Math.floor(ms / 1000);
  return { m: Math.floor(total / 60), s: total % 60 };
}

/** The plain-text block "Copy diagnostics" puts on the clipboard. */
export function idleLoopDiagnostics(notice: IdleLoopNotice): string {
  const calls = notice.repeatedCalls.map((call) => `${call.name} ×${call.count}`).join(', ') || 'none';
  const range = notice.firstToolCall !== null && notice.lastToolCall !== null ? `${notice.firstToolCall}–${notice.lastToolCall}` : 'unknown';
  const text = typeof notice.textRepeat === 'string' ? notice.textRepeat.replace(/\s+/g, ' ').slice(0, 200) : notice.textRepeat ? 'yes' : 'no';
  return ['tavro idle-loop notice', `state: ${notice.state}`, `model: ${notice.model ?? 'unknown'}`, `repeated calls: ${calls}`, `tool calls: ${range}`, `text repeat: ${text}`].join('\n');
}
