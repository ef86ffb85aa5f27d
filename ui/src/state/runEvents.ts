// Applying the host's run events to the open transcript.
import { updateState } from './appState';
import { selectActiveAgentId } from './agent';
import type { AppState } from './appState';
import { BUILT_IN_AGENT_ID } from './appState';
import { ledgerAppend, ledgerHas } from './eventLedger';
import {
  IDLE_RUN_FIELDS,
  anyRunningTool,
  closeMessage,
  findMessageIndex,
  isEmptyFinishedAssistant,
  leaveWorkingAndAttention,
  mapMessages,
  mapTools,
  newAssistantMessage,
  patch,
  replaceAt,
  withoutId,
} from './messageOps';
import { showPermission, clearPermission, normalizePermissionPrompt } from './permissions';
import {
  MAX_TOOLS_PER_MESSAGE,
  TEXT_LIMIT_BYTES,
  TEXT_MARKER,
  THINKING_LIMIT_BYTES,
  THINKING_MARKER,
  appendLimited,
  limitText,
  utf8ByteLength,
} from './retention';
import { asPresentation, appendToolOutput, findToolForRun, mergePresentation, newToolCall, replaceToolOutput, toolStartTarget } from './tools';
import type { Attachment, ChatMessage, EventEnvelope, ModelRef, RunEvent, RunFailure } from './types';

export const GLOBAL_SEQUENCE_KEY = '_global';
const SEQUENCE_KEYS_LIMIT = 256;
const DEFAULT_RUN_ERROR = 'Run failed';

const str = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const nonEmpty = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

export function isValidEnvelope(envelope: unknown): envelope is EventEnvelope {
  if (!envelope || typeof envelope !== 'object') return false;
  const e = envelope as Record<string, unknown>;
  return typeof e.eventId === 'string' && e.eventId !== '' && typeof e.sequence === 'number' && Number.isFinite(e.sequence);
}

/** True when the envelope was seen already (same id, or a sequence not above its run's). */
export function isDuplicateEnvelope(
  receivedEventIds: AppState['receivedEventIds'],
  lastSequences: Record<string, number>,
  envelope: EventEnvelope,
): boolean {
  if (ledgerHas(receivedEventIds, envelope.eventId)) return true;
  const last = lastSequences[envelope.runId ?? GLOBAL_SEQUENCE_KEY];
  return last !== undefined && envelope.sequence <= last;
}

/**
 * Records an applied envelope. `fresh` says the state object was made by this same action, so
 * it can take the two fields in place instead of being copied once more.
 */
function acceptEnvelope(state: AppState, envelope: EventEnvelope, fresh: boolean): AppState {
  const key = envelope.runId ?? GLOBAL_SEQUENCE_KEY;
  const known = key in state.lastAcceptedSequenceByRun;
  let sequences = { ...state.lastAcceptedSequenceByRun, [key]: envelope.sequence };
  if (!known) {
    const keys = Object.keys(sequences);
    if (keys.length > SEQUENCE_KEYS_LIMIT) {
      // Drop the runs whose last event is oldest; the current run is always among the newest.
      keys.sort((a, b) => sequences[a]! - sequences[b]!);
      sequences = { ...sequences };
      for (const stale of keys.slice(0, keys.length - SEQUENCE_KEYS_LIMIT)) if (stale !== key) delete sequences[stale];
    }
  }
  const receivedEventIds = ledgerAppend(state.receivedEventIds, envelope.eventId);
  if (!fresh) return updateState(state, { receivedEventIds, lastAcceptedSequenceByRun: sequences });
  state.receivedEventIds = receivedEventIds;
  state.lastAcceptedSequenceByRun = sequences;
  return state;
}

/** Events of another run, or run-less events after a run ended, must not touch the open run. */
function isStaleRunEvent(state: AppState, event: RunEvent): boolean {
  const runId = nonEmpty(event.runId);
  if (runId) return state.activeRunId !== null && runId !== state.activeRunId;
  return state.activeRunId === null && state.lastTerminalRunId !== null;
}

