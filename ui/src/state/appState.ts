// The shape of the page's store and its start values.
import { EMPTY_EVENT_LEDGER, type EventIdLedger } from './eventLedger';
import type {
  ActiveSessionMetadata,
  ChatMessage,
  CompactionActivity,
  ContextSummaryRecord,
  ContextTelemetryState,
  ContextUsage,
  ExtensionDialog,
  ForegroundAdmission,
  HistoryView,
  HostLogEntry,
  ModelRef,
  OutlineEntry,
  PermissionPrompt,
  PlanRecord,
  QueuedTurn,
  RunPhase,
  RunRecord,
  RunTerminal,
  ScopeListState,
  SessionScope,
  SessionSummary,
  SubagentStream,
  TranscriptWindow,
  WarmSessionCache,
} from './types';

export const BUILT_IN_AGENT_ID = 'zeph';

/** A host answer kept in the store: its data, or the failure text when the read failed. */
export interface HostReading {
  data: unknown;
  error: string | null;
}

export interface AppState {
  // scope and project
  activeScope: SessionScope;
  projectPath: string | null;
  projectTrusted: boolean;
  trustDialogOpen: boolean;

  // session lists
  sessions: SessionSummary[];
  generalSessions: SessionSummary[];
  projectSessionsByPath: Record<string, SessionSummary[]>;
  sessionListScopes: { general: ScopeListState; projects: Record<string, ScopeListState> };
  sessionEntitiesById: Record<string, SessionSummary>;
  sessionTombstonesById: Record<string, true>;
  sessionListMutationEpoch: number;

  // active session
  activeSessionId: string | null;
  activeSessionMetadata: ActiveSessionMetadata | null;
  activeSessionArchived: boolean;
  transcriptOwnerSessionId: string | null;
  awaitingTranscript: boolean;
  messages: ChatMessage[];
  transcriptWindow: TranscriptWindow | null;
  historyView: HistoryView | null;
  userMessageIndex: unknown;
  userMessageIndexEpoch: number;
  outline: OutlineEntry[];
  warmSessionCache: WarmSessionCache;
  queuedTurnsBySession: Record<string, QueuedTurn[]>;
  queuedTurnQueueRevisions: Record<string, number>;

  // run of the active session
  runPhase: RunPhase;
  foregroundAdmission: ForegroundAdmission;
  /** Why the foreground checks gave up (admission is then "unknown" until a check succeeds). */
  foregroundCheckFailure: string | null;
  activeRunId: string | null;
  activeRunPhase: string | null;
  activeRunPhaseDetail: string | null;
  activeRunStartedAt: number | null;
  activeRunPhaseUpdatedAt: number | null;
  lastTerminalRunId: string | null;
  streaming: boolean;
  runTerminal: RunTerminal;
  runRecordsById: Record<string, RunRecord>;
  pendingTurnModel: ModelRef | null;
  activeSkill: unknown;
  receivedEventIds: EventIdLedger;
  lastAcceptedSequenceByRun: Record<string, number>;

  // compaction and context
  compacting: boolean;
  compactionActivity: CompactionActivity | null;
  lastCompactionMessage: string | null;
  lastCompactionSummary: string | null;
  lastCompactionTokensBefore: number | null;
  lastCompactionTokensAfter: number | null;
  lastCompactionDurationMs: number | null;
  lastCompactionFileOps: unknown;
  contextUsage: ContextUsage | null;
  contextTelemetry: ContextTelemetryState;

  // host, permissions, errors
  hostReady: boolean;
  hostMock: boolean;
  permissionQueue: PermissionPrompt[];
  permissionPrompt: PermissionPrompt | null;
  error: string | null;

  // subagents, walkthroughs, agents, attention
  subagentStreams: Record<string, SubagentStream>;
  subagentChildren: Record<string, Record<string, unknown>>;
  subagentInvocations: Record<string, Record<string, unknown>>;
  subagentBatches: Record<string, Record<string, unknown>>;
  subagentTaskResults: Record<string, Record<string, unknown>>;
  subagentResults: Record<string, Record<string, unknown>>;
  subagentVerifications: Record<string, Record<string, unknown>>;
  subagentReviews: Record<string, Record<string, unknown>>;
  walkthroughsByMessageId: Record<string, Record<string, unknown>>;
  backendCapabilitiesBySession: Record<string, Record<string, unknown>>;
  backendOptionsBySession: Record<string, Record<string, unknown>>;
  externalAgents: Record<string, unknown>[];
  draftAgentId: string;
  workingSessionIds: string[];
  completedAttentionSessionIds: string[];
  failedAttentionSessionIds: string[];
  attentionPresence: 'active' | 'inactive';
  attentionVisibleSessionIds: string[];
  attentionConversationCovered: boolean;

