// Messages loaded from the host, normalised into the store's form.
import { TEXT_LIMIT_BYTES, TEXT_MARKER, THINKING_LIMIT_BYTES, THINKING_MARKER, limitText, storedToolOutput } from './retention';
import { asPresentation } from './tools';
import type { Attachment, ChatMessage, ModelRef, RunFailure, ToolCall } from './types';

const NOTHING_TO_COMPACT = ['already compacted', 'nothing to compact', 'session too small'];

/** Compaction that had nothing to do is not a failure worth showing. */
export function isNothingToCompact(text: string | undefined): boolean {
  if (!text) return false;
  const lower = text.toLowerCase();
  return NOTHING_TO_COMPACT.some((phrase) => lower.includes(phrase));
}

function normalizeTool(value: unknown, messageId: string): ToolCall | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.toolCallId !== 'string' || raw.toolCallId === '') return null;
  const presentation = asPresentation(raw.presentation);
  const source = typeof presentation?.output?.text === 'string' ? presentation.output.text : typeof raw.output === 'string' ? raw.output : '';
  const stored = storedToolOutput(source);
  const status = raw.status === 'error' ? 'error' : raw.status === 'running' ? 'running' : 'done';
  const tool: ToolCall = {
    toolCallId: raw.toolCallId,
    toolName: typeof raw.toolName === 'string' ? raw.toolName : 'tool',
    status,
    output: stored.text,
    outputRetainedBytes: stored.bytes,
    outputTruncated: stored.truncated,
    responseMessageId: typeof raw.responseMessageId === 'string' ? raw.responseMessageId : messageId,
  };
  if (presentation) tool.presentation = presentation;
  if (typeof raw.runId === 'string') tool.runId = raw.runId;
  return tool;
}

const OPTIONAL_COPIED = [
  'runId',
  'contextRefs',
  'agentMode',
  'instructionDelivery',
  'transcriptIndex',
  'turnSummary',
  'searchEvidence',
  'subagentActivity',
  'docCardSequence',
  'source',
  'voiceCallId',
  'replyWriter',
  'replyWriterPending',
  'thinkingStartedAt',
  'thinkingEndedAt',
] as const;

/**
 * A host message as a transcript entry. A loaded message is never "streaming": the load is a
 * picture of what the host stored, and live streams arrive as events.
 */
export function normalizeMessage(value: unknown, keepStreaming = false): ChatMessage | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.id !== 'string' || raw.id === '') return null;
  const role = raw.role === 'user' ? 'user' : raw.role === 'assistant' ? 'assistant' : null;
  if (!role) return null;
  const text = limitText(typeof raw.text === 'string' ? raw.text : '', TEXT_LIMIT_BYTES, TEXT_MARKER);
  const thinking = limitText(typeof raw.thinking === 'string' ? raw.thinking : '', THINKING_LIMIT_BYTES, THINKING_MARKER);
  let status: ChatMessage['status'] = raw.status === 'error' ? 'error' : raw.status === 'streaming' && keepStreaming ? 'streaming' : 'done';
  const tools = Array.isArray(raw.tools) ? raw.tools.map((t) => normalizeTool(t, raw.id as string)).filter((t): t is ToolCall => t !== null).slice(0, 128) : [];
  const attachments = Array.isArray(raw.attachments) ? (raw.attachments as Attachment[]).filter((a) => a && typeof a.id === 'string') : [];
  const message: ChatMessage = {
    id: raw.id,
    role,
    text: text.text,
    thinking: thinking.text,
    tools,
    attachments,
    status,
    createdAt: typeof raw.createdAt === 'string' ? raw.createdAt : new Date(0).toISOString(),
  };
  if (text.truncated || thinking.truncated) message.uiTruncated = true;
  if (text.truncated) {
    message.textTruncated = true;
    message.textRetainedBytes = text.bytes;
  }
  if (thinking.truncated) {
    message.thinkingTruncated = true;
    message.thinkingRetainedBytes = thinking.bytes;
  }
  for (const key of OPTIONAL_COPIED) if (raw[key] !== undefined) (message as unknown as Record<string, unknown>)[key] = raw[key];
  const model = raw.model as ModelRef | undefined;
  if (model && typeof model === 'object' && typeof model.providerId === 'string' && typeof model.modelId === 'string') message.model = model;
  const failure = raw.failure as RunFailure | undefined;
  const errorText = typeof raw.terminalMessage === 'string' ? raw.terminalMessage : typeof raw.error === 'string' ? raw.error : undefined;
  if (isNothingToCompact(errorText) || isNothingToCompact(failure?.message)) {
    status = 'done';
    message.status = status;
  } else {
    if (errorText) message.error = errorText;
    if (failure && typeof failure === 'object' && typeof failure.code === 'string') message.failure = failure;
  }
  return message;
}

export function normalizeMessages(values: unknown[]): ChatMessage[] {
  const seen = new Set<string>();
  const out: ChatMessage[] = [];
  for (const value of Array.isArray(values) ? values : []) {
    const message = normalizeMessage(value);
    if (!message || seen.has(message.id)) continue;
    seen.add(message.id);
    out.push(message);
  }
  return out;
}
