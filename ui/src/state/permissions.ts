// The queue of permission prompts waiting for the user.
import { updateState } from './appState';
import type { AppState } from './appState';
import type { BackendOption, PermissionContext, PermissionPrompt } from './types';

export const PERMISSION_QUEUE_LIMIT = 16;

const CONTEXT_KINDS = new Set(['command', 'file-write', 'git', 'network', 'mcp', 'unknown']);
const OPTION_KINDS = new Set(['allow_once', 'allow_always', 'reject_once', 'reject_always']);
const DECISIONS = new Set(['allow', 'deny', 'ask']);

function optionalString(source: Record<string, unknown>, key: string, target: Record<string, unknown>): void {
  if (typeof source[key] === 'string') target[key] = source[key];
}

function normalizeContext(value: unknown): PermissionContext | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const raw = value as Record<string, unknown>;
  const context: Record<string, unknown> = {
    kind: typeof raw.kind === 'string' && CONTEXT_KINDS.has(raw.kind) ? raw.kind : 'unknown',
    summary: typeof raw.summary === 'string' ? raw.summary : '',
  };
  for (const key of ['reason', 'cwd', 'command', 'host', 'serverId', 'branch', 'remote']) optionalString(raw, key, context);
  for (const key of ['destructive', 'secretRelated', 'outsideWorkspace']) if (typeof raw[key] === 'boolean') context[key] = raw[key];
  if (Array.isArray(raw.paths)) context.paths = raw.paths.filter((p): p is string => typeof p === 'string');
  if (Array.isArray(raw.backendOptions)) {
    const options: BackendOption[] = [];
    for (const option of raw.backendOptions as Record<string, unknown>[]) {
      if (option && typeof option.optionId === 'string' && typeof option.kind === 'string' && OPTION_KINDS.has(option.kind)) {
        options.push({ optionId: option.optionId, kind: option.kind as BackendOption['kind'] });
      }
    }
    context.backendOptions = options;
  }
  return context as unknown as PermissionContext;
}

/** A prompt from a push, an event or the pending list; null when it lacks a request or session id. */
export function normalizePermissionPrompt(value: unknown): PermissionPrompt | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  const requestId = typeof raw.requestId === 'string' ? raw.requestId.trim() : '';
  const sessionId = typeof raw.sessionId === 'string' ? raw.sessionId.trim() : '';
  if (requestId === '' || sessionId === '') return null;
  const prompt: PermissionPrompt = {
    requestId,
    sessionId,
    action: typeof raw.action === 'string' ? raw.action : '',
    detail: typeof raw.detail === 'string' ? raw.detail : '',
    defaultDecision: typeof raw.defaultDecision === 'string' && DECISIONS.has(raw.defaultDecision) ? (raw.defaultDecision as PermissionPrompt['defaultDecision']) : 'ask',
  };
  if (typeof raw.runId === 'string' && raw.runId !== '') prompt.runId = raw.runId;
  const context = normalizeContext(raw.context);
  if (context) prompt.context = context;
  return prompt;
}

/** The shown prompt: the first queued prompt of the active session or of one of its subagent children. */
export function shownPermissionPrompt(state: Pick<AppState, 'permissionQueue' | 'activeSessionId' | 'subagentChildren'>): PermissionPrompt | null {
  const active = state.activeSessionId;
  if (!active) return null;
  for (const prompt of state.permissionQueue) {
    if (prompt.sessionId === active) return prompt;
    const child: Record<string, unknown> | undefined = state.subagentChildren[prompt.sessionId];
    if (child && child.parentSessionId === active) return prompt;
  }
  return null;
}

function withQueue(state: AppState, permissionQueue: PermissionPrompt[]): AppState {
  if (permissionQueue === state.permissionQueue) return state;
  return updateState(state, { permissionQueue, permissionPrompt: permissionQueue[0] ?? null });
}

export function showPermission(state: AppState, prompt: PermissionPrompt): AppState {
  if (prompt.sessionId === state.activeSessionId && prompt.runId && state.activeRunId && prompt.runId !== state.activeRunId) return state;
  if (state.permissionQueue.length >= PERMISSION_QUEUE_LIMIT) return state;
  if (state.permissionQueue.some((p) => p.requestId === prompt.requestId)) return state;
  return withQueue(state, [...state.permissionQueue, prompt]);
}

export function clearPermission(state: AppState, requestId: string): AppState {
  if (!state.permissionQueue.some((p) => p.requestId === requestId)) return state;
  return withQueue(state, state.permissionQueue.filter((p) => p.requestId !== requestId));
}

export function clearPermissionsOfRun(state: AppState, runId: string): AppState {
  if (!state.permissionQueue.some((p) => p.runId === runId)) return state;
  return withQueue(state, state.permissionQueue.filter((p) => p.runId !== runId));
}

/** Keeps the queued prompts still pending, in their order, then appends the host's new ones. */
export function reconcilePermissions(state: AppState, pending: PermissionPrompt[]): AppState {
  const pendingIds = new Set(pending.map((p) => p.requestId));
  const kept = state.permissionQueue.filter((p) => pendingIds.has(p.requestId));
  const keptIds = new Set(kept.map((p) => p.requestId));
  for (const prompt of pending) {
    if (kept.length >= PERMISSION_QUEUE_LIMIT) break;
    if (keptIds.has(prompt.requestId)) continue;
    keptIds.add(prompt.requestId);
    kept.push(prompt);
  }
  const same = kept.length === state.permissionQueue.length && kept.every((p, i) => p === state.permissionQueue[i]);
  return same ? state : withQueue(state, kept);
}
