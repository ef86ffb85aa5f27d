// Sessions: creation, list entries, the message tree behind branches.
import type { MockContext } from './context';
import type { MessageTree, MockMessage, MockSession, SessionScope } from './records';
import { MockFailure, isRecord, optString } from './util';

export const GENERAL_WORKSPACE_PATH = '~/.tavro/workspace';

const PLACEHOLDER_NAMES = new Set(['new chat', '新会话', 'new session', '新对话', '素笺', 'clean slate']);

/** Names that keep a session out of every list until it gets a real one. */
export function isPlaceholderName(name: string): boolean {
  const trimmed = name.trim();
  if (trimmed === '') return true;
  const lower = trimmed.toLowerCase();
  return lower.startsWith('session-') || PLACEHOLDER_NAMES.has(lower);
}

/** Reads a scope in any of the forms the page sends; absent means general. */
export function parseScope(value: unknown, projectPathFallback?: string): SessionScope {
  if (value === 'project' && projectPathFallback) return { kind: 'project', projectPath: projectPathFallback };
  if (isRecord(value) && value.kind === 'project') {
    const path = optString(value, 'projectPath') ?? optString(value, 'projectId') ?? projectPathFallback;
    if (!path) throw new MockFailure('project scope requires projectPath');
    return { kind: 'project', projectPath: path };
  }
  return { kind: 'general' };
}

export interface NewSessionOptions {
  id?: string;
  name?: string;
  nameSource?: MockSession['nameSource'];
  scope?: SessionScope;
  createdAt?: number;
  transcript?: MockMessage[];
}

export function createSession(ctx: MockContext, options: NewSessionOptions = {}): MockSession {
  const scope = options.scope ?? { kind: 'general' };
  const now = options.createdAt ?? ctx.now();
  const projectPath = scope.kind === 'project' ? scope.projectPath : null;
  const session: MockSession = {
    id: options.id ?? ctx.newId(),
    name: options.name ?? '',
    scope,
    projectPath,
    workingDirectory: projectPath ?? GENERAL_WORKSPACE_PATH,
    transcript: options.transcript ?? [],
    events: [],
    isPinned: false,
    isArchived: false,
    storage: { state: 'local' },
    knowledgeBaseIds: [],
    disabledMcpServerIds: [],
    autoCompaction: true,
    createdAt: now,
    updatedAt: now,
  };
  if (options.nameSource) session.nameSource = options.nameSource;
  ctx.state.sessions.set(session.id, session);
  return session;
}

export function requireSession(ctx: MockContext, sessionId: string | undefined): MockSession {
  const session = sessionId ? ctx.state.sessions.get(sessionId) : undefined;
  if (!session) throw new MockFailure(`unknown session ${sessionId ?? ''}`.trimEnd());
  return session;
}

/** The session's list entry as the page reads it. */
export function sessionSummary(session: MockSession): Record<string, unknown> {
  const lastUser = lastMessage(session, 'user');
  const summary: Record<string, unknown> = {
    id: session.id,
    sessionId: session.id,
    name: session.name,
    messageCount: session.transcript.length,
    updatedAt: new Date(session.updatedAt).toISOString(),
    createdAt: new Date(session.createdAt).toISOString(),
    scope: session.scope,
    workingDirectory: session.workingDirectory,
  };
  if (lastUser) summary.lastPreview = lastUser.text.slice(0, 160);
  if (session.nameSource) summary.nameSource = session.nameSource;
  if (session.isPinned) {
    summary.isPinned = true;
    summary.pinnedAt = session.pinnedAt;
  }
  if (session.isArchived) {
    summary.isArchived = true;
    summary.archivedAt = session.archivedAt;
  }
  if (session.storage.state !== 'local') summary.storage = session.storage;
  if (session.origin) summary.origin = session.origin;
  if (session.model) summary.model = session.model;
  if (session.thinkingLevel) summary.thinkingLevel = session.thinkingLevel;
  if (session.agentId) summary.backend = { agentId: session.agentId };
  return summary;
}

export function lastMessage(session: MockSession, role?: MockMessage['role']): MockMessage | undefined {
  for (let i = session.transcript.length - 1; i >= 0; i--) {
    const message = session.transcript[i];
    if (message && (!role || message.role === role)) return message;
  }
  return undefined;
}

export function findMessage(session: MockSession, messageId: string): MockMessage | undefined {
  return session.transcript.find((message) => message.id === messageId) ?? session.tree?.messagesById.get(messageId);
}

export function touch(ctx: MockContext, session: MockSession): void {
  session.updatedAt = Math.max(ctx.now(), session.updatedAt + 1);
}

