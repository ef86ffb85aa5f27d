// Records the page's store keeps about projects, sessions, runs, messages and permissions.

export type SessionScope = { kind: 'general' } | { kind: 'project'; projectPath: string };

export interface ModelRef {
  protocol?: string;
  providerId: string;
  modelId: string;
  source?: string;
}

export interface ToolOutputPresentation {
  text?: string;
  truncated?: boolean;
  redacted?: boolean;
  truncation?: unknown;
}

/** The host's display record of a tool call. */
export interface ToolPresentation {
  output?: ToolOutputPresentation;
  summary?: string;
  inputPreview?: string;
  targetPaths?: string[];
  changedPaths?: string[];
  error?: string;
  [field: string]: unknown;
}

export type ToolStatus = 'running' | 'done' | 'error';

export interface ToolCall {
  toolCallId: string;
  toolName: string;
  status: ToolStatus;
  output: string;
  outputRetainedBytes: number;
  outputTruncated: boolean;
  presentation?: ToolPresentation;
  runId?: string;
  responseMessageId?: string;
}

export interface Attachment {
  id: string;
  [field: string]: unknown;
}

export interface RunFailure {
  code: string;
  message: string;
  [field: string]: unknown;
}

export interface InstructionDelivery {
  kind: 'run-intervention' | 'queued-turn';
  instructionId: string;
  status: string;
  targetRunId?: string;
  revision: number;
}

export type MessageStatus = 'streaming' | 'done' | 'error';

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  thinking: string;
  tools: ToolCall[];
  attachments: Attachment[];
  status: MessageStatus;
  createdAt: string;
  runId?: string;
  model?: ModelRef;
  error?: string;
  failure?: RunFailure;
  thinkingStartedAt?: number;
  thinkingEndedAt?: number;
  textRetainedBytes?: number;
  textTruncated?: boolean;
  thinkingRetainedBytes?: number;
  thinkingTruncated?: boolean;
  uiTruncated?: boolean;
  toolArgsProgress?: { argumentCharCount: number; toolName?: string };
  contextRefs?: unknown[];
  agentMode?: string;
  instructionDelivery?: InstructionDelivery;
  transcriptIndex?: number;
  turnSummary?: unknown;
  searchEvidence?: { citations: unknown[]; [field: string]: unknown };
  subagentActivity?: unknown;
  docCardSequence?: unknown;
  source?: string;
  voiceCallId?: string;
  replyWriter?: { model: string; language: string };
  replyWriterPending?: boolean;
}

export type RunTerminal =
  | { kind: 'none' }
  | { kind: 'complete'; at: number }
  | { kind: 'stopped'; at: number }
  | { kind: 'failed'; at: number; message: string }
  | { kind: 'paused'; at: number; checkpointId?: string };

export type RunOutcome = 'completed' | 'paused' | 'cancelled' | 'failed';

export interface PhaseHistoryEntry {
  phase: string;
  at: number;
  detail?: string;
}

/** The page's copy of one run. */
export interface RunRecord {
  runId: string;
  revision?: number;
  status: string;
  phase: string | null;
  phaseDetail: string | null;
  phaseHistory: PhaseHistoryEntry[];
  startedAt: number | null;
  endedAt: number | null;
  outcome?: RunOutcome;
  terminalMessage?: string;
  agentStopReason?: string;
  idleLoop?: { dismissed?: boolean; [field: string]: unknown };
  kind?: string;
  sessionId?: string;
}

/** The run record as the host pushes it. */
export interface HostRun {
  runId: string;
  sessionId: string;
  kind?: string;
  status: string;
  phase?: string;
  phaseDetail?: string;
  phaseUpdatedAt?: string;
  startedAt?: string;
  endedAt?: string;
  revision?: number;
  error?: string;
  failure?: RunFailure;
  terminalCode?: string;
  resumeCheckpointId?: string;
  agentStopReason?: string;
  idleLoop?: { dismissed?: boolean; [field: string]: unknown };
}