/** One event with its optional envelope, after the session and awaiting checks. */
function applyOne(state: AppState, event: RunEvent, envelope: EventEnvelope | null | undefined, now: number): AppState {
  if (!event || typeof event.type !== 'string') return state;
  const valid = isValidEnvelope(envelope) ? envelope : null;
  if (valid && isDuplicateEnvelope(state.receivedEventIds, state.lastAcceptedSequenceByRun, valid)) return state;
  if (isStaleRunEvent(state, event)) return state;
  const applied = applyRunEvent(state, event, now);
  return valid ? acceptEnvelope(applied, valid, applied !== state) : applied;
}

export function reduceEvent(state: AppState, sessionId: string, event: RunEvent, envelope: EventEnvelope | null | undefined, now: number): AppState {
  if (sessionId !== state.activeSessionId || state.awaitingTranscript) return state;
  return applyOne(state, event, envelope, now);
}

export function reduceEventBatch(
  state: AppState,
  sessionId: string,
  events: RunEvent[],
  envelopes: (EventEnvelope | null | undefined)[] | undefined,
  now: number,
): AppState {
  if (sessionId !== state.activeSessionId || state.awaitingTranscript || !Array.isArray(events)) return state;
  let next = state;
  for (let i = 0; i < events.length; i++) next = applyOne(next, events[i]!, envelopes?.[i], now);
  return next;
}

function isPausingOrAborting(state: AppState): boolean {
  return state.runPhase === 'pausing' || state.runPhase === 'aborting';
}

function asModel(value: unknown): ModelRef | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const m = value as Record<string, unknown>;
  if (typeof m.providerId !== 'string' || typeof m.modelId !== 'string') return undefined;
  return value as ModelRef;
}

function asFailure(value: unknown): RunFailure | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const f = value as Record<string, unknown>;
  return typeof f.code === 'string' && typeof f.message === 'string' ? (value as RunFailure) : undefined;
}

function pendingModelFor(state: AppState): ModelRef | undefined {
  return state.pendingTurnModel && selectActiveAgentId(state) === BUILT_IN_AGENT_ID ? state.pendingTurnModel : undefined;
}

function applyRunEvent(state: AppState, event: RunEvent, now: number): AppState {
  switch (event.type) {
    case 'message/start':
      return messageStart(state, event, now);
    case 'message/text_delta':
      return textDelta(state, event, now);
    case 'message/text_snapshot':
      return textSnapshot(state, event);
    case 'message/thinking_delta':
      return thinkingDelta(state, event, now);
    case 'message/tool_args_progress':
      return toolArgsProgress(state, event);
    case 'message/end':
      return messageEnd(state, event, now);
    case 'session/aborted':
      return sessionAborted(state, event, now);
    case 'tool/start':
      return toolStart(state, event);
    case 'tool/update':
      return toolUpdate(state, event);
    case 'tool/end':
      return toolEnd(state, event);
    case 'permission/request': {
      const source = (event.request && typeof event.request === 'object' ? event.request : event) as Record<string, unknown>;
      const prompt = normalizePermissionPrompt({ ...source, sessionId: state.activeSessionId });
      return prompt ? showPermission(state, prompt) : state;
    }
    case 'permission/resolved': {
      const requestId = nonEmpty(event.requestId);
      return requestId ? clearPermission(state, requestId) : state;
    }
    case 'compaction/start':
      return compactionStart(state, event, now);
    case 'compaction/end':
      return compactionEnd(state, event, now);
    case 'usage/update': {
      const usage = event.usage && typeof event.usage === 'object' ? event.usage : null;
      return usage ? patch(state, { contextUsage: usage as AppState['contextUsage'] }) : state;
    }
    case 'model/retry':
      if (isPausingOrAborting(state) || event.phase === 'finished') return state;
      return patch(state, { activeRunPhase: 'connecting-model', runPhase: 'streaming', streaming: true });
    case 'error':
      return errorEvent(state, event, now);
    default:
      return state;
  }
}

