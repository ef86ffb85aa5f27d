// The message records this surface draws, written structurally so any store record with these
// fields fits (the store's ChatMessage and ToolCall carry more).

export type ToolStatus = 'running' | 'done' | 'error';

export interface ToolTruncation {
  shownLines?: { start: number; end: number };
  totalLines?: number;
  nextOffset?: number;
  reason?: 'byte-limit' | 'line-limit' | string;
  limitBytes?: number;
  limitLines?: number;
  firstLineExceedsLimit?: boolean;
}

export interface ToolPresentation {
  kind?: string;
  title?: string;
  actionVerb?: string;
  routedToolName?: string;
  displayName?: string;
  inputPreview?: string;
  summary?: string;
  command?: string;
  countTag?: string;
  targetPaths?: string[];
  changedPaths?: string[];
  documentTargets?: { path?: string; kind?: string }[];
  fileChange?: { path?: string; additions?: number; deletions?: number };
  diffStats?: { additions?: number; deletions?: number };
  output?: { text?: string; truncated?: boolean; redacted?: boolean; truncation?: ToolTruncation };
  error?: { category?: string; message?: string };
  exitCode?: number | null;
  durationMs?: number;
  queuedMs?: number;
  startedAt?: string | number;
  endedAt?: string | number;
  webSearch?: {
    attempts?: { sourceId?: string; ok?: boolean }[];
    native?: { adapterId?: string; fellBackToSources?: boolean };
  };
}

export interface ToolCallLike {
  toolCallId: string;
  toolName: string;
  status: ToolStatus;
  output?: string;
  outputTruncated?: boolean;
  presentation?: ToolPresentation;
}

export interface ChatMessageLike {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  thinking?: string;
  tools?: ToolCallLike[];
  status: 'streaming' | 'done' | 'error';
  error?: string;
  /** Media records and files the message carries (generated images and videos among them). */
  attachments?: readonly { id: string; [field: string]: unknown }[];
  searchEvidence?: { citations?: KnowledgeCitation[] };
  /** The subagent activity record of older transcripts, drawn as an activity card. */
  subagentActivity?: unknown;
}

export interface KnowledgeCitation {
  /** The number the reply cites as [n]. */
  index: number;
  path?: string;
  title?: string;
  page?: number;
  pageEnd?: number;
  line?: number;
  lineEnd?: number;
  text?: string;
}

export type ToolDensity = 'compact' | 'comfortable' | 'detailed';
