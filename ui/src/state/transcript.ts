// The open transcript: switching sessions, loading, retention, paging and the history view.
import { updateState } from './appState';
import type { TranscriptPageInfo } from './actions';
import type { AppState } from './appState';
import { createContextTelemetry, emptySubagentViews } from './appState';
import { EMPTY_EVENT_LEDGER } from './eventLedger';
import { IDLE_RUN_FIELDS, findMessageIndex, hasRunningTool, isoToMs, leaveWorkingAndAttention, patch, replaceAt } from './messageOps';
import { normalizeMessage, normalizeMessages } from './messageNormalize';
import { messageJsonBytes, messagesJsonBytes } from './retention';
import type { ChatMessage, HistoryWindow, OutlineEntry, RunRecord, ToolCall, TranscriptWindow, WarmSessionEntry } from './types';

export const TRANSCRIPT_MESSAGE_LIMIT = 160;
export const TRANSCRIPT_BYTE_LIMIT = 2_097_152;
export const HISTORY_MESSAGE_LIMIT = 600;
export const HISTORY_BYTE_LIMIT = 2_097_152;
export const WARM_CACHE_LIMIT = 2;
const ALWAYS_KEEP_NEWEST = 50;
const ALWAYS_KEEP_LAST = 3;
const OUTLINE_PREVIEW_CHARS = 120;
const OUTLINE_LIMIT = 5000;

/** Fields that belong to the open session's transcript and run, reset whenever it changes. */
export function sessionScopedReset(): Partial<AppState> {
  return {
    ...IDLE_RUN_FIELDS,
    lastTerminalRunId: null,
    runTerminal: { kind: 'none' },
    pendingTurnModel: null,
    activeSkill: null,
    receivedEventIds: EMPTY_EVENT_LEDGER,
    lastAcceptedSequenceByRun: {},
    historyView: null,
    userMessageIndex: null,
    compacting: false,
    compactionActivity: null,
    ...emptySubagentViews(),
  };
}

function isDraftStreaming(state: AppState): boolean {
  return state.activeSessionId === null && state.messages.length > 0 && state.messages.every((m) => m.role === 'user') && state.runPhase !== 'idle';
}

function storeWarm(state: AppState, now: number): AppState['warmSessionCache'] {
  const id = state.activeSessionId;
  if (!id || state.messages.length === 0) return state.warmSessionCache;
  const entry: WarmSessionEntry = {
    sessionId: id,
    messages: state.messages,
    transcriptWindow: state.transcriptWindow,
    outline: state.outline,
    runRecordsById: state.runRecordsById,
    walkthroughsByMessageId: state.walkthroughsByMessageId,
    contextUsage: state.contextUsage,
    touchedAt: now,
  };
  const order = [...state.warmSessionCache.order.filter((s) => s !== id), id];
  const byId = { ...state.warmSessionCache.byId, [id]: entry };
  while (order.length > WARM_CACHE_LIMIT) delete byId[order.shift()!];
  return { byId, order };
}

export function reduceSessionSet(state: AppState, sessionId: string | null, awaitTranscript: boolean, ifIdle: boolean, now: number, cacheOutgoing = true): AppState {
  if (ifIdle && state.activeSessionId !== null && state.activeSessionId !== sessionId) return state;
  if (sessionId === state.activeSessionId) {
    return sessionId === null ? state : patch(state, { awaitingTranscript: awaitTranscript ? true : state.awaitingTranscript });
  }
  if (sessionId !== null && isDraftStreaming(state)) {
    return updateState(state, {
      activeSessionId: sessionId,
      transcriptOwnerSessionId: sessionId,
      foregroundAdmission: 'ready',
      foregroundCheckFailure: null,
      activeSessionArchived: state.sessionEntitiesById[sessionId]?.isArchived === true,
    });
  }
  let cache = cacheOutgoing ? storeWarm(state, now) : state.warmSessionCache;
  const warm = sessionId ? cache.byId[sessionId] : undefined;
  if (warm) {
    const byId = { ...cache.byId };
    delete byId[warm.sessionId];
    cache = { byId, order: cache.order.filter((s) => s !== warm.sessionId) };
  }
  return updateState(state, {
    ...sessionScopedReset(),
    activeSessionId: sessionId,
    activeSessionArchived: sessionId ? state.sessionEntitiesById[sessionId]?.isArchived === true : false,
    transcriptOwnerSessionId: sessionId,
    awaitingTranscript: sessionId !== null && awaitTranscript,
    foregroundAdmission: sessionId === null ? 'unknown' : 'reconciling',
    foregroundCheckFailure: null,
    messages: warm?.messages ?? [],
    transcriptWindow: warm?.transcriptWindow ?? null,
    outline: warm?.outline ?? [],
    runRecordsById: warm?.runRecordsById ?? {},
    walkthroughsByMessageId: warm?.walkthroughsByMessageId ?? {},
    contextUsage: warm?.contextUsage ?? null,
    warmSessionCache: cache,
    userMessageIndexEpoch: state.userMessageIndexEpoch + 1,
    ...leaveWorkingAndAttention(state, sessionId),
    workingSessionIds: state.workingSessionIds,
  });
}