function messageStart(state: AppState, event: RunEvent, now: number): AppState {
  const id = nonEmpty(event.messageId);
  if (!id || event.role !== 'assistant') return state;
  const eventRunId = nonEmpty(event.runId);
  const runId = eventRunId ?? state.activeRunId ?? undefined;
  const model = asModel(event.model) ?? pendingModelFor(state);
  const existing = findMessageIndex(state.messages, id);
  if (existing >= 0) {
    const message = state.messages[existing]!;
    if (message.model || !model) return state;
    return updateState(state, { messages: replaceAt(state.messages, existing, { ...message, model }) });
  }
  const kept: ChatMessage[] = [];
  for (const message of state.messages) {
    let m = message;
    if (m.role === 'assistant' && m.status === 'streaming' && m.runId === runId) m = closeMessage(m, now);
    if (isEmptyFinishedAssistant(m)) continue;
    kept.push(m);
  }
  const fields: Partial<ChatMessage> = {};
  if (runId) fields.runId = runId;
  if (model) fields.model = model;
  kept.push(newAssistantMessage(id, now, fields));
  const next: Partial<AppState> = { messages: kept, runTerminal: { kind: 'none' } };
  if (!isPausingOrAborting(state)) {
    next.runPhase = 'streaming';
    next.streaming = true;
    if (eventRunId) {
      next.activeRunId = eventRunId;
      next.activeRunPhase = 'streaming';
      if (state.activeRunId !== eventRunId) next.activeRunStartedAt = state.activeRunStartedAt ?? now;
    }
  }
  return updateState(state, { ...next });
}

function textDelta(state: AppState, event: RunEvent, now: number): AppState {
  const id = nonEmpty(event.messageId);
  const index = id ? findMessageIndex(state.messages, id) : -1;
  if (index < 0) return state;
  const message = state.messages[index]!;
  const delta = str(event.delta) ?? '';
  let next = message;
  if (delta !== '') {
    const current = { text: message.text, bytes: message.textRetainedBytes ?? utf8ByteLength(message.text), truncated: message.textTruncated === true };
    const appended = appendLimited(current, delta, TEXT_LIMIT_BYTES, TEXT_MARKER);
    if (appended !== current) {
      next = { ...message, text: appended.text, textRetainedBytes: appended.bytes };
      if (appended.truncated) {
        next.textTruncated = true;
        next.uiTruncated = true;
      }
    }
    if (message.thinkingStartedAt !== undefined && message.thinkingEndedAt === undefined) {
      next = next === message ? { ...message } : next;
      next.thinkingEndedAt = now;
    }
  }
  const eventRunId = nonEmpty(event.runId);
  if (state.activeRunId === null && eventRunId && eventRunId === state.lastTerminalRunId && next.status === 'streaming') {
    next = { ...next, status: 'done' };
  }
  if (next === message) return state;
  return updateState(state, { messages: replaceAt(state.messages, index, next) });
}

function textSnapshot(state: AppState, event: RunEvent): AppState {
  const id = nonEmpty(event.messageId);
  const index = id ? findMessageIndex(state.messages, id) : -1;
  const text = str(event.text);
  if (index < 0 || text === undefined) return state;
  const message = state.messages[index]!;
  const limited = limitText(text, TEXT_LIMIT_BYTES, TEXT_MARKER);
  if (limited.text === message.text) return state;
  const next: ChatMessage = { ...message, text: limited.text, textRetainedBytes: limited.bytes, textTruncated: limited.truncated };
  if (limited.truncated) next.uiTruncated = true;
  return updateState(state, { messages: replaceAt(state.messages, index, next) });
}

function thinkingDelta(state: AppState, event: RunEvent, now: number): AppState {
  const id = nonEmpty(event.messageId);
  const index = id ? findMessageIndex(state.messages, id) : -1;
  const delta = str(event.delta) ?? '';
  if (index < 0 || delta === '') return state;
  const message = state.messages[index]!;
  const current = {
    text: message.thinking,
    bytes: message.thinkingRetainedBytes ?? utf8ByteLength(message.thinking),
    truncated: message.thinkingTruncated === true,
  };
  const appended = appendLimited(current, delta, THINKING_LIMIT_BYTES, THINKING_MARKER);
  const next: ChatMessage = { ...message, thinking: appended.text, thinkingRetainedBytes: appended.bytes };
  if (appended.truncated) {
    next.thinkingTruncated = true;
    next.uiTruncated = true;
  }
  next.thinkingStartedAt ??= now;
  if (appended === current && message.thinkingStartedAt !== undefined) return state;
  return updateState(state, { messages: replaceAt(state.messages, index, next) });
}

