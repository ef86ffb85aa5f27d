// Walkthroughs, agent backends and subagent activity of the open session.
import { updateState } from './appState';
import type { AgentAction, SubagentRecordActionType } from './actions';
import type { AppState } from './appState';
import { closeMessage, newAssistantMessage, patch } from './messageOps';
import { normalizePermissionPrompt, PERMISSION_QUEUE_LIMIT } from './permissions';
import { TEXT_LIMIT_BYTES, TEXT_MARKER, THINKING_LIMIT_BYTES, THINKING_MARKER, appendLimited, limitText, utf8ByteLength } from './retention';
import { asPresentation, mergePresentation, newToolCall, replaceToolOutput } from './tools';
import type { ChatMessage, RunEvent, SubagentStream } from './types';

export const WALKTHROUGHS_LIMIT = 128;
export const EXTERNAL_AGENTS_LIMIT = 64;
export const SUBAGENT_STREAMS_LIMIT = 64;
const SEGMENT_TEXT_BYTES = 65_536;
const SEGMENT_THINKING_BYTES = 32_768;
const SEGMENTS_KEPT = 30;
const STREAM_EVENT_IDS_KEPT = 512;

/** Bounds of the subagent maps, with the field that keys their entries. */
const SUBAGENT_MAPS: Record<SubagentRecordActionType, { field: keyof AppState; limit: number; key: (r: Record<string, unknown>) => string | null }> = {
  'subagent/updated': { field: 'subagentChildren', limit: 64, key: (r) => str(r.childSessionId) ?? str(r.sessionId) },
  'subagent/invocation-updated': { field: 'subagentInvocations', limit: 128, key: (r) => str(r.invocationId) },
  'subagent/batch-updated': { field: 'subagentBatches', limit: 32, key: (r) => str(r.batchId) },
  'subagent/task-updated': { field: 'subagentTaskResults', limit: 128, key: (r) => (str(r.runId) && str(r.taskId) ? `${str(r.runId)}:${str(r.taskId)}` : null) },
  'subagent/result-updated': { field: 'subagentResults', limit: 128, key: (r) => str(r.resultId) ?? str(r.childSessionId) },
  'subagent/verification-updated': { field: 'subagentVerifications', limit: 64, key: (r) => str(r.verificationId) },
  'subagent/review-updated': { field: 'subagentReviews', limit: 64, key: (r) => str(r.reviewId) },
};

const FINISHED = new Set(['completed', 'failed', 'cancelled', 'interrupted', 'done', 'merged', 'expired', 'error']);

