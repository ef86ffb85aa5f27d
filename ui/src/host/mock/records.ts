// The records the mock host keeps in memory. Their JSON shapes are what the
// page receives in answers and pushes.

export type SessionScope = { kind: 'general' } | { kind: 'project'; projectPath: string };

export interface ToolPresentation {
  output?: { text: string; truncated?: boolean; redacted?: boolean; truncation?: Record<string, unknown> };
  summary?: string;
  inputPreview?: string;
  targetPaths?: string[];
  changedPaths?: string[];
  kind?: string;
  actionVerb?: string;
  startedAt?: string;
  endedAt?: string;
  error?: string;
  /** A presented plan: the plan file and the plan as presented. */
  plan?: Record<string, unknown>;
  /** A delegated task's control record: its phase and invocation. */
  subagentControl?: { phase: string; invocationId?: string };
}

export interface MockToolCall {
  toolCallId: string;
  toolName: string;
  status: 'running' | 'done' | 'error';
  output: string;
  runId?: string;
  responseMessageId?: string;
  presentation?: ToolPresentation;
}

export interface InstructionDelivery {
  kind: 'run-intervention' | 'queued-turn';
  instructionId: string;
  status: string;
  targetRunId?: string;
  revision: number;
}

export interface MockMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  thinking: string;
  thinkingStartedAt?: number;
  thinkingEndedAt?: number;
  tools: MockToolCall[];
  attachments: Record<string, unknown>[];
  status: 'streaming' | 'done' | 'error';
  createdAt: string;
  runId?: string;
  contextRefs?: unknown[];
  agentMode?: string;
  instructionDelivery?: InstructionDelivery;
  source?: string;
  error?: string;
  failure?: { code: string; message: string };
  /** The subagent activity record older transcripts carry. */
  subagentActivity?: Record<string, unknown>;
}

export interface SessionStorage {
  state: 'local' | 'offloaded' | 'missing-pack';
  packId?: string;
  packPath?: string;
  offloadedAt?: string;
  offloadedBytes?: number;
}

export interface SessionOrigin {
  kind: 'fork' | 'duplicate' | 'side-chat' | 'subagent';
  rootSessionId: string;
  sourceSessionId: string;
  sourceMessageId?: string;
}

export interface MockSession {
  id: string;
  name: string;
  nameSource?: 'user' | 'llm' | 'text';
  scope: SessionScope;
  projectPath: string | null;
  workingDirectory: string;
  /** The active path of the message tree, oldest first. */
  transcript: MockMessage[];
  /** The run events emitted for this session (newest kept). */
  events: Record<string, unknown>[];
  isPinned: boolean;
  pinnedAt?: string;
  isArchived: boolean;
  archivedAt?: string;
  origin?: SessionOrigin;
  storage: SessionStorage;
  knowledgeBaseIds: string[];
  disabledMcpServerIds: string[];
  model?: Record<string, unknown>;
  thinkingLevel?: string;
  agentId?: string;
  autoCompaction: boolean;
  createdAt: number;
  updatedAt: number;
  /** Message tree, built from the transcript the first time a branch is needed. */
  tree?: MessageTree;
}

export interface MessageTree {
  messagesById: Map<string, MockMessage>;
  parentById: Map<string, string | null>;
  /** Children in creation order, keyed by parent id ("" for roots). */
  childrenById: Map<string, string[]>;
  activeLeafMessageId: string | null;
}

export type RunStatus = 'queued' | 'running' | 'cancelling' | 'completed' | 'failed' | 'cancelled' | 'interrupted';

export interface MockRunRecord {
  runId: string;
  sessionId: string;
  kind: 'session-turn';
  status: RunStatus;
  phase?: string;
  phaseDetail?: string;
  phaseUpdatedAt?: string;
  startedAt: string;
  endedAt?: string;
  revision: number;
  error?: string;
  terminalCode?: string;
  resumeCheckpointId?: string;
  idleLoop?: { dismissed: boolean; [field: string]: unknown };
  source?: string;
  userMessageId?: string;
  /** The prompt's model and options, as the turn was asked to run. */
  model?: Record<string, unknown>;
  thinkingLevel?: string;
  permissionPreset?: string;
}

export interface QueuedTurn {
  queuedTurnId: string;
  sessionId: string;
  userMessageId: string;
  input: Record<string, unknown>;
  status: 'pending' | 'starting' | 'started' | 'cancelled' | 'failed';
  revision: number;
  sequence: number;
  submittedAt: string;
  startedRunId?: string;
  replaceRunId?: string;
  terminalReason?: string;
}

export interface SessionQueue {
  revision: number;
  nextSequence: number;
  turns: QueuedTurn[];
}

export interface RunIntervention {
  interventionId: string;
  sessionId: string;
  runId: string;
  userMessageId: string;
  input: { text: string; attachments?: unknown[]; contextRefs?: unknown[] };
  status: 'pending' | 'applied' | 'expired' | 'cancelled';
  revision: number;
  submittedAt: string;
  adoptedQueuedTurnId?: string;
  terminalReason?: string;
}

export interface PauseCheckpoint {
  checkpointId: string;
  runId: string;
  createdAt: string;
}

export interface ContextSnapshot {
  sessionId: string;
  revision: number;
  phase: 'empty' | 'estimated' | 'measured' | 'invalidated';
  tokensUsed: number;
  contextWindow: number;
  ratio: number;
  messageCount: number;
  updatedAt: string;
}