export function pushIndexUpdate(ctx: MockContext, session: MockSession, op: string): void {
  ctx.emit({ type: 'session/index-updated', op, sessionId: session.id, session: sessionSummary(session) });
}

export function newMessage(
  ctx: MockContext,
  role: MockMessage['role'],
  text: string,
  extra: Partial<MockMessage> = {},
): MockMessage {
  return {
    id: extra.id ?? ctx.newId(),
    role,
    text,
    thinking: '',
    tools: [],
    attachments: [],
    status: 'done',
    createdAt: ctx.nowIso(),
    ...extra,
  };
}

/** Appends to the active path, keeping the tree (when built) in step. */
export function appendMessage(session: MockSession, message: MockMessage): void {
  const tree = session.tree;
  if (tree) {
    const parent = tree.activeLeafMessageId;
    tree.messagesById.set(message.id, message);
    tree.parentById.set(message.id, parent);
    const key = parent ?? '';
    tree.childrenById.set(key, [...(tree.childrenById.get(key) ?? []), message.id]);
    tree.activeLeafMessageId = message.id;
  }
  session.transcript.push(message);
}

/** Takes a message out of the active path (a cancelled queued turn), keeping the tree consistent. */
export function removeMessage(session: MockSession, messageId: string): boolean {
  const index = session.transcript.findIndex((message) => message.id === messageId);
  if (index < 0) return false;
  ensureTree(session);
  const tree = session.tree as MessageTree;
  const parent = tree.parentById.get(messageId) ?? null;
  const children = tree.childrenById.get(messageId) ?? [];
  for (const child of children) tree.parentById.set(child, parent);
  const siblings = (tree.childrenById.get(parent ?? '') ?? []).filter((id) => id !== messageId);
  tree.childrenById.set(parent ?? '', [...siblings, ...children]);
  tree.childrenById.delete(messageId);
  tree.parentById.delete(messageId);
  tree.messagesById.delete(messageId);
  if (tree.activeLeafMessageId === messageId) tree.activeLeafMessageId = parent;
  session.transcript.splice(index, 1);
  return true;
}

/** Moves a message of the active path to its end (a queued turn that starts). */
export function moveMessageToEnd(session: MockSession, messageId: string): void {
  const message = session.transcript.find((entry) => entry.id === messageId);
  if (!message || session.transcript[session.transcript.length - 1] === message) return;
  removeMessage(session, messageId);
  appendMessage(session, message);
}

/** Builds the message tree from the linear transcript the first time it is needed. */
export function ensureTree(session: MockSession): MessageTree {
  if (session.tree) return session.tree;
  const tree: MessageTree = {
    messagesById: new Map(),
    parentById: new Map(),
    childrenById: new Map(),
    activeLeafMessageId: null,
  };
  let parent: string | null = null;
  for (const message of session.transcript) {
    tree.messagesById.set(message.id, message);
    tree.parentById.set(message.id, parent);
    tree.childrenById.set(parent ?? '', [...(tree.childrenById.get(parent ?? '') ?? []), message.id]);
    parent = message.id;
  }
  tree.activeLeafMessageId = parent;
  session.tree = tree;
  return tree;
}

/** Path from the root to `leafId` (inclusive), oldest first. */
export function pathTo(tree: MessageTree, leafId: string | null): MockMessage[] {
  const path: MockMessage[] = [];
  let cursor = leafId;
  while (cursor) {
    const message = tree.messagesById.get(cursor);
    if (!message) break;
    path.push(message);
    cursor = tree.parentById.get(cursor) ?? null;
  }
  return path.reverse();
}

/** Makes `leafId` the active leaf and the transcript its path. */
export function setActiveLeaf(session: MockSession, leafId: string | null): void {
  const tree = ensureTree(session);
  tree.activeLeafMessageId = leafId;
  session.transcript = pathTo(tree, leafId);
}

/** Follows the newest child down from `messageId` to a leaf. */
export function deepestLeaf(tree: MessageTree, messageId: string): string {
  let cursor = messageId;
  for (;;) {
    const children = tree.childrenById.get(cursor) ?? [];
    const next = children[children.length - 1];
    if (!next) return cursor;
    cursor = next;
  }
}

/** Parents that have more than one child: the points where branches split. */
export function branchPoints(session: MockSession): { parentMessageId: string | null; childIds: string[] }[] {
  if (!session.tree) return [];
  const points: { parentMessageId: string | null; childIds: string[] }[] = [];
  for (const [parent, children] of session.tree.childrenById) {
    if (children.length > 1) points.push({ parentMessageId: parent === '' ? null : parent, childIds: [...children] });
  }
  return points;
}
