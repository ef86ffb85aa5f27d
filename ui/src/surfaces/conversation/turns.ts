// From the store's message list to the turns the transcript draws: visible messages, grouping
// with stable ids, height estimates, the per-session height cache and the work fold decision.
import type { ChatMessage, ModelRef, RunRecord } from '../../state/types';

export interface TurnItem {
  message: ChatMessage;
  messageIndex: number;
}

export interface TranscriptTurn {
  id: string;
  items: TurnItem[];
  lastAssistantMessageId: string | null;
  summary: TurnSummary | null;
}

export interface TurnSummary {
  turnId: string;
  toolCount?: number;
  fileCount?: number;
  failureCount?: number;
  elapsedMs?: number;
}

function summaryOf(message: ChatMessage): TurnSummary | null {
  const value = message.turnSummary as Record<string, unknown> | undefined;
  if (!value || typeof value.turnId !== 'string' || !value.turnId) return null;
  return value as unknown as TurnSummary;
}

/** Hides queued turns still waiting in the composer's queue and adds the pending assistant placeholder. */
export function visibleMessages(
  messages: ChatMessage[],
  options: { streaming: boolean; conversation: boolean; pendingModel?: ModelRef | null; now?: number },
): ChatMessage[] {
  const visible = messages.filter((message) => {
    const delivery = message.instructionDelivery;
    return !(delivery?.kind === 'queued-turn' && (delivery.status === 'pending' || delivery.status === 'starting'));
  });
  const last = visible[visible.length - 1];
  if (options.conversation && options.streaming && last?.role === 'user') {
    const placeholder: ChatMessage = {
      id: `pending-assistant-${last.id}`,
      role: 'assistant',
      text: '',
      thinking: '',
      tools: [],
      attachments: [],
      status: 'streaming',
      createdAt: new Date(options.now ?? Date.now()).toISOString(),
    };
    if (options.pendingModel) placeholder.model = options.pendingModel;
    visible.push(placeholder);
  }
  return visible;
}

/**
 * Groups messages into turns. `previous` maps message id → turn id from the last grouping so a turn
 * keeps its id while messages arrive; it is replaced by the returned map.
 */
export function groupTurns(messages: ChatMessage[], previous: Map<string, string> = new Map()): { turns: TranscriptTurn[]; turnIdByMessage: Map<string, string> } {
  const raw: TranscriptTurn[] = [];
  let current: TranscriptTurn | null = null;
  messages.forEach((message, messageIndex) => {
    if (!current || message.role === 'user') {
      current = { id: `turn-${message.id}`, items: [], lastAssistantMessageId: null, summary: null };
      raw.push(current);
    }
    current.items.push({ message, messageIndex });
    if (message.role === 'assistant') current.lastAssistantMessageId = message.id;
    const summary = current.summary ? null : summaryOf(message);
    if (summary) {
      current.summary = summary;
      current.id = summary.turnId;
    }
  });
  const taken = new Set<string>();
  const turnIdByMessage = new Map<string, string>();
  for (const turn of raw) {
    let id: string | null = null;
    for (const { message } of turn.items) {
      const remembered = previous.get(message.id);
      if (remembered && !taken.has(remembered)) {
        id = remembered;
        break;
      }
    }
    if (!id) {
      id = turn.id;
      for (let n = 2; taken.has(id); n += 1) id = `${turn.id}~${n}`;
    }
    turn.id = id;
    taken.add(id);
    for (const { message } of turn.items) turnIdByMessage.set(message.id, id);
  }
  return { turns: raw, turnIdByMessage };
}

export const MIN_TURN_HEIGHT = 40;
export const MAX_TURN_HEIGHT = 32_000;
const UNKNOWN_TURN_HEIGHT = 140;

export function textRows(text: string): number {
  let rows = 0;
  for (const line of text.split('\n')) {
    let width = 0;
    for (const char of line) width += char.codePointAt(0)! > 11903 ? 14.5 : 7.4;
    rows += Math.max(1, Math.ceil(width / 720));
  }
  return rows;
}

// The streaming reply is re-estimated every frame; its finished lines are counted once.
let grown = { text: '', rows: 0 };

/** Rows of a text that may extend the last long one, counting only the lines after its last newline. */
export function growingTextRows(text: string): number {
  if (text.length < 4_000) return textRows(text);
  const cut = text.lastIndexOf('\n') + 1;
  let rows: number;
  if (grown.text.length > 0 && cut >= grown.text.length && text.startsWith(grown.text)) rows = grown.rows + (cut > grown.text.length ? textRows(text.slice(grown.text.length, cut - 1)) : 0);
  else rows = cut > 0 ? textRows(text.slice(0, cut - 1)) : 0;
  if (cut > 0) grown = { text: text.slice(0, cut), rows };
  return rows + textRows(text.slice(cut));
}

