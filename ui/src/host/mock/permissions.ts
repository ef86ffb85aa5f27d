// Permission requests of the mock: a prompt carrying the permission marker makes its run stop
// before the echo tool runs and ask the user; "permission/resolve" lets the run go on.
import type { MockContext } from './context';
import { projectPermissions } from './projects';
import type { MockSession } from './records';
import { updateRun } from './runs';
import { MockFailure, cloneJson, optString } from './util';
import type { MockCommand } from './util';

/** A prompt containing this marker asks for permission before its tool runs. */
export const PERMISSION_MARKER = '__TAVRO_PERMISSION__';

export type PermissionDecision = 'allow' | 'deny';

export interface MockPermissionRequest {
  requestId: string;
  sessionId: string;
  runId: string;
  action: string;
  detail: string;
  defaultDecision: 'ask';
  context: {
    kind: 'command';
    summary: string;
    command: string;
    cwd: string;
  };
}

interface Pending {
  request: MockPermissionRequest;
  answer(decision: PermissionDecision): void;
}

interface PermissionState {
  pending: Map<string, Pending>;
  /** Tool names allowed for the rest of a session, by session id. */
  allowedBySession: Map<string, Set<string>>;
}

function permissionState(ctx: MockContext): PermissionState {
  return ctx.group('permissions', () => ({ pending: new Map(), allowedBySession: new Map() }));
}

export function wantsPermission(text: string): boolean {
  return text.includes(PERMISSION_MARKER);
}

/** Whether the user already allowed this tool for the whole session (or its project). */
export function alreadyAllowed(ctx: MockContext, session: MockSession, toolName: string): boolean {
  if (permissionState(ctx).allowedBySession.get(session.id)?.has(toolName)) return true;
  const project = session.projectPath ? projectPermissions(ctx, session.projectPath) : undefined;
  return project?.some((entry) => entry.key === toolName) ?? false;
}

/**
 * Puts the run into "waiting-permission" and pushes the request. `answer` runs once, when the
 * user decides; the returned function withdraws the request (the run was stopped meanwhile).
 */
export function askPermission(
  ctx: MockContext,
  session: MockSession,
  runId: string,
  toolName: string,
  command: string,
  answer: (decision: PermissionDecision) => void,
): () => void {
  const state = permissionState(ctx);
  const request: MockPermissionRequest = {
    requestId: ctx.newId(),
    sessionId: session.id,
    runId,
    action: `Run ${toolName}`,
    detail: command,
    defaultDecision: 'ask',
    context: { kind: 'command', summary: `Run ${toolName}`, command, cwd: session.workingDirectory },
  };
  state.pending.set(request.requestId, { request, answer });
  const run = ctx.state.runs.get(runId);
  if (run) updateRun(ctx, run, { phase: 'waiting-permission' });
  ctx.emit({ type: 'permission/request', ...cloneJson(request) });
  return () => {
    if (!state.pending.delete(request.requestId)) return;
    ctx.emit({ type: 'permission/resolved', sessionId: session.id, requestId: request.requestId, decision: 'deny', reason: 'run-ended' });
  };
}

/** "permission/resolve": answers a waiting request; a session or project scope is remembered. */
export function resolvePermission(ctx: MockContext, command: MockCommand): Record<string, unknown> {
  const state = permissionState(ctx);
  const requestId = optString(command, 'requestId');
  const pending = requestId ? state.pending.get(requestId) : undefined;
  if (!requestId || !pending) throw new MockFailure(`unknown permission request ${requestId ?? ''}`.trimEnd());
  const decision = optString(command, 'decision');
  if (decision !== 'allow' && decision !== 'deny') throw new MockFailure('permission decision must be "allow" or "deny"');
  const scope = optString(command, 'rememberScope') ?? 'once';
  if (!['once', 'session', 'project'].includes(scope)) throw new MockFailure(`unknown remember scope ${scope}`);
  state.pending.delete(requestId);
  const { request } = pending;
  const toolName = request.action.replace(/^Run /, '');
  if (decision === 'allow' && scope === 'session') {
    const allowed = state.allowedBySession.get(request.sessionId) ?? new Set<string>();
    allowed.add(toolName);
    state.allowedBySession.set(request.sessionId, allowed);
  }
  if (decision === 'allow' && scope === 'project') {
    const session = ctx.state.sessions.get(request.sessionId);
    const list = session?.projectPath ? projectPermissions(ctx, session.projectPath) : undefined;
    if (list && !list.some((entry) => entry.key === toolName)) list.push({ key: toolName, action: request.action, grantedAt: ctx.nowIso() });
  }
  ctx.emit({ type: 'permission/resolved', sessionId: request.sessionId, requestId, decision });
  pending.answer(decision);
  return { requestId, decision, rememberScope: decision === 'allow' ? scope : 'once' };
}

export function pendingPermissions(ctx: MockContext): MockPermissionRequest[] {
  return [...permissionState(ctx).pending.values()].map((entry) => cloneJson(entry.request));
}