  // what the push router keeps besides (each bounded)
  contextSummariesByRunId: Record<string, ContextSummaryRecord>;
  contextSummariesByUserMessageId: Record<string, ContextSummaryRecord>;
  plansBySession: Record<string, PlanRecord>;
  /** The agent mode the user chose per session (agent or goal), while the page runs. */
  agentModeBySession: Record<string, 'agent' | 'goal'>;
  jobLogs: Record<string, string>;
  knownJobIds: string[];
  /** The host's background jobs of the last job list, as it sent them. */
  jobs: Record<string, unknown>[];
  /** The host's configuration (settings snapshot) and configured models, re-read when it says they changed. */
  hostConfig: Record<string, unknown> | null;
  configuredModels: HostReading | null;
  activeTheme: unknown;
  hostTerminalOutput: { chunks: string[]; chars: number };
  extensionDialog: ExtensionDialog | null;
  extensionDeploymentNotices: string[];
  activePet: unknown;
  hostLog: HostLogEntry[];
}

/**
 * A shallow copy written out field by field. Spreading an object this wide takes V8's slow path
 * (tens of microseconds per copy, paid on every streamed delta); a literal of known shape copies
 * in about a microsecond. A new field fails to compile here until it is added.
 */
export function cloneAppState(state: AppState): AppState {
  return {
    activeScope: state.activeScope,
    projectPath: state.projectPath,
    projectTrusted: state.projectTrusted,
    trustDialogOpen: state.trustDialogOpen,
    sessions: state.sessions,
    generalSessions: state.generalSessions,
    projectSessionsByPath: state.projectSessionsByPath,
    sessionListScopes: state.sessionListScopes,
    sessionEntitiesById: state.sessionEntitiesById,
    sessionTombstonesById: state.sessionTombstonesById,
    sessionListMutationEpoch: state.sessionListMutationEpoch,
    activeSessionId: state.activeSessionId,
    activeSessionMetadata: state.activeSessionMetadata,
    activeSessionArchived: state.activeSessionArchived,
    transcriptOwnerSessionId: state.transcriptOwnerSessionId,
    awaitingTranscript: state.awaitingTranscript,
    messages: state.messages,
    transcriptWindow: state.transcriptWindow,
    historyView: state.historyView,
    userMessageIndex: state.userMessageIndex,
    userMessageIndexEpoch: state.userMessageIndexEpoch,
    outline: state.outline,
    warmSessionCache: state.warmSessionCache,
    queuedTurnsBySession: state.queuedTurnsBySession,
    queuedTurnQueueRevisions: state.queuedTurnQueueRevisions,
    runPhase: state.runPhase,
    foregroundAdmission: state.foregroundAdmission,
    foregroundCheckFailure: state.foregroundCheckFailure,
    activeRunId: state.activeRunId,
    activeRunPhase: state.activeRunPhase,
    activeRunPhaseDetail: state.activeRunPhaseDetail,
    activeRunStartedAt: state.activeRunStartedAt,
    activeRunPhaseUpdatedAt: state.activeRunPhaseUpdatedAt,
    lastTerminalRunId: state.lastTerminalRunId,
    streaming: state.streaming,
    runTerminal: state.runTerminal,
    runRecordsById: state.runRecordsById,
    pendingTurnModel: state.pendingTurnModel,
    activeSkill: state.activeSkill,
    receivedEventIds: state.receivedEventIds,
    lastAcceptedSequenceByRun: state.lastAcceptedSequenceByRun,
    compacting: state.compacting,
    compactionActivity: state.compactionActivity,
    lastCompactionMessage: state.lastCompactionMessage,
    lastCompactionSummary: state.lastCompactionSummary,
    lastCompactionTokensBefore: state.lastCompactionTokensBefore,
    lastCompactionTokensAfter: state.lastCompactionTokensAfter,
    lastCompactionDurationMs: state.lastCompactionDurationMs,
    lastCompactionFileOps: state.lastCompactionFileOps,
    contextUsage: state.contextUsage,
    contextTelemetry: state.contextTelemetry,
    hostReady: state.hostReady,
    hostMock: state.hostMock,
    permissionQueue: state.permissionQueue,
    permissionPrompt: state.permissionPrompt,
    error: state.error,
    subagentStreams: state.subagentStreams,
    subagentChildren: state.subagentChildren,
    subagentInvocations: state.subagentInvocations,
    subagentBatches: state.subagentBatches,
    subagentTaskResults: state.subagentTaskResults,
    subagentResults: state.subagentResults,
    subagentVerifications: state.subagentVerifications,
    subagentReviews: state.subagentReviews,
    walkthroughsByMessageId: state.walkthroughsByMessageId,
    backendCapabilitiesBySession: state.backendCapabilitiesBySession,
    backendOptionsBySession: state.backendOptionsBySession,
    externalAgents: state.externalAgents,
    draftAgentId: state.draftAgentId,
    workingSessionIds: state.workingSessionIds,
    completedAttentionSessionIds: state.completedAttentionSessionIds,
    failedAttentionSessionIds: state.failedAttentionSessionIds,
    attentionPresence: state.attentionPresence,
    attentionVisibleSessionIds: state.attentionVisibleSessionIds,
    attentionConversationCovered: state.attentionConversationCovered,
    contextSummariesByRunId: state.contextSummariesByRunId,
    contextSummariesByUserMessageId: state.contextSummariesByUserMessageId,
    plansBySession: state.plansBySession,
    agentModeBySession: state.agentModeBySession,
    jobLogs: state.jobLogs,
    knownJobIds: state.knownJobIds,
    jobs: state.jobs,
    hostConfig: state.hostConfig,
    configuredModels: state.configuredModels,
    activeTheme: state.activeTheme,
    hostTerminalOutput: state.hostTerminalOutput,
    extensionDialog: state.extensionDialog,
    extensionDeploymentNotices: state.extensionDeploymentNotices,
    activePet: state.activePet,
    hostLog: state.hostLog,
  };
}