function str(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** Over its bound, a map drops finished entries first (oldest first), then the oldest others. */
function boundMap<T extends Record<string, unknown>>(map: Record<string, T>, limit: number): Record<string, T> {
  const keys = Object.keys(map);
  if (keys.length <= limit) return map;
  let excess = keys.length - limit;
  const drop = new Set<string>();
  for (const key of keys) {
    if (excess === 0) break;
    if (FINISHED.has(String(map[key]!.status))) {
      drop.add(key);
      excess--;
    }
  }
  for (const key of keys) {
    if (excess === 0) break;
    if (!drop.has(key)) {
      drop.add(key);
      excess--;
    }
  }
  const next: Record<string, T> = {};
  for (const key of keys) if (!drop.has(key)) next[key] = map[key]!;
  return next;
}

function upsertSubagentRecord(state: AppState, type: SubagentRecordActionType, record: Record<string, unknown>): AppState {
  const spec = SUBAGENT_MAPS[type];
  const key = record && typeof record === 'object' ? spec.key(record) : null;
  if (!key) return state;
  const map = state[spec.field] as Record<string, Record<string, unknown>>;
  const old = map[key];
  if (type === 'subagent/invocation-updated' && typeof old?.revision === 'number' && typeof record.revision === 'number' && record.revision < old.revision) return state;
  const next = { ...map };
  delete next[key];
  next[key] = { ...old, ...record };
  return updateState(state, { [spec.field]: boundMap(next, spec.limit) });
}

function emptyStream(childSessionId: string): SubagentStream {
  return { childSessionId, current: null, segments: [], permissions: [], streaming: false, receivedEventIds: [] };
}

function segmentOf(message: ChatMessage): SubagentStream['segments'][number] {
  return {
    messageId: message.id,
    text: limitText(message.text, SEGMENT_TEXT_BYTES, TEXT_MARKER).text,
    thinking: limitText(message.thinking, SEGMENT_THINKING_BYTES, THINKING_MARKER).text,
    tools: message.tools,
  };
}

function finishCurrent(stream: SubagentStream, now: number): SubagentStream {
  if (!stream.current) return stream;
  const segments = [...stream.segments, segmentOf(closeMessage(stream.current, now))].slice(-SEGMENTS_KEPT);
  return { ...stream, current: null, segments };
}

function streamEvent(stream: SubagentStream, event: RunEvent, now: number): SubagentStream {
  const current = stream.current;
  switch (event.type) {
    case 'message/start': {
      const id = str(event.messageId);
      if (!id || current?.id === id) return stream;
      return { ...finishCurrent(stream, now), current: newAssistantMessage(id, now), streaming: true };
    }
    case 'message/text_delta':
    case 'message/thinking_delta': {
      const delta = typeof event.delta === 'string' ? event.delta : '';
      if (!current || current.id !== event.messageId || delta === '') return stream;
      if (event.type === 'message/text_delta') {
        const next = appendLimited({ text: current.text, bytes: current.textRetainedBytes ?? utf8ByteLength(current.text), truncated: current.textTruncated === true }, delta, TEXT_LIMIT_BYTES, TEXT_MARKER);
        return { ...stream, current: { ...current, text: next.text, textRetainedBytes: next.bytes, textTruncated: next.truncated } };
      }
      const next = appendLimited({ text: current.thinking, bytes: current.thinkingRetainedBytes ?? utf8ByteLength(current.thinking), truncated: current.thinkingTruncated === true }, delta, THINKING_LIMIT_BYTES, THINKING_MARKER);
      return { ...stream, current: { ...current, thinking: next.text, thinkingRetainedBytes: next.bytes, thinkingTruncated: next.truncated } };
    }
    case 'tool/start': {
      const toolCallId = str(event.toolCallId);
      if (!current || !toolCallId || current.tools.length >= 128 || current.tools.some((t) => t.toolCallId === toolCallId)) return stream;
      const fields: Parameters<typeof newToolCall>[0] = { toolCallId, toolName: str(event.toolName) ?? 'tool', responseMessageId: current.id };
      const presentation = asPresentation(event.presentation);
      if (presentation) fields.presentation = presentation;
      return { ...stream, current: { ...current, tools: [...current.tools, newToolCall(fields)] } };
    }
    case 'tool/update':
    case 'tool/end': {
      if (!current) return stream;
      const i = current.tools.findIndex((t) => t.toolCallId === event.toolCallId);
      if (i < 0) return stream;
      const presentation = asPresentation(event.presentation);
      let tool = current.tools[i]!;
      const merged = mergePresentation(tool.presentation, presentation);
      if (merged) tool = { ...tool, presentation: merged };
      if (typeof presentation?.output?.text === 'string') tool = replaceToolOutput(tool, presentation.output.text);
      if (event.type === 'tool/end') tool = { ...tool, status: event.isError === true ? 'error' : 'done' };
      const tools = current.tools.slice();
      tools[i] = tool;
      return { ...stream, current: { ...current, tools } };
    }
    case 'message/end':
      return current && current.id === event.messageId ? finishCurrent(stream, now) : stream;
    case 'session/aborted':
    case 'session/ended':
      return { ...finishCurrent(stream, now), streaming: false, permissions: [] };
    case 'permission/request': {
      const source = (event.request && typeof event.request === 'object' ? event.request : event) as Record<string, unknown>;
      const prompt = normalizePermissionPrompt({ ...source, sessionId: stream.childSessionId });
      if (!prompt || stream.permissions.length >= PERMISSION_QUEUE_LIMIT || stream.permissions.some((p) => p.requestId === prompt.requestId)) return stream;
      return { ...stream, permissions: [...stream.permissions, prompt] };
    }
    case 'permission/resolved':
      return stream.permissions.some((p) => p.requestId === event.requestId)
        ? { ...stream, permissions: stream.permissions.filter((p) => p.requestId !== event.requestId) }
        : stream;
    default:
      return stream;
  }
}

export function reduceAgents(state: AppState, action: AgentAction, now: number): AppState {
  switch (action.type) {
    case 'walkthrough/hydrate': {
      if (state.awaitingTranscript || action.sessionId !== state.activeSessionId) return state;
      const map: AppState['walkthroughsByMessageId'] = {};
      for (const [id, w] of Object.entries(action.walkthroughs ?? {})) map[id] = w;
      return updateState(state, { walkthroughsByMessageId: boundMap(map, WALKTHROUGHS_LIMIT) });
    }
    case 'walkthrough/updated': {
      if (action.sessionId !== state.activeSessionId || !action.messageId) return state;
      const old = state.walkthroughsByMessageId[action.messageId];
      const w = action.walkthrough;
      if (old && old.status === 'generating' && w.status === 'generating' && old.generationId !== w.generationId) return state;
      const map = { ...state.walkthroughsByMessageId };
      delete map[action.messageId];
      map[action.messageId] = w;
      return updateState(state, { walkthroughsByMessageId: boundMap(map, WALKTHROUGHS_LIMIT) });
    }
    case 'walkthrough/remove': {
      if (!state.walkthroughsByMessageId[action.messageId]) return state;
      const map = { ...state.walkthroughsByMessageId };
      delete map[action.messageId];
      return updateState(state, { walkthroughsByMessageId: map });
    }
    case 'session/backend-hydrated':
    case 'session/backend-updated': {
      let next = state;
      if (action.capabilities) next = updateState(next, { backendCapabilitiesBySession: boundMap({ ...next.backendCapabilitiesBySession, [action.sessionId]: action.capabilities }, 64) });
      if (action.options) next = updateState(next, { backendOptionsBySession: boundMap({ ...next.backendOptionsBySession, [action.sessionId]: action.options }, 64) });
      if (action.type === 'session/backend-updated' && action.backend) {
        const entry = next.sessionEntitiesById[action.sessionId];
        if (entry) next = updateState(next, { sessionEntitiesById: { ...next.sessionEntitiesById, [action.sessionId]: { ...entry, backend: action.backend } } });
      }
      return next;
    }
    case 'agents/status-updated': {
      const agent = action.agent;
      if (!agent || typeof agent.agentId !== 'string') return state;
      const i = state.externalAgents.findIndex((a) => a.agentId === agent.agentId);
      const agents = i >= 0 ? state.externalAgents.map((a, j) => (j === i ? { ...a, ...agent } : a)) : [...state.externalAgents, agent];
      return updateState(state, { externalAgents: agents.slice(-EXTERNAL_AGENTS_LIMIT) });
    }
    case 'agents/set-all':
      return updateState(state, { externalAgents: (action.agents ?? []).filter((a) => a && typeof a.agentId === 'string').slice(0, EXTERNAL_AGENTS_LIMIT) });
    case 'draft/set-agent':
      return patch(state, { draftAgentId: action.agentId });
    case 'subagent/stream': {
      if (action.sessionId !== state.activeSessionId || !action.childSessionId || !action.event) return state;
      const old = state.subagentStreams[action.childSessionId] ?? emptyStream(action.childSessionId);
      const eventId = action.envelope && typeof action.envelope.eventId === 'string' ? action.envelope.eventId : null;
      if (eventId && old.receivedEventIds.includes(eventId)) return state;
      let stream = streamEvent(old, action.event, now);
      if (eventId) stream = { ...stream, receivedEventIds: [...stream.receivedEventIds, eventId].slice(-STREAM_EVENT_IDS_KEPT) };
      if (stream === old) return state;
      const streams = { ...state.subagentStreams };
      delete streams[action.childSessionId];
      streams[action.childSessionId] = stream;
      const keys = Object.keys(streams);
      for (const stale of keys.slice(0, Math.max(0, keys.length - SUBAGENT_STREAMS_LIMIT))) delete streams[stale];
      return updateState(state, { subagentStreams: streams });
    }
    case 'subagent/clear-stream': {
      if (!state.subagentStreams[action.childSessionId]) return state;
      const streams = { ...state.subagentStreams };
      delete streams[action.childSessionId];
      return updateState(state, { subagentStreams: streams });
    }
    default:
      return upsertSubagentRecord(state, action.type, action.record);
  }
}