function textEstimate(text: string): number {
  return Math.min(40_000, growingTextRows(text) * 25);
}

function mediaEstimate(message: ChatMessage): number {
  const media = message.attachments.filter((attachment) => {
    const mime = (attachment as { mimeType?: unknown }).mimeType;
    return typeof mime === 'string' && (mime.startsWith('image/') || mime.startsWith('video/'));
  }).length;
  if (media === 0) return 0;
  if (media === 1) return 280;
  if (media === 2) return 220;
  return 200 * Math.ceil(media / 2);
}

function assistantEstimate(message: ChatMessage): number {
  return 72 + textEstimate(message.text) + 36 * message.tools.length + mediaEstimate(message);
}

function isPlainText(message: ChatMessage): boolean {
  return message.role === 'assistant' && message.tools.length === 0 && !message.thinking && message.text.trim() !== '';
}

/** The shape the estimate assumes for folded work. */
export function estimateShowsFold(turn: TranscriptTurn): boolean {
  const assistants = turn.items.map((item) => item.message).filter((message) => message.role === 'assistant');
  if (assistants.length < 2) return false;
  if (assistants.some((message) => message.status === 'streaming' || message.tools.some((tool) => tool.status === 'running'))) return false;
  const earlier = assistants.slice(0, -1);
  return earlier.some((message) => message.tools.length > 0 || message.thinking) && !earlier.some(isPlainText);
}

export function clampHeight(value: number): number {
  return Math.min(MAX_TURN_HEIGHT, Math.max(MIN_TURN_HEIGHT, Math.ceil(value)));
}

// Turn objects are kept while their messages stay the same objects, so their estimates are too:
// the whole list is re-estimated on every streamed frame.
const estimates = new WeakMap<TranscriptTurn, number>();

export function estimateTurnHeight(turn: TranscriptTurn | undefined): number {
  if (!turn || turn.items.length === 0) return UNKNOWN_TURN_HEIGHT;
  let estimate = estimates.get(turn);
  if (estimate === undefined) {
    estimate = computeTurnEstimate(turn);
    estimates.set(turn, estimate);
  }
  return estimate;
}

function computeTurnEstimate(turn: TranscriptTurn): number {
  let height = 56;
  const assistants: ChatMessage[] = [];
  for (const { message } of turn.items) {
    if (message.role === 'user') height += 88;
    else assistants.push(message);
  }
  if (estimateShowsFold(turn)) height += 40 + assistantEstimate(assistants[assistants.length - 1]!);
  else for (const message of assistants) height += assistantEstimate(message);
  return clampHeight(height);
}

/** Height used for layout: the cached measurement, unless it is implausibly large for a small turn. */
export function turnHeight(turn: TranscriptTurn, cached: number | undefined): number {
  const estimate = estimateTurnHeight(turn);
  if (cached === undefined) return estimate;
  let chars = 0;
  let tools = 0;
  for (const { message } of turn.items) {
    chars += message.text.length;
    tools += message.tools.length;
  }
  if (chars < 1_500 && tools < 8 && cached >= 360 && cached > 3.5 * estimate) return estimate;
  return cached;
}

const CACHE_SESSIONS = 20;
const CACHE_TURNS = 2_000;

interface SessionHeights {
  position: number;
  turnHeightsById: Map<string, number>;
}

/** Page-lifetime memory of measured turn heights, per session (least recently used evicted). */
export class TurnHeightCache {
  private readonly sessions = new Map<string, SessionHeights>();

  private entry(sessionId: string): SessionHeights {
    let entry = this.sessions.get(sessionId);
    if (entry) this.sessions.delete(sessionId);
    else entry = { position: 0, turnHeightsById: new Map() };
    this.sessions.set(sessionId, entry);
    while (this.sessions.size > CACHE_SESSIONS) this.sessions.delete(this.sessions.keys().next().value!);
    return entry;
  }

  get(sessionId: string, turnId: string): number | undefined {
    const heights = this.sessions.get(sessionId)?.turnHeightsById;
    const value = heights?.get(turnId);
    if (value === undefined) return undefined;
    if (!Number.isInteger(value) || value < MIN_TURN_HEIGHT || value > MAX_TURN_HEIGHT) {
      heights!.delete(turnId);
      return undefined;
    }
    return value;
  }

  set(sessionId: string, turnId: string, height: number): void {
    if (!Number.isFinite(height) || height < 20) return;
    const heights = this.entry(sessionId).turnHeightsById;
    heights.delete(turnId);
    heights.set(turnId, clampHeight(Math.round(height)));
    while (heights.size > CACHE_TURNS) heights.delete(heights.keys().next().value!);
  }

  position(sessionId: string): number {
    return this.sessions.get(sessionId)?.position ?? 0;
  }