/** Indices the retention must keep whatever the limits say. */
function pinnedIndices(messages: readonly ChatMessage[], streaming: boolean): Set<number> {
  const keep = new Set<number>();
  const n = messages.length;
  for (let i = Math.max(0, n - ALWAYS_KEEP_NEWEST); i < n; i++) keep.add(i);
  for (let i = Math.max(0, n - ALWAYS_KEEP_LAST); i < n; i++) keep.add(i);
  let lastUser = -1;
  for (let i = 0; i < n; i++) {
    const m = messages[i]!;
    if (m.status === 'streaming' || hasRunningTool(m)) keep.add(i);
    if (m.role === 'user') lastUser = i;
  }
  if (streaming && lastUser >= 0) keep.add(lastUser);
  return keep;
}

/**
 * Cuts the transcript to the message and byte limits: pinned messages stay, the rest are admitted
 * newest first while both limits hold.
 */
export function retainMessages(messages: ChatMessage[], streaming: boolean, maxMessages = TRANSCRIPT_MESSAGE_LIMIT, maxBytes = TRANSCRIPT_BYTE_LIMIT): ChatMessage[] {
  if (messages.length <= maxMessages && messagesJsonBytes(messages) <= maxBytes) return messages;
  const keep = pinnedIndices(messages, streaming);
  let count = keep.size;
  let bytes = 2;
  for (const i of keep) bytes += messageJsonBytes(messages[i]!) + 1;
  for (let i = messages.length - 1; i >= 0; i--) {
    if (keep.has(i)) continue;
    const size = messageJsonBytes(messages[i]!) + 1;
    if (count + 1 > maxMessages || bytes + size > maxBytes) break;
    keep.add(i);
    count++;
    bytes += size;
  }
  return messages.filter((_, i) => keep.has(i));
}

/** Retention after messages were added; drops run records and walkthroughs of dropped messages. */
export function applyTranscriptRetention(state: AppState): AppState {
  const kept = retainMessages(state.messages, state.runPhase !== 'idle');
  if (kept === state.messages) return state;
  const keptIds = new Set(kept.map((m) => m.id));
  const keptRuns = new Set(kept.map((m) => m.runId).filter((r): r is string => !!r));
  const droppedRuns = new Set(state.messages.filter((m) => !keptIds.has(m.id) && m.runId && !keptRuns.has(m.runId)).map((m) => m.runId!));
  const runRecordsById: Record<string, RunRecord> = {};
  for (const [id, record] of Object.entries(state.runRecordsById)) if (!droppedRuns.has(id)) runRecordsById[id] = record;
  const walkthroughsByMessageId: AppState['walkthroughsByMessageId'] = {};
  for (const [id, w] of Object.entries(state.walkthroughsByMessageId)) if (keptIds.has(id)) walkthroughsByMessageId[id] = w;
  const window: TranscriptWindow = {
    ...(state.transcriptWindow ?? { revision: '', totalCount: state.messages.length }),
    retainedBytes: messagesJsonBytes(kept),
    cacheLimitReached: true,
  };
  delete window.olderCursor;
  // Messages left the front, so the held transcript no longer starts where the page said.
  delete window.startIndex;
  return updateState(state, { messages: kept, transcriptWindow: window, runRecordsById, walkthroughsByMessageId });
}

function outlineFrom(messages: readonly ChatMessage[]): OutlineEntry[] {
  return messages.map((m) => ({ messageId: m.id, role: m.role, preview: m.text.slice(0, OUTLINE_PREVIEW_CHARS) }));
}

function toolRank(tool: ToolCall): number {
  return tool.status === 'running' ? 0 : 1;
}