function toolArgsProgress(state: AppState, event: RunEvent): AppState {
  const id = nonEmpty(event.messageId);
  const index = id ? findMessageIndex(state.messages, id) : -1;
  const count = event.argumentCharCount;
  if (index < 0 || typeof count !== 'number') return state;
  const message = state.messages[index]!;
  if (message.tools.length > 0) return state;
  const progress: ChatMessage['toolArgsProgress'] = { argumentCharCount: count };
  const toolName = nonEmpty(event.toolName);
  if (toolName) progress.toolName = toolName;
  const old = message.toolArgsProgress;
  if (old && old.argumentCharCount === count && old.toolName === progress.toolName) return state;
  return updateState(state, { messages: replaceAt(state.messages, index, { ...message, toolArgsProgress: progress }) });
}

function messageEnd(state: AppState, event: RunEvent, now: number): AppState {
  const id = nonEmpty(event.messageId);
  const index = id ? findMessageIndex(state.messages, id) : -1;
  if (index < 0) return state;
  const message = state.messages[index]!;
  let ended: ChatMessage = message.status === 'streaming' ? closeMessage(message, now) : message;
  const model = state.pendingTurnModel;
  if (!ended.model && model) ended = { ...ended, model };
  const messages = ended === message ? state.messages : replaceAt(state.messages, index, ended);
  const eventRunId = nonEmpty(event.runId);
  if (!state.activeRunId && eventRunId && eventRunId === state.lastTerminalRunId) {
    // A late end of a run that already ended: the run's terminal push has settled run state.
    return messages === state.messages ? state : updateState(state, { messages });
  }
  if (eventRunId || state.activeRunId) {
    return patch(state, {
      messages,
      activeRunPhase: anyRunningTool(messages) ? 'tool-running' : (state.activeRunPhase ?? 'streaming'),
      runPhase: state.runPhase === 'idle' ? 'streaming' : state.runPhase,
    });
  }
  const toolRunning = anyRunningTool(messages);
  return patch(state, {
    messages,
    ...IDLE_RUN_FIELDS,
    activeSkill: null,
    runTerminal: toolRunning ? state.runTerminal : { kind: 'complete', at: now },
    ...leaveWorkingAndAttention(state, state.activeSessionId),
  });
}

function sessionAborted(state: AppState, event: RunEvent, now: number): AppState {
  const messages = mapMessages(state.messages, (m) => closeMessage(m, now));
  return updateState(state, {
    messages,
    ...IDLE_RUN_FIELDS,
    lastTerminalRunId: nonEmpty(event.runId) ?? state.activeRunId ?? state.lastTerminalRunId,
    runTerminal: { kind: 'stopped', at: now },
    workingSessionIds: state.activeSessionId ? withoutId(state.workingSessionIds, state.activeSessionId) : state.workingSessionIds,
  });
}

function toolStart(state: AppState, event: RunEvent): AppState {
  const toolCallId = nonEmpty(event.toolCallId);
  if (!toolCallId) return state;
  const runId = nonEmpty(event.runId);
  const index = toolStartTarget(state.messages, nonEmpty(event.responseMessageId), runId, state.activeRunId);
  if (index < 0) return state;
  const message = state.messages[index]!;
  if (message.tools.length >= MAX_TOOLS_PER_MESSAGE) return state;
  if (message.tools.some((tool) => tool.toolCallId === toolCallId)) return state;
  const fields: Parameters<typeof newToolCall>[0] = {
    toolCallId,
    toolName: nonEmpty(event.toolName) ?? 'tool',
    responseMessageId: message.id,
  };
  const presentation = asPresentation(event.presentation);
  if (presentation) fields.presentation = presentation;
  if (runId) fields.runId = runId;
  const next: ChatMessage = { ...message, tools: [...message.tools, newToolCall(fields)] };
  delete next.toolArgsProgress;
  return updateState(state, { messages: replaceAt(state.messages, index, next) });
}