  setPosition(sessionId: string, position: number): void {
    this.entry(sessionId).position = position;
  }
}

export const TURN_GAP = 20;
export const OVERSCAN = 8;
export const ALWAYS_MOUNTED_TAIL = 3;

/** Indices of the turns to mount: the visible range plus overscan, the last 3 and the edited one. */
export function mountedRange(offsets: number[], heights: number[], scrollTop: number, viewport: number, editedIndex = -1): number[] {
  const count = heights.length;
  if (count === 0) return [];
  let first = 0;
  while (first < count - 1 && offsets[first]! + heights[first]! < scrollTop) first += 1;
  let last = first;
  while (last < count - 1 && offsets[last + 1]! < scrollTop + viewport) last += 1;
  const set = new Set<number>();
  for (let index = Math.max(0, first - OVERSCAN); index <= Math.min(count - 1, last + OVERSCAN); index += 1) set.add(index);
  for (let index = Math.max(0, count - ALWAYS_MOUNTED_TAIL); index < count; index += 1) set.add(index);
  if (editedIndex >= 0 && editedIndex < count) set.add(editedIndex);
  return [...set].sort((a, b) => a - b);
}

function hasFailure(message: ChatMessage): boolean {
  return message.status === 'error' || Boolean(message.error) || Boolean(message.failure);
}

function isEmptyAssistant(message: ChatMessage): boolean {
  return (
    message.role === 'assistant' && !message.text.trim() && !message.thinking && message.tools.length === 0 && message.attachments.length === 0 &&
    !(message.searchEvidence?.citations?.length) && !message.subagentActivity && !hasFailure(message)
  );
}

function isWork(message: ChatMessage): boolean {
  return message.role === 'assistant' && (Boolean(message.thinking) || message.tools.length > 0 || Boolean(message.subagentActivity));
}

function isAnswerLike(message: ChatMessage): boolean {
  if (message.role !== 'assistant' || message.status === 'streaming' || message.error) return false;
  const prose = message.text.trim() !== '' || message.attachments.length > 0 || Boolean(message.searchEvidence?.citations?.length);
  return prose && message.tools.length === 0;
}

export interface WorkFold {
  /** Ids of the messages drawn inside the fold row. */
  messageIds: string[];
  toolCount: number;
  failureCount: number;
  fileCount: number;
}

/** Clears the error of messages whose run was paused: a paused failure reads like a finished turn. */
function withoutPausedErrors(message: ChatMessage, runs: Record<string, RunRecord>): ChatMessage {
  if (!message.runId || runs[message.runId]?.outcome !== 'paused' || !hasFailure(message)) return message;
  const copy: ChatMessage = { ...message, status: message.status === 'error' ? 'done' : message.status };
  delete copy.error;
  delete copy.failure;
  return copy;
}

/** Which messages of a finished turn fold into the work row, or null when nothing folds. */
export function workFold(turn: TranscriptTurn, runs: Record<string, RunRecord>, live: boolean): WorkFold | null {
  if (live) return null;
  const messages = turn.items.map((item) => withoutPausedErrors(item.message, runs));
  if (messages.some((m) => m.status === 'streaming' || m.tools.some((tool) => tool.status === 'running'))) return null;
  const assistantIdx = messages.map((m, i) => (m.role === 'assistant' && !isEmptyAssistant(m) ? i : -1)).filter((i) => i >= 0);
  if (assistantIdx.length === 0) return null;
  const first = assistantIdx[0]!;
  const lastIdx = assistantIdx[assistantIdx.length - 1]!;
  const last = messages[lastIdx]!;
  let range: ChatMessage[];
  if (hasFailure(last) && last.error) {
    range = messages.slice(first, lastIdx).filter((m) => m.role === 'assistant');
    const errors = range.filter((m) => m.error).map((m) => m.error);
    if (!range.some(isWork) || range.some(isAnswerLike) || range.some((m) => m.status === 'error')) return null;
    if (errors.length === 0 || errors.some((error) => error !== last.error)) return null;
  } else if (isAnswerLike(last) || ((last.text.trim() || last.attachments.length) && !hasFailure(last))) {
    range = messages.slice(first, lastIdx).filter((m) => m.role === 'assistant');
    if (!range.some(isWork) || range.some(isAnswerLike)) return null;
  } else {
    range = messages.slice(first).filter((m) => m.role === 'assistant');
    const upToLast = messages.slice(0, lastIdx + 1);
    const tools = messages.reduce((sum, m) => sum + m.tools.length, 0);
    if (!range.some(isWork) || upToLast.some(isAnswerLike)) return null;
    if (tools < 40 && upToLast.some(hasFailure)) return null;
  }
  if (range.length === 0) return null;
  const files = new Set<string>();
  let toolCount = 0;
  let failureCount = 0;
  for (const message of range) {
    for (const tool of message.tools) {
      toolCount += 1;
      if (tool.status === 'error') failureCount += 1;
      const paths = (tool.presentation as { changedPaths?: unknown } | undefined)?.changedPaths;
      if (Array.isArray(paths)) for (const path of paths) if (typeof path === 'string') files.add(path);
    }
  }
  const summary = turn.summary;
  return {
    messageIds: range.map((m) => m.id),
    toolCount: summary?.toolCount ?? toolCount,
    failureCount: summary?.failureCount ?? failureCount,
    fileCount: summary?.fileCount ?? files.size,
  };
}

