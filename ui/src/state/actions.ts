// Every action the store understands. `at` (milliseconds) stamps time-dependent changes; when it
// is absent the reducer reads the clock, so tests pass it to stay deterministic.
import type {
  ChatMessage,
  ContextSnapshot,
  ContextSummaryRecord,
  ContextUsage,
  EventEnvelope,
  ExtensionDialog,
  ForegroundAdmission,
  HistoryWindow,
  HostRun,
  OutlineEntry,
  PermissionPrompt,
  PlanRecord,
  QueuedTurn,
  RunEvent,
  RunIntervention,
  SessionScope,
  SessionSummary,
} from './types';

interface Stamped {
  at?: number;
}

/** The host's transcript page record as "session/resume" and "session/transcript-page" return it. */
export interface TranscriptPageInfo {
  revision: string;
  totalCount: number;
  startIndex?: number;
  endIndex?: number;
  messageBytes?: number;
  turnSummaries?: unknown[];
  olderCursor?: string;
  truncatedMessageIds?: string[];
}

export type RunAction =
  | ({ type: 'event'; sessionId: string; event: RunEvent; envelope?: EventEnvelope | null } & Stamped)
  | ({ type: 'event/batch'; sessionId: string; events: RunEvent[]; envelopes?: (EventEnvelope | null | undefined)[] } & Stamped)
  | ({ type: 'run/updated'; run: HostRun } & Stamped)
  | ({ type: 'run/terminal'; run: HostRun } & Stamped)
  | ({ type: 'run/accepted'; sessionId: string; runId: string; acceptedAt?: number } & Stamped)
  | { type: 'run/stale-clear'; sessionId?: string }
  | { type: 'run/terminal-dismiss' }
  | { type: 'run/pausing' }
  | { type: 'run/pause-failed' }
  | { type: 'run/aborting' }
  | { type: 'run/abort-failed' }
  | { type: 'run/idle-loop-dismissed'; runId: string; dismissed: boolean }
  | ({ type: 'user/send'; sessionId: string | null; message: ChatMessage; skill?: unknown; pendingTurnModel?: ChatMessage['model'] | null } & Stamped)
  | { type: 'user/queue'; sessionId: string; message: ChatMessage }
  | { type: 'user/steer'; sessionId: string; message: ChatMessage }
  | { type: 'user/send-rollback'; sessionId: string | null; messageId: string; runStarted: boolean }
  | { type: 'run/intervention-updated'; sessionId: string; intervention: RunIntervention }
  | { type: 'foreground/admission'; admission: ForegroundAdmission; failure?: string }
  | { type: 'session/queued-turns-hydrate'; sessionId: string; queueRevision: number; queuedTurns: QueuedTurn[] }
  | { type: 'session/queued-turn-updated'; sessionId: string; queuedTurn: QueuedTurn; queueRevision?: number }
  | { type: 'permission/show'; prompt: PermissionPrompt }
  | { type: 'permission/clear'; requestId: string }
  | { type: 'permission/reconcile'; pending: PermissionPrompt[] }
  | ({ type: 'transcript/append'; sessionId: string; message: Partial<ChatMessage> & { id: string } } & Stamped)
  | { type: 'reply-writer/updated'; sessionId: string; messageId: string; status: string; model?: string; language?: string }
  | { type: 'compaction/dismiss' };

export type HostAction =
  | { type: 'host/status'; ready: boolean; mock: boolean }
  | { type: 'error'; error: string }
  | { type: 'error/clear' }
  | { type: 'host/log'; level: 'error' | 'warn' | 'info'; message: string; at: string }
  | { type: 'context-telemetry/capability'; supported: boolean }
  | { type: 'context-telemetry/disconnect' }
  | { type: 'context-telemetry/reconnect' }
  | { type: 'context-telemetry/host-instance'; hostInstanceId: string | null }
  | { type: 'context-telemetry/select'; sessionId: string | null; hostInstanceId?: string | null }
  | { type: 'context-telemetry/snapshot'; snapshot: ContextSnapshot; source: string; hostInstanceId?: string | null }
  | { type: 'context-telemetry/last-request'; sessionId: string; usage: unknown }
  | { type: 'context-telemetry/invalidate'; sessionId: string }
  | { type: 'context-summary/store'; summaries: ContextSummaryRecord[] }
  | { type: 'plan/updated'; sessionId: string; plan: PlanRecord | null }
  | { type: 'job/list'; jobIds: string[]; jobs?: Record<string, unknown>[] }
  | { type: 'host/config'; config: Record<string, unknown> | null }
  | { type: 'host/models-configured'; data: unknown; error?: string | null }
  | { type: 'theme/active'; theme: unknown }
  | { type: 'job/log'; jobId: string; text: string }
  | { type: 'pty/output'; text: string }
  | { type: 'pty/exit'; code?: number | null }
  | { type: 'extension/dialog-open'; dialog: ExtensionDialog }
  | { type: 'extension/dialog-close'; sessionId?: string; requestId?: string }
  | { type: 'extension/deployment-notice'; deploymentId: string; phase: string; error?: string }
  | { type: 'pet/state'; pet: unknown };

