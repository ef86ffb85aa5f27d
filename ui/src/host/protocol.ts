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
