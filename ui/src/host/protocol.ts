// The JSON records of the host protocol as the page sees them.

export type HostMode = 'sdk' | 'rpc';
export type TransportKind = 'live' | 'remote' | 'mock';

/** A command for the host: a family name, a slash and a verb, plus its own fields. */
export interface HostCommand {
  type: string;
  id?: string;
  [field: string]: unknown;
}

export interface HostProblem {
  code: string;
  data?: Record<string, unknown>;
}

export interface HostResponse<T = unknown> {
  type: 'response';
  command: string;
  success: boolean;
  data?: T;
  error?: string;
  problem?: HostProblem;
  id?: string;
}

/** An event the host sends without being asked (run progress, list changes, ...). */
export interface HostPush {
  type: string;
  [field: string]: unknown;
}

export interface HostStatusPush extends HostPush {
  type: 'host/status';
  mode: HostMode;
  ready: boolean;
  mock: boolean;
}

export interface HostLogPush extends HostPush {
  type: 'host/log';
  level: 'error' | 'warn' | 'info';
  message: string;
}

/** What the live transport hands to the shell for one command. */
export interface CommandEnvelope {
  v: 1;
  command: HostCommand & { id: string };
  idempotencyKey?: string;
  clientPrincipalId: string;
}

export type HostLogLevel = HostLogPush['level'];

/** What the page reads of a host's capabilities; every member is optional because hosts differ. */
export interface HostCapabilities {
  allowedCommands?: string[];
  foregroundRunAdmission?: boolean;
  contextTelemetryVersion?: number;
  knowledgeBases?: boolean;
  flashcardStudy?: boolean;
  subagentReviewLoopV1?: boolean;
  [capability: string]: unknown;
}

/** The `data` of a "host/status" answer. */
export interface HostStatusData {
  mode?: unknown;
  ready?: unknown;
  mock?: unknown;
  capabilities?: HostCapabilities;
  hostInstanceId?: string;
  generalWorkspacePath?: string;
  generalWorkspaceProjectId?: string;
  [field: string]: unknown;
}

export interface RemoteHostTarget {
  endpoint: string;
  authToken?: string;
}

export interface PushBatchItem {
  seq: number;
  eventId: string;
  push: HostPush;
}

/** Pushes the host batched, with the host instance and the cursor range they cover. */
export interface PushBatchRecord {
  type: 'push/batch';
  hostInstanceId: string;
  afterSeq: number;
  throughSeq: number;
  items: PushBatchItem[];
}

export interface SequenceGap {
  hostInstanceId: string;
  missedFromSeq: number;
  receivedFromSeq: number;
}

export type CommandWithId = HostCommand & { id: string };