export type RunPhase = 'idle' | 'streaming' | 'pausing' | 'aborting';
export type ForegroundAdmission = 'unknown' | 'reconciling' | 'ready';

export interface EventEnvelope {
  eventId: string;
  sequence: number;
  runId?: string;
}

/** A run event as the host sends it inside an "event" push. */
export interface RunEvent {
  type: string;
  runId?: string;
  messageId?: string;
  [field: string]: unknown;
}

export interface BackendOption {
  optionId: string;
  kind: 'allow_once' | 'allow_always' | 'reject_once' | 'reject_always';
}

export interface PermissionContext {
  kind: 'command' | 'file-write' | 'git' | 'network' | 'mcp' | 'unknown';
  summary: string;
  reason?: string;
  cwd?: string;
  command?: string;
  host?: string;
  serverId?: string;
  branch?: string;
  remote?: string;
  destructive?: boolean;
  secretRelated?: boolean;
  outsideWorkspace?: boolean;
  paths?: string[];
  backendOptions?: BackendOption[];
}

export interface PermissionPrompt {
  requestId: string;
  sessionId: string;
  runId?: string;
  action: string;
  detail: string;
  defaultDecision: 'allow' | 'deny' | 'ask';
  context?: PermissionContext;
}

export interface PromptInput {
  text: string;
  clientMessageId?: string;
  agentMode?: string;
  attachments?: Attachment[];
  contextRefs?: unknown[];
  model?: ModelRef;
  [field: string]: unknown;
}

export interface QueuedTurn {
  queuedTurnId: string;
  sessionId: string;
  userMessageId: string;
  input: PromptInput;
  status: string;
  revision: number;
  sequence: number;
  submittedAt: string;
  startedRunId?: string;
  replaceRunId?: string;
}

export interface RunIntervention {
  interventionId: string;
  sessionId: string;
  runId: string;
  userMessageId: string;
  input: { text: string; attachments?: Attachment[]; contextRefs?: unknown[] };
  status: string;
  revision: number;
  submittedAt: string;
}

export interface SessionStorage {
  state: string;
  packId?: string;
  packPath?: string;
  [field: string]: unknown;
}

export interface SessionOrigin {
  kind: string;
  rootSessionId?: string;
  sourceSessionId?: string;
}

/** One session list entry. */
export interface SessionSummary {
  id: string;
  name: string;
  lastPreview?: string;
  messageCount?: number;
  updatedAt?: string;
  isPinned?: boolean;
  pinnedAt?: string;
  isArchived?: boolean;
  archivedAt?: string;
  scope?: SessionScope;
  model?: ModelRef;
  thinkingLevel?: string;
  storage?: SessionStorage;
  backend?: { agentId: string; activity?: unknown; isWorktree?: boolean };
  origin?: SessionOrigin;
}

export interface ActiveSessionMetadata {
  id: string;
  name: string;
  scope?: SessionScope;
  origin?: SessionOrigin;
  parentSessionId?: string;
}

export interface ScopeListState {
  totalCount: number;
  truncated: boolean;
  mutationEpoch: number;
  queryStatus: 'idle' | 'ready' | 'error';
  queryError?: string;
}

export interface TranscriptWindow {
  revision: string;
  totalCount: number;
  olderCursor?: string;
  retainedBytes: number;
  cacheLimitReached: boolean;
  /** Where the first held message sits in the whole transcript, while that is known. */
  startIndex?: number;
  /** The hosts' summaries of the turns the held pages touch, newest page last. */
  turnSummaries?: unknown[];
}

export interface HistoryWindow {
  startIndex: number;
  endIndex: number;
  totalCount: number;
  anchorOffset?: number;
  messageBytes?: number;
  turnSummaries?: unknown[];
}

export interface HistoryView {
  anchorMessageId: string;
  messages: ChatMessage[];
  window: HistoryWindow;
  runRecordsById: Record<string, RunRecord>;
}