function mergeTools(local: ToolCall[], loaded: ToolCall[]): ToolCall[] {
  const out = local.slice();
  for (const tool of loaded) {
    const i = out.findIndex((t) => t.toolCallId === tool.toolCallId);
    if (i < 0) out.push(tool);
    else if (toolRank(tool) > toolRank(out[i]!)) out[i] = tool;
  }
  return out;
}

/** Keeps what the page streamed live over a load that may predate it. */
function mergeLiveTail(local: ChatMessage[], loaded: ChatMessage[], streaming: boolean): ChatMessage[] {
  let from = local.findIndex((m) => m.status === 'streaming');
  if (from < 0 && streaming) {
    for (let i = local.length - 1; i >= 0; i--) {
      if (local[i]!.role === 'user') {
        from = i;
        break;
      }
    }
  }
  if (from < 0) return loaded;
  const result = loaded.slice();
  let insertAt = -1;
  for (const mine of local.slice(from)) {
    const i = findMessageIndex(result, mine.id);
    if (i >= 0) {
      const theirs = result[i]!;
      result[i] = theirs.status === 'streaming' ? theirs : { ...mine, tools: mergeTools(mine.tools, theirs.tools) };
      insertAt = i + 1;
    } else if (insertAt >= 0) {
      result.splice(insertAt, 0, mine);
      insertAt++;
    } else {
      result.push(mine);
      insertAt = result.length;
    }
  }
  return result;
}

function sameMessage(a: ChatMessage, b: ChatMessage): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

function runRecordsFrom(raw: unknown[], old: Record<string, RunRecord>): Record<string, RunRecord> {
  const records: Record<string, RunRecord> = {};
  for (const value of raw) {
    const m = value as Record<string, unknown>;
    const runId = typeof m?.runId === 'string' ? m.runId : null;
    if (!runId || records[runId]) continue;
    const record: RunRecord = old[runId] ?? {
      runId,
      status: typeof m.outcome === 'string' ? m.outcome : 'completed',
      phase: null,
      phaseDetail: null,
      phaseHistory: Array.isArray(m.phaseHistory) ? (m.phaseHistory as RunRecord['phaseHistory']) : [],
      startedAt: isoToMs(m.startedAt),
      endedAt: isoToMs(m.endedAt),
    };
    if (!old[runId]) {
      if (typeof m.outcome === 'string') record.outcome = m.outcome as RunRecord['outcome'] & string;
      if (typeof m.terminalMessage === 'string') record.terminalMessage = m.terminalMessage;
    }
    records[runId] = record;
  }
  return records;
}

export interface LoadMessagesInput {
  sessionId: string;
  messages: unknown[];
  transcriptPage?: TranscriptPageInfo | null;
  outline?: OutlineEntry[] | null;
  contextUsage?: AppState['contextUsage'];
  pauseCheckpoint?: { checkpointId?: string; runId?: string; active?: boolean; at?: number } | null;
  preserveLiveTail?: boolean;
}

function windowFrom(page: TranscriptPageInfo | null | undefined, messages: ChatMessage[]): TranscriptWindow | null {
  if (!page || typeof page.revision !== 'string') return null;
  const window: TranscriptWindow = {
    revision: page.revision,
    totalCount: typeof page.totalCount === 'number' ? page.totalCount : messages.length,
    retainedBytes: messagesJsonBytes(messages),
    cacheLimitReached: false,
  };
  if (typeof page.olderCursor === 'string' && page.olderCursor !== '') window.olderCursor = page.olderCursor;
  if (isIndex(page.startIndex)) window.startIndex = page.startIndex;
  if (Array.isArray(page.turnSummaries)) window.turnSummaries = page.turnSummaries;
  return window;
}