export interface LiveWork {
  /** Work finished so far in the live turn, folded under the running row (may be empty). */
  messageIds: string[];
  /** First non-empty line of the newest narration, at most 60 characters. */
  narration: string | null;
  /** 1-based ordinal of the running tool among the turn's tools. */
  toolOrdinal: number | null;
  /** The running tool's command, or the file name of its first target. */
  toolDetail: string | null;
}

function firstLine(text: string, max: number): string | null {
  const line = text.split('\n').map((part) => part.trim()).find((part) => part !== '');
  if (!line) return null;
  return line.length > max ? `${line.slice(0, max)}…` : line;
}

function subagentRunning(message: ChatMessage): boolean {
  const state = (message.subagentActivity as { state?: unknown } | undefined)?.state;
  return state === 'started' || state === 'running';
}

/**
 * The live form of the work row: what the running turn has done so far (up to the message before
 * the newest streaming one, stopping before a running subagent) and what it does now. Null when the
 * turn is not streaming, or when the finished part holds another run's message or a failure.
 */
export function liveWork(turn: TranscriptTurn, activeRunId: string | null): LiveWork | null {
  const messages = turn.items.map((item) => item.message);
  let newest = -1;
  messages.forEach((message, index) => {
    if (message.role === 'assistant' && message.status === 'streaming') newest = index;
  });
  if (newest < 0) return null;
  const range: ChatMessage[] = [];
  for (const message of messages.slice(0, newest)) {
    if (message.role !== 'assistant') continue;
    if (subagentRunning(message)) break;
    if (!isEmptyAssistant(message)) range.push(message);
  }
  if (range.some((message) => (activeRunId && message.runId && message.runId !== activeRunId) || hasFailure(message))) return null;
  const tools = messages.flatMap((message) => message.tools);
  const runningIndex = tools.findIndex((tool) => tool.status === 'running');
  const running = runningIndex >= 0 ? tools[runningIndex]! : null;
  const presentation = (running?.presentation ?? {}) as { command?: unknown; targetPaths?: unknown };
  const target = Array.isArray(presentation.targetPaths) && typeof presentation.targetPaths[0] === 'string' ? presentation.targetPaths[0] : null;
  const detail = typeof presentation.command === 'string' && presentation.command.trim() ? presentation.command.trim() : target ? (target.split('/').pop() ?? target) : null;
  const narrator = [...messages].reverse().find((message) => message.role === 'assistant' && message.text.trim() !== '');
  return {
    messageIds: range.some(isWork) ? range.map((message) => message.id) : [],
    narration: narrator ? firstLine(narrator.text, 60) : null,
    toolOrdinal: running ? runningIndex + 1 : null,
    toolDetail: detail,
  };
}

export interface WorkSegment {
  id: string;
  title: string | null;
  messageIds: string[];
  toolCount: number;
  failureCount: number;
}

export const SEGMENT_PAGE = 40;

/** A narration line as a segment title: Markdown heading, list and quote marks and emphasis removed. */
export function segmentTitle(text: string): string | null {
  for (const raw of text.split('\n')) {
    const line = raw
      .trim()
      .replace(/^(?:#{1,6}\s+|>\s*|[-*+]\s+|\d+[.)]\s+)+/, '')
      .replace(/[*_~`]+/g, '')
      .trim();
    if (line !== '') return line.length > 120 ? `${line.slice(0, 120)}…` : line;
  }
  return null;
}

/** Splits folded work into segments: a message with text opens a new one once the current has a title or tools. */
export function workSegments(messages: ChatMessage[]): WorkSegment[] {
  const segments: WorkSegment[] = [];
  let current: WorkSegment | null = null;
  for (const message of messages) {
    const title = message.text.trim() ? segmentTitle(message.text) : null;
    if (!current || (title && (current.title || current.toolCount > 0))) {
      current = { id: `seg-${message.id}`, title: null, messageIds: [], toolCount: 0, failureCount: 0 };
      segments.push(current);
    }
    if (!current.title && title) current.title = title;
    current.messageIds.push(message.id);
    current.toolCount += message.tools.length;
    current.failureCount += message.tools.filter((tool) => tool.status === 'error').length + (hasFailure(message) ? 1 : 0);
  }
  return segments;
}