function toolUpdate(state: AppState, event: RunEvent): AppState {
  const toolCallId = nonEmpty(event.toolCallId);
  if (!toolCallId) return state;
  const found = findToolForRun(state.messages, toolCallId, nonEmpty(event.runId), state.activeRunId);
  if (!found) return state;
  const message = state.messages[found.messageIndex]!;
  const tool = message.tools[found.toolIndex]!;
  const presentation = asPresentation(event.presentation);
  const outputText = presentation?.output?.text;
  let next = typeof outputText === 'string' ? replaceToolOutput(tool, outputText) : appendToolOutput(tool, str(event.delta) ?? str(event.output) ?? '');
  const merged = mergePresentation(tool.presentation, presentation);
  if (merged !== tool.presentation) next = { ...next, presentation: merged as NonNullable<typeof merged> };
  if (next === tool) return state;
  const tools = replaceAt(message.tools, found.toolIndex, next);
  return updateState(state, { messages: replaceAt(state.messages, found.messageIndex, { ...message, tools }) });
}

function toolEnd(state: AppState, event: RunEvent): AppState {
  const toolCallId = nonEmpty(event.toolCallId);
  if (!toolCallId) return state;
  const found = findToolForRun(state.messages, toolCallId, nonEmpty(event.runId), state.activeRunId);
  if (!found) return state;
  const message = state.messages[found.messageIndex]!;
  const tool = message.tools[found.toolIndex]!;
  const presentation = asPresentation(event.presentation);
  const merged = mergePresentation(tool.presentation, presentation);
  let next: typeof tool = { ...tool, status: event.isError === true ? 'error' : 'done' };
  if (merged) next.presentation = merged;
  if (typeof presentation?.output?.text === 'string') next = replaceToolOutput(next, presentation.output.text);
  let attachments = message.attachments;
  if (Array.isArray(event.attachments)) {
    const known = new Set(attachments.map((a) => a.id));
    const added: Attachment[] = [];
    for (const raw of event.attachments as unknown[]) {
      const attachment = raw as Attachment;
      if (!attachment || typeof attachment.id !== 'string' || known.has(attachment.id)) continue;
      known.add(attachment.id);
      added.push(attachment);
    }
    if (added.length > 0) attachments = [...attachments, ...added];
  }
  const tools = replaceAt(message.tools, found.toolIndex, next);
  return updateState(state, { messages: replaceAt(state.messages, found.messageIndex, { ...message, tools, attachments }) });
}

function lastNonEmptyMessageId(messages: readonly ChatMessage[]): string | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (m.text !== '' || m.tools.length > 0 || m.attachments.length > 0) return m.id;
  }
  return null;
}

const LAST_COMPACTION_CLEARED = {
  lastCompactionMessage: null,
  lastCompactionSummary: null,
  lastCompactionTokensBefore: null,
  lastCompactionTokensAfter: null,
  lastCompactionDurationMs: null,
  lastCompactionFileOps: null,
} as const;

function compactionStart(state: AppState, event: RunEvent, now: number): AppState {
  return updateState(state, {
    compacting: true,
    compactionActivity: {
      operationId: nonEmpty(event.operationId) ?? `compaction:${state.activeSessionId ?? ''}:${now}`,
      phase: 'running',
      reason: nonEmpty(event.reason) ?? 'unknown',
      anchorMessageId: lastNonEmptyMessageId(state.messages),
      startedAt: now,
    },
    ...LAST_COMPACTION_CLEARED,
  });
}

const num = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

