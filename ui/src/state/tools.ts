// Where a tool event lands in the transcript and how the host's presentations merge.
import { storedToolOutput, appendLimited, TOOL_OUTPUT_LIMIT_BYTES, TOOL_OUTPUT_MARKER, redactSecrets } from './retention';
import type { ChatMessage, ToolCall, ToolPresentation } from './types';

function looksLikeJson(text: string): boolean {
  const trimmed = text.trim();
  return (trimmed.startsWith('{') && trimmed.endsWith('}')) || (trimmed.startsWith('[') && trimmed.endsWith(']'));
}

/** A newer presentation overrides field by field, but never forgets truncation or redaction. */
export function mergePresentation(old: ToolPresentation | undefined, next: ToolPresentation | undefined): ToolPresentation | undefined {
  if (!next) return old;
  if (!old) return next;
  const merged: ToolPresentation = { ...old, ...next };
  if (old.output || next.output) {
    const output = { ...old.output, ...next.output };
    if (next.output?.text === undefined && old.output?.text !== undefined) output.text = old.output.text;
    if (old.output?.truncated) output.truncated = true;
    if (old.output?.redacted) output.redacted = true;
    merged.output = output;
  }
  if (old.summary !== undefined && (next.summary === undefined || (looksLikeJson(next.summary) && !looksLikeJson(old.summary)))) {
    merged.summary = old.summary;
  }
  if (next.inputPreview === undefined && old.inputPreview !== undefined) merged.inputPreview = old.inputPreview;
  if (next.error !== undefined) delete merged.changedPaths;
  return merged;
}

const REDACTED_TEXT_FIELDS = ['summary', 'inputPreview', 'error'] as const;

/** The host's display record with credentials masked in every text it shows; flags redacted output. */
function redactPresentation(presentation: ToolPresentation): ToolPresentation {
  let next = presentation;
  const text = presentation.output?.text;
  if (typeof text === 'string') {
    const masked = redactSecrets(text);
    if (masked !== text) next = { ...next, output: { ...presentation.output, text: masked, redacted: true } };
  }
  for (const field of REDACTED_TEXT_FIELDS) {
    const value = next[field];
    if (typeof value !== 'string') continue;
    const masked = redactSecrets(value);
    if (masked !== value) next = { ...next, [field]: masked };
  }
  return next;
}

export function asPresentation(value: unknown): ToolPresentation | undefined {
  return value && typeof value === 'object' && !Array.isArray(value) ? redactPresentation(value as ToolPresentation) : undefined;
}

export function newToolCall(fields: {
  toolCallId: string;
  toolName: string;
  presentation?: ToolPresentation;
  runId?: string;
  responseMessageId: string;
}): ToolCall {
  const text = fields.presentation?.output?.text;
  const stored = storedToolOutput(typeof text === 'string' ? text : '');
  const tool: ToolCall = {
    toolCallId: fields.toolCallId,
    toolName: fields.toolName,
    status: 'running',
    output: stored.text,
    outputRetainedBytes: stored.bytes,
    outputTruncated: stored.truncated,
    responseMessageId: fields.responseMessageId,
  };
  if (fields.presentation) tool.presentation = fields.presentation;
  if (fields.runId) tool.runId = fields.runId;
  return tool;
}

/** Replaces the tool's output with a full text from the host, redacted and limited. */
export function replaceToolOutput(tool: ToolCall, text: string): ToolCall {
  const stored = storedToolOutput(text);
  if (stored.text === tool.output && stored.truncated === tool.outputTruncated) return tool;
  return { ...tool, output: stored.text, outputRetainedBytes: stored.bytes, outputTruncated: stored.truncated };
}

export function appendToolOutput(tool: ToolCall, delta: string): ToolCall {
  const next = appendLimited(
    { text: tool.output, bytes: tool.outputRetainedBytes, truncated: tool.outputTruncated },
    redactSecrets(delta),
    TOOL_OUTPUT_LIMIT_BYTES,
    TOOL_OUTPUT_MARKER,
  );
  if (next.text === tool.output) return tool;
  return { ...tool, output: next.text, outputRetainedBytes: next.bytes, outputTruncated: next.truncated };
}

/** The message a "tool/start" attaches to, or -1. */
export function toolStartTarget(
  messages: readonly ChatMessage[],
  responseMessageId: string | undefined,
  runId: string | undefined,
  activeRunId: string | null,
): number {
  if (responseMessageId) {
    for (let i = messages.length - 1; i >= 0; i--) {
      const m = messages[i]!;
      if (m.id === responseMessageId && m.role === 'assistant') return i;
    }
  }
  if (runId) {
    for (let i = messages.length - 1; i >= 0; i--) {
      const m = messages[i]!;
      if (m.role !== 'assistant') continue;
      if (m.runId === runId) return i;
      if (runId === activeRunId && m.runId === undefined && m.status === 'streaming') return i;
    }
  }
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i]!.role === 'assistant') return i;
  return -1;
}

/** Position of a tool for "tool/update" and "tool/end" within the event's run, or null. */
export function findToolForRun(
  messages: readonly ChatMessage[],
  toolCallId: string,
  runId: string | undefined,
  activeRunId: string | null,
): { messageIndex: number; toolIndex: number } | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (runId) {
      if (m.runId !== undefined && m.runId !== runId) continue;
      if (m.runId === undefined && !(m.status === 'streaming' && runId === activeRunId)) continue;
    }
    for (let t = m.tools.length - 1; t >= 0; t--) {
      const tool = m.tools[t]!;
      if (tool.toolCallId !== toolCallId) continue;
      if (runId && tool.runId !== undefined && tool.runId !== runId) continue;
      return { messageIndex: i, toolIndex: t };
    }
  }
  return null;
}