function isIndex(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

function summaryTurnId(summary: unknown): unknown {
  return summary && typeof summary === 'object' ? (summary as { turnId?: unknown }).turnId : undefined;
}

/**
 * An older page's summaries go first. A turn both pages touch keeps the record already held: both
 * know where the turn starts, and the older page counts its messages only up to the page's end.
 */
function mergeTurnSummaries(older: unknown[] | undefined, held: unknown[] | undefined): unknown[] | undefined {
  if (!older) return held;
  const ids = new Set<unknown>((held ?? []).map(summaryTurnId).filter((id) => id !== undefined));
  return [...older.filter((summary) => !ids.has(summaryTurnId(summary))), ...(held ?? [])];
}

export function reduceLoadMessages(state: AppState, input: LoadMessagesInput, now: number): AppState {
  if (input.sessionId !== state.activeSessionId) return state;
  const runLive = state.activeRunId !== null || state.runPhase !== 'idle';
  const preserve = input.preserveLiveTail === true || runLive;
  let loaded = normalizeMessages(input.messages);
  const localById = new Map(state.messages.map((m) => [m.id, m]));
  loaded = loaded.map((m) => {
    const local = localById.get(m.id);
    if (!local) return m;
    const withModel = !m.model && local.model ? { ...m, model: local.model } : m;
    return sameMessage(local, withModel) ? local : withModel;
  });
  if (preserve) loaded = mergeLiveTail(state.messages, loaded, state.runPhase !== 'idle');
  const rawMessages = Array.isArray(input.messages) ? input.messages : [];
  let next: AppState = updateState(state, {
    messages: loaded,
    transcriptWindow: windowFrom(input.transcriptPage, loaded),
    outline: (Array.isArray(input.outline) && input.outline.length > 0 ? input.outline : outlineFrom(loaded)).slice(-OUTLINE_LIMIT),
    contextUsage: input.contextUsage !== undefined ? input.contextUsage : state.contextUsage,
    awaitingTranscript: false,
    transcriptOwnerSessionId: input.sessionId,
    historyView: null,
    runRecordsById: { ...runRecordsFrom(rawMessages, state.runRecordsById), ...(preserve ? state.runRecordsById : {}) },
  });
  if (!runLive && input.preserveLiveTail !== true) {
    next = updateState(next, { ...IDLE_RUN_FIELDS, runTerminal: { kind: 'none' }, lastTerminalRunId: null });
    const checkpoint = input.pauseCheckpoint;
    if (checkpoint && checkpoint.active !== false && (checkpoint.checkpointId || checkpoint.runId)) {
      const terminal: AppState['runTerminal'] = { kind: 'paused', at: checkpoint.at ?? now };
      if (checkpoint.checkpointId) terminal.checkpointId = checkpoint.checkpointId;
      next = updateState(next, { runTerminal: terminal, lastTerminalRunId: checkpoint.runId ?? null });
    }
  }
  return applyTranscriptRetention(next);
}

export function reducePrependMessages(state: AppState, sessionId: string, raw: unknown[], page: TranscriptPageInfo): AppState {
  const window = state.transcriptWindow;
  if (sessionId !== state.activeSessionId || !window || window.cacheLimitReached || !window.olderCursor) return state;
  if (!page || page.revision !== window.revision) return state;
  const held = new Set(state.messages.map((m) => m.id));
  const older = normalizeMessages(raw).filter((m) => !held.has(m.id));
  let count = state.messages.length;
  let bytes = messagesJsonBytes(state.messages);
  const admitted: ChatMessage[] = [];
  let refused = false;
  for (let i = older.length - 1; i >= 0; i--) {
    const size = messageJsonBytes(older[i]!) + 1;
    if (count + 1 > TRANSCRIPT_MESSAGE_LIMIT || bytes + size > TRANSCRIPT_BYTE_LIMIT) {
      refused = true;
      break;
    }
    admitted.unshift(older[i]!);
    count++;
    bytes += size;
  }
  const nextWindow: TranscriptWindow = { ...window, totalCount: page.totalCount ?? window.totalCount, retainedBytes: bytes };
  const summaries = mergeTurnSummaries(Array.isArray(page.turnSummaries) ? page.turnSummaries : undefined, window.turnSummaries);
  if (summaries) nextWindow.turnSummaries = summaries;
  // Only a page taken whole says where the held messages now begin.
  if (!refused && isIndex(page.startIndex)) nextWindow.startIndex = page.startIndex;
  else delete nextWindow.startIndex;
  if (refused) nextWindow.cacheLimitReached = true;
  if (!refused && typeof page.olderCursor === 'string' && page.olderCursor !== '') nextWindow.olderCursor = page.olderCursor;
  else delete nextWindow.olderCursor;
  const messages = admitted.length > 0 ? [...admitted, ...state.messages] : state.messages;
  return updateState(state, { messages, transcriptWindow: nextWindow, outline: admitted.length > 0 ? [...outlineFrom(admitted), ...state.outline] : state.outline });
}

function trimHistory(messages: ChatMessage[], fromStart: boolean, keepId: string | undefined): ChatMessage[] {
  let list = messages;
  const over = () => list.length > HISTORY_MESSAGE_LIMIT || messagesJsonBytes(list) > HISTORY_BYTE_LIMIT;
  while (list.length > 1 && over()) {
    const index = fromStart ? 0 : list.length - 1;
    if (list[index]!.id === keepId) break;
    list = fromStart ? list.slice(1) : list.slice(0, -1);
  }
  return list;
}

export function reducePageHistory(
  state: AppState,
  input: { sessionId: string; epoch: number; direction: 'older' | 'newer'; anchorMessageId: string; messages: unknown[]; window: HistoryWindow; keepMessageId?: string },
): AppState {
  if (input.sessionId !== state.activeSessionId || input.epoch !== state.userMessageIndexEpoch) return state;
  const shown = state.historyView?.messages ?? state.messages;
  const edge = input.direction === 'older' ? shown[0] : shown[shown.length - 1];
  if (!edge || edge.id !== input.anchorMessageId) return state;
  const known = new Set(shown.map((m) => m.id));
  const page = normalizeMessages(input.messages).filter((m) => !known.has(m.id));
  if (page.length === 0) return state;
  const combined = input.direction === 'older' ? [...page, ...shown] : [...shown, ...page];
  const messages = trimHistory(combined, input.direction === 'newer', input.keepMessageId);
  return updateState(state, {
    historyView: {
      anchorMessageId: input.anchorMessageId,
      messages,
      window: input.window,
      runRecordsById: state.historyView?.runRecordsById ?? state.runRecordsById,
    },
  });
}

export function reduceSeekMessages(state: AppState, input: { sessionId: string; epoch: number; anchorMessageId: string; messages: unknown[]; window: HistoryWindow }): AppState {
  if (input.sessionId !== state.activeSessionId || input.epoch !== state.userMessageIndexEpoch) return state;
  const messages = trimHistory(normalizeMessages(input.messages), false, input.anchorMessageId);
  return updateState(state, { historyView: { anchorMessageId: input.anchorMessageId, messages, window: input.window, runRecordsById: state.runRecordsById } });
}

export function reduceBranchSwitched(
  state: AppState,
  input: { sessionId: string; clipAfterMessageId?: string; clipBeforeMessageId?: string; messages?: unknown[]; transcriptPage?: TranscriptPageInfo | null },
): AppState {
  if (input.sessionId !== state.activeSessionId) return state;
  let messages = state.messages;
  let transcriptWindow = state.transcriptWindow;
  if (Array.isArray(input.messages)) {
    messages = normalizeMessages(input.messages);
    transcriptWindow = windowFrom(input.transcriptPage, messages);
  } else if (input.clipAfterMessageId) {
    const i = findMessageIndex(messages, input.clipAfterMessageId);
    if (i >= 0) messages = messages.slice(0, i + 1);
  } else if (input.clipBeforeMessageId) {
    const i = findMessageIndex(messages, input.clipBeforeMessageId);
    if (i >= 0) messages = messages.slice(0, i);
  }
  const telemetry = state.contextTelemetry;
  const contextTelemetry =
    telemetry.selectedSessionId === input.sessionId
      ? { ...telemetry, displayed: null, lastRequestUsage: null, cache: telemetry.cache.filter((c) => c.sessionId !== input.sessionId) }
      : { ...telemetry, cache: telemetry.cache.filter((c) => c.sessionId !== input.sessionId) };
  return updateState(state, {
    ...IDLE_RUN_FIELDS,
    runTerminal: { kind: 'none' },
    compacting: false,
    compactionActivity: null,
    messages,
    transcriptWindow,
    outline: outlineFrom(messages),
    historyView: null,
    contextTelemetry,
    userMessageIndex: null,
    userMessageIndexEpoch: state.userMessageIndexEpoch + 1,
  });
}

export function reduceTranscriptAppend(state: AppState, sessionId: string, raw: Partial<ChatMessage> & { id: string }): AppState {
  if (sessionId !== state.activeSessionId || state.awaitingTranscript) return state;
  const index = findMessageIndex(state.messages, raw?.id);
  if (index >= 0) {
    const message = state.messages[index]!;
    const model = raw.model;
    if (message.model || !model) return state;
    return updateState(state, { messages: replaceAt(state.messages, index, { ...message, model }) });
  }
  const message = normalizeMessage(raw);
  if (!message) return state;
  const next: AppState = updateState(state, { messages: [...state.messages, message], outline: [...state.outline, ...outlineFrom([message])].slice(-OUTLINE_LIMIT) });
  if (message.role === 'user' && message.text.trim() !== '') {
    next.userMessageIndex = null;
    next.userMessageIndexEpoch = state.userMessageIndexEpoch + 1;
  }
  return next;
}

export { createContextTelemetry };