function compactionEnd(state: AppState, event: RunEvent, now: number): AppState {
  if (event.noOp === true) return patch(state, { compacting: false, compactionActivity: null });
  const ok = event.ok !== false;
  const phase = event.aborted === true ? 'cancelled' : ok ? 'succeeded' : 'failed';
  const message = nonEmpty(event.message) ?? (ok ? 'Context compacted' : 'Compaction finished with errors');
  const previous = state.compactionActivity;
  const activity: NonNullable<AppState['compactionActivity']> = {
    operationId: nonEmpty(event.operationId) ?? previous?.operationId ?? `compaction:${state.activeSessionId ?? ''}:${now}`,
    phase,
    reason: previous?.reason ?? nonEmpty(event.reason) ?? 'unknown',
    anchorMessageId: previous?.anchorMessageId ?? null,
    startedAt: previous?.startedAt ?? now,
    endedAt: now,
    message,
  };
  const runId = nonEmpty(event.runId);
  if (runId) activity.runId = runId;
  const summary = str(event.summary);
  if (summary !== undefined) activity.summary = summary;
  const tokensBefore = num(event.tokensBefore);
  const tokensAfter = num(event.tokensAfter);
  const durationMs = num(event.durationMs);
  if (tokensBefore !== undefined) activity.tokensBefore = tokensBefore;
  if (tokensAfter !== undefined) activity.tokensAfter = tokensAfter;
  if (durationMs !== undefined) activity.durationMs = durationMs;
  if (event.fileOps !== undefined) activity.fileOps = event.fileOps;
  if (typeof event.willRetry === 'boolean') activity.willRetry = event.willRetry;
  let contextUsage = state.contextUsage;
  if (tokensAfter !== undefined) {
    const limit = num(contextUsage?.contextWindow);
    contextUsage = { ...contextUsage, tokens: tokensAfter, source: 'zeph-contextUsage' };
    if (limit) contextUsage.ratio = tokensAfter / limit;
  }
  return updateState(state, {
    compacting: false,
    compactionActivity: activity,
    lastCompactionMessage: message,
    lastCompactionSummary: summary ?? null,
    lastCompactionTokensBefore: tokensBefore ?? null,
    lastCompactionTokensAfter: tokensAfter ?? null,
    lastCompactionDurationMs: durationMs ?? null,
    lastCompactionFileOps: event.fileOps ?? null,
    contextUsage,
  });
}

/** Stamps a run's error on its last assistant message, or appends an error message. */
export function stampRunError(
  messages: ChatMessage[],
  runId: string | null,
  text: string,
  failure: RunFailure | undefined,
  asError: boolean,
  now: number,
): ChatMessage[] {
  let next = mapMessages(messages, (m) =>
    runId !== null && m.runId !== runId ? m : mapTools(m, (tool) => (tool.status === 'running' ? { ...tool, status: 'error' } : tool)),
  );
  let target = -1;
  if (runId !== null) {
    for (let i = next.length - 1; i >= 0; i--) {
      if (next[i]!.role === 'assistant' && next[i]!.runId === runId) {
        target = i;
        break;
      }
    }
  }
  if (target < 0) {
    for (let i = next.length - 1; i >= 0; i--) {
      const m = next[i]!;
      if (m.role === 'assistant' && m.status === 'streaming' && (m.runId === undefined || m.runId === runId)) {
        target = i;
        break;
      }
    }
  }
  if (target >= 0) {
    const m = next[target]!;
    const stamped: ChatMessage = { ...m, error: text };
    if (failure) stamped.failure = failure;
    else delete stamped.failure;
    if (asError) stamped.status = 'error';
    next = replaceAt(next, target, stamped);
    return next;
  }
  const appended = newAssistantMessage(`tav-m-error-${runId ?? 'unknown'}`, now, { status: 'error', error: text });
  if (runId) appended.runId = runId;
  if (failure) appended.failure = failure;
  if (findMessageIndex(next, appended.id) >= 0) return next;
  return [...next, appended];
}

function errorEvent(state: AppState, event: RunEvent, now: number): AppState {
  const eventRunId = nonEmpty(event.runId);
  const runId = state.activeRunId ?? state.lastTerminalRunId;
  if (eventRunId && eventRunId !== runId) return state;
  if (isPausingOrAborting(state)) {
    return patch(state, {
      error: null,
      streaming: false,
      compacting: false,
      activeSkill: null,
      workingSessionIds: state.activeSessionId ? withoutId(state.workingSessionIds, state.activeSessionId) : state.workingSessionIds,
    });
  }
  const record = runId ? state.runRecordsById[runId] : undefined;
  if (record?.outcome === 'cancelled' || record?.outcome === 'paused') return state;
  const text = (str(event.message) ?? '').trim() || DEFAULT_RUN_ERROR;
  const messages = stampRunError(state.messages, runId, text, asFailure(event.failure), record?.outcome === 'failed', now);
  return messages === state.messages ? state : updateState(state, { messages });
}