export type AgentAction =
  | { type: 'walkthrough/hydrate'; sessionId: string; walkthroughs: Record<string, Record<string, unknown>> }
  | { type: 'walkthrough/updated'; sessionId: string; messageId: string; walkthrough: Record<string, unknown> }
  | { type: 'walkthrough/remove'; messageId: string }
  | { type: 'session/backend-hydrated'; sessionId: string; capabilities?: Record<string, unknown>; options?: Record<string, unknown> }
  | { type: 'session/backend-updated'; sessionId: string; capabilities?: Record<string, unknown>; options?: Record<string, unknown>; backend?: SessionSummary['backend'] }
  | { type: 'agents/status-updated'; agent: Record<string, unknown> & { agentId: string } }
  | { type: 'agents/set-all'; agents: (Record<string, unknown> & { agentId: string })[] }
  | { type: 'draft/set-agent'; agentId: string }
  | ({ type: 'subagent/stream'; sessionId: string; childSessionId: string; event: RunEvent; envelope?: EventEnvelope | null } & Stamped)
  | { type: 'subagent/clear-stream'; childSessionId: string }
  | { type: SubagentRecordActionType; sessionId?: string; record: Record<string, unknown> };

export type SubagentRecordActionType =
  | 'subagent/updated'
  | 'subagent/invocation-updated'
  | 'subagent/batch-updated'
  | 'subagent/task-updated'
  | 'subagent/result-updated'
  | 'subagent/verification-updated'
  | 'subagent/review-updated';

export type AttentionAction =
  | { type: 'attention/presence'; presence: 'active' | 'inactive' }
  | { type: 'attention/visible-sessions'; sessionIds: string[]; conversationCovered: boolean }
  | { type: 'session/attention-dismiss'; sessionId: string };

export type HistoryDirection = 'older' | 'newer';

export type SessionAction =
  | { type: 'scope/set'; scope: SessionScope }
  | { type: 'project/set'; projectPath: string; trusted: boolean }
  | { type: 'project/clear' }
  | { type: 'project/trust-dialog'; open: boolean }
  | { type: 'project/trusted'; trusted: boolean }
  | ({ type: 'session/set'; sessionId: string | null; awaitTranscript?: boolean; ifIdle?: boolean } & Stamped)
  | {
      type: 'session/load-messages';
      sessionId: string;
      messages: unknown[];
      transcriptPage?: TranscriptPageInfo | null;
      outline?: OutlineEntry[] | null;
      contextUsage?: ContextUsage | null;
      pauseCheckpoint?: { checkpointId?: string; runId?: string; active?: boolean; at?: number } | null;
      preserveLiveTail?: boolean;
    }
  | { type: 'session/prepend-messages'; sessionId: string; messages: unknown[]; page: TranscriptPageInfo }
  | {
      type: 'session/page-history';
      sessionId: string;
      epoch: number;
      direction: HistoryDirection;
      anchorMessageId: string;
      messages: unknown[];
      window: HistoryWindow;
      keepMessageId?: string;
    }
  | { type: 'session/seek-messages'; sessionId: string; epoch: number; anchorMessageId: string; messages: unknown[]; window: HistoryWindow }
  | { type: 'session/user-message-index'; sessionId: string; epoch: number; index: unknown }
  | { type: 'session/return-to-live' }
  | { type: 'session/hydrate-scope'; scope: SessionScope; sessions: SessionSummary[]; totalCount: number; truncated: boolean; epoch?: number }
  | { type: 'session/hydrate-error'; scope: SessionScope; error: string }
  | { type: 'session/hydrate'; sessions: SessionSummary[] }
  | { type: 'session/hydrate-general'; sessions: SessionSummary[]; totalCount?: number; truncated?: boolean; epoch?: number }
  | { type: 'session/hydrate-project'; projectPath: string; sessions: SessionSummary[]; totalCount?: number; truncated?: boolean; epoch?: number }
  | { type: 'session/retain-project-paths'; paths: string[] }
  | { type: 'session/clear-active' }
  | {
      type: 'session/branch-switched';
      sessionId: string;
      clipAfterMessageId?: string;
      clipBeforeMessageId?: string;
      messages?: unknown[];
      transcriptPage?: TranscriptPageInfo | null;
    }
  | { type: 'session/add'; session: SessionSummary }
  | { type: 'session/update'; session: Partial<SessionSummary> & { id: string }; restore?: boolean; clearStorage?: boolean }
  | { type: 'session/remove'; sessionId: string }
  | { type: 'session/mark-archived-active'; archived: boolean }
  | { type: 'session/agent-mode'; sessionId: string; mode: 'agent' | 'goal' }
  | { type: 'session/hide-from-list'; sessionId: string };

export type Action = RunAction | HostAction | AgentAction | AttentionAction | SessionAction;
export type ActionType = Action['type'];