/** A copy of `state` with `changes` applied. */
export function updateState(state: AppState, changes: Partial<AppState>): AppState {
  const next = cloneAppState(state);
  for (const key in changes) (next as unknown as Record<string, unknown>)[key] = (changes as Record<string, unknown>)[key];
  return next;
}

export function createContextTelemetry(): ContextTelemetryState {
  return {
    hostInstanceId: null,
    selectedSessionId: null,
    selectionEpoch: 0,
    capabilitySupported: false,
    disconnected: false,
    displayed: null,
    lastRequestUsage: null,
    cache: [],
  };
}

export function emptyScopeListState(): ScopeListState {
  return { totalCount: 0, truncated: false, mutationEpoch: 0, queryStatus: 'idle' };
}

/** What the open session's subagents show; cleared whenever the open session changes. */
export function emptySubagentViews(): Pick<
  AppState,
  'subagentStreams' | 'subagentChildren' | 'subagentInvocations' | 'subagentBatches' | 'subagentTaskResults' | 'subagentResults' | 'subagentVerifications' | 'subagentReviews'
> {
  return {
    subagentStreams: {},
    subagentChildren: {},
    subagentInvocations: {},
    subagentBatches: {},
    subagentTaskResults: {},
    subagentResults: {},
    subagentVerifications: {},
    subagentReviews: {},
  };
}

export function createInitialAppState(): AppState {
  return {
    activeScope: { kind: 'general' },
    projectPath: null,
    projectTrusted: false,
    trustDialogOpen: false,

    sessions: [],
    generalSessions: [],
    projectSessionsByPath: {},
    sessionListScopes: { general: emptyScopeListState(), projects: {} },
    sessionEntitiesById: {},
    sessionTombstonesById: {},
    sessionListMutationEpoch: 0,

    activeSessionId: null,
    activeSessionMetadata: null,
    activeSessionArchived: false,
    transcriptOwnerSessionId: null,
    awaitingTranscript: false,
    messages: [],
    transcriptWindow: null,
    historyView: null,
    userMessageIndex: null,
    userMessageIndexEpoch: 0,
    outline: [],
    warmSessionCache: { byId: {}, order: [] },
    queuedTurnsBySession: {},
    queuedTurnQueueRevisions: {},

    runPhase: 'idle',
    foregroundAdmission: 'unknown',
    foregroundCheckFailure: null,
    activeRunId: null,
    activeRunPhase: null,
    activeRunPhaseDetail: null,
    activeRunStartedAt: null,
    activeRunPhaseUpdatedAt: null,
    lastTerminalRunId: null,
    streaming: false,
    runTerminal: { kind: 'none' },
    runRecordsById: {},
    pendingTurnModel: null,
    activeSkill: null,
    receivedEventIds: EMPTY_EVENT_LEDGER,
    lastAcceptedSequenceByRun: {},

    compacting: false,
    compactionActivity: null,
    lastCompactionMessage: null,
    lastCompactionSummary: null,
    lastCompactionTokensBefore: null,
    lastCompactionTokensAfter: null,
    lastCompactionDurationMs: null,
    lastCompactionFileOps: null,
    contextUsage: null,
    contextTelemetry: createContextTelemetry(),

    hostReady: false,
    hostMock: true,
    permissionQueue: [],
    permissionPrompt: null,
    error: null,

    ...emptySubagentViews(),
    walkthroughsByMessageId: {},
    backendCapabilitiesBySession: {},
    backendOptionsBySession: {},
    externalAgents: [],
    draftAgentId: BUILT_IN_AGENT_ID,
    workingSessionIds: [],
    completedAttentionSessionIds: [],
    failedAttentionSessionIds: [],
    attentionPresence: 'active',
    attentionVisibleSessionIds: [],
    attentionConversationCovered: false,

    contextSummariesByRunId: {},
    contextSummariesByUserMessageId: {},
    plansBySession: {},
    agentModeBySession: {},
    jobLogs: {},
    knownJobIds: [],
    jobs: [],
    hostConfig: null,
    configuredModels: null,
    activeTheme: null,
    hostTerminalOutput: { chunks: [], chars: 0 },
    extensionDialog: null,
    extensionDeploymentNotices: [],
    activePet: null,
    hostLog: [],
  };
}