export interface OutlineEntry {
  messageId: string;
  role?: string;
  preview: string;
  [field: string]: unknown;
}

export interface WarmSessionEntry {
  sessionId: string;
  messages: ChatMessage[];
  transcriptWindow: TranscriptWindow | null;
  outline: OutlineEntry[];
  runRecordsById: Record<string, RunRecord>;
  walkthroughsByMessageId: Record<string, Record<string, unknown>>;
  contextUsage: ContextUsage | null;
  touchedAt: number;
}

export interface WarmSessionCache {
  byId: Record<string, WarmSessionEntry>;
  order: string[];
}

export interface ContextUsage {
  tokens?: number;
  contextWindow?: number;
  ratio?: number;
  source?: string;
  [field: string]: unknown;
}

export interface CompactionActivity {
  operationId: string;
  phase: 'running' | 'succeeded' | 'failed' | 'cancelled';
  reason: string;
  anchorMessageId: string | null;
  startedAt: number;
  endedAt?: number;
  runId?: string;
  message?: string;
  summary?: string;
  tokensBefore?: number;
  tokensAfter?: number;
  durationMs?: number;
  fileOps?: unknown;
  willRetry?: boolean;
}

export interface ContextSnapshot {
  sessionId: string;
  revision: number;
  phase?: string;
  [field: string]: unknown;
}

export interface ContextTelemetryState {
  hostInstanceId: string | null;
  selectedSessionId: string | null;
  selectionEpoch: number;
  capabilitySupported: boolean;
  disconnected: boolean;
  displayed: ContextSnapshot | null;
  lastRequestUsage: unknown;
  /** The 2 most recently left sessions, newest first. */
  cache: { sessionId: string; snapshot: ContextSnapshot | null; lastRequestUsage: unknown }[];
}

export type PlanStatus = 'draft' | 'approved' | 'executing' | 'done' | 'abandoned';
export type PlanStepStatus = 'pending' | 'active' | 'done' | 'skipped';
export type PlanExecutionStatus = 'idle' | 'queued' | 'running' | 'completed' | 'failed' | 'aborted';
export type PlanExecutionMode = 'inline' | 'subagent-driven';

export interface PlanStep {
  id: string;
  title: string;
  status: PlanStepStatus;
  detail?: string;
  profileId?: string;
  parallelGroup?: string;
  dependsOn?: string[];
}

export interface PlanExecution {
  sessionId: string;
  planId: string;
  status: PlanExecutionStatus;
  mode?: PlanExecutionMode;
  currentStepId?: string;
  runId?: string;
  error?: string;
  startedAt?: string;
  endedAt?: string;
}

/** A session's plan as the host keeps it, validated on receipt (see state/plans.ts). */
export interface PlanRecord {
  id: string;
  sessionId: string;
  projectPath: string;
  title: string;
  goal: string;
  status: PlanStatus;
  steps: PlanStep[];
  revision: number;
  createdAt: string;
  updatedAt: string;
  source: 'user' | 'assistant' | 'skill';
  skillId?: string;
  complexity?: 'short' | 'long';
  independentSteps?: string[];
  execution?: PlanExecution;
}

export interface SubagentStreamSegment {
  messageId: string;
  text: string;
  thinking: string;
  tools: ToolCall[];
}

export interface SubagentStream {
  childSessionId: string;
  current: ChatMessage | null;
  segments: SubagentStreamSegment[];
  permissions: PermissionPrompt[];
  streaming: boolean;
  receivedEventIds: string[];
}

export interface HostLogEntry {
  id: number;
  level: 'error' | 'warn' | 'info';
  message: string;
  at: string;
}

export interface ContextSummaryRecord {
  runId?: string;
  userMessageId?: string;
  [field: string]: unknown;
}

export interface ExtensionDialog {
  requestId: string;
  sessionId?: string;
  kind: string;
  title: string;
  message: string;
  options: unknown[];
  placeholder?: string;
}
