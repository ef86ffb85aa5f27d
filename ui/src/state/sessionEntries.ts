// Session list entries: normalising host records, placeholder names, merging and ordering.
import type { ModelRef, SessionScope, SessionSummary } from './types';

const PLACEHOLDER_NAMES = new Set(['new chat', '新会话', 'new session', '新对话', '素笺', 'clean slate']);
const MODEL_PROTOCOLS = new Set(['openai-compatible', 'anthropic-compatible', 'google-gemini']);
const HOST_PATH_PLACEHOLDER = '[host-path]';

/** Names a session has before it is really named; such sessions stay out of every list. */
export function isPlaceholderName(name: string | undefined): boolean {
  const trimmed = (name ?? '').trim();
  if (trimmed === '') return true;
  const lower = trimmed.toLowerCase();
  return lower.startsWith('session-') || PLACEHOLDER_NAMES.has(lower);
}

export function scopeKey(scope: SessionScope | undefined): string {
  return !scope || scope.kind === 'general' ? 'general' : `project:${scope.projectPath}`;
}

export function sameScope(a: SessionScope | undefined, b: SessionScope | undefined): boolean {
  return scopeKey(a) === scopeKey(b);
}

function normalizeScope(value: unknown, projectId: unknown): SessionScope | undefined {
  const id = typeof projectId === 'string' && projectId !== '' ? projectId : undefined;
  if (value === 'general') return { kind: 'general' };
  if (value === 'project') return id ? { kind: 'project', projectPath: id } : undefined;
  if (!value || typeof value !== 'object') return undefined;
  const raw = value as Record<string, unknown>;
  if (raw.kind === 'general') return { kind: 'general' };
  if (raw.kind !== 'project') return undefined;
  let path = typeof raw.projectPath === 'string' ? raw.projectPath : '';
  if (path === '' || path.includes(HOST_PATH_PLACEHOLDER)) path = id ?? (typeof raw.projectId === 'string' ? raw.projectId : '');
  return path ? { kind: 'project', projectPath: path } : undefined;
}

function normalizeModel(value: unknown): ModelRef | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const m = value as Record<string, unknown>;
  if (typeof m.protocol !== 'string' || !MODEL_PROTOCOLS.has(m.protocol)) return undefined;
  if (typeof m.providerId !== 'string' || m.providerId === '' || typeof m.modelId !== 'string' || m.modelId === '') return undefined;
  return { protocol: m.protocol, providerId: m.providerId, modelId: m.modelId };
}

/** A host session record as a list entry; null for a record without an id. */
export function normalizeSessionSummary(value: unknown): SessionSummary | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  const idSource = typeof raw.id === 'string' && raw.id.trim() !== '' ? raw.id : raw.sessionId;
  const id = typeof idSource === 'string' ? idSource.trim() : '';
  if (id === '') return null;
  const entry: SessionSummary = { id, name: typeof raw.name === 'string' ? raw.name.trim() : '' };
  if (typeof raw.lastPreview === 'string') entry.lastPreview = raw.lastPreview;
  if (typeof raw.messageCount === 'number') entry.messageCount = raw.messageCount;
  if (typeof raw.updatedAt === 'string') entry.updatedAt = raw.updatedAt;
  if (raw.isPinned === true || raw.pinned === true) entry.isPinned = true;
  if (typeof raw.pinnedAt === 'string') entry.pinnedAt = raw.pinnedAt;
  if (raw.isArchived === true || raw.archived === true) entry.isArchived = true;
  if (typeof raw.archivedAt === 'string') entry.archivedAt = raw.archivedAt;
  const scope = normalizeScope(raw.scope, raw.projectId);
  if (scope) entry.scope = scope;
  const model = normalizeModel(raw.model);
  if (model) entry.model = model;
  if (typeof raw.thinkingLevel === 'string') entry.thinkingLevel = raw.thinkingLevel;
  const storage = raw.storage as Record<string, unknown> | undefined;
  if (storage && typeof storage === 'object' && typeof storage.state === 'string' && storage.state !== 'local') {
    entry.storage = storage as SessionSummary['storage'] & object;
  }
  const backend = raw.backend as Record<string, unknown> | undefined;
  if (backend && typeof backend === 'object' && typeof backend.agentId === 'string') {
    const b: NonNullable<SessionSummary['backend']> = { agentId: backend.agentId };
    if (backend.activity !== undefined) b.activity = backend.activity;
    if (backend.isWorktree === true) b.isWorktree = true;
    entry.backend = b;
  }
  const origin = raw.origin as Record<string, unknown> | undefined;
  if (origin && typeof origin === 'object' && origin.kind === 'fork') {
    const o: NonNullable<SessionSummary['origin']> = { kind: 'fork' };
    if (typeof origin.rootSessionId === 'string') o.rootSessionId = origin.rootSessionId;
    if (typeof origin.sourceSessionId === 'string') o.sourceSessionId = origin.sourceSessionId;
    entry.origin = o;
  }
  return entry;
}

/**
 * Merges an update into an entry: a placeholder never replaces a proper name, the pin and archive
 * flags exist only when true, a missing scope keeps the old one.
 */
export function mergeSessionEntry(old: SessionSummary | undefined, update: Partial<SessionSummary> & { id: string }, clearStorage = false): SessionSummary {
  const merged: SessionSummary = { ...old, ...update, name: old?.name ?? '' } as SessionSummary;
  const name = typeof update.name === 'string' ? update.name.trim() : undefined;
  if (name !== undefined && (!isPlaceholderName(name) || isPlaceholderName(old?.name))) merged.name = name;
  if (update.isPinned !== undefined || old?.isPinned !== undefined) {
    const pinned = update.isPinned ?? old?.isPinned;
    if (pinned === true) merged.isPinned = true;
    else delete merged.isPinned;
  }
  if (update.isArchived !== undefined || old?.isArchived !== undefined) {
    const archived = update.isArchived ?? old?.isArchived;
    if (archived === true) merged.isArchived = true;
    else delete merged.isArchived;
  }
  if (update.scope === undefined && old?.scope) merged.scope = old.scope;
  if (clearStorage) delete merged.storage;
  return merged;
}

function updatedMs(entry: SessionSummary): number {
  const ms = entry.updatedAt ? Date.parse(entry.updatedAt) : NaN;
  return Number.isNaN(ms) ? 0 : ms;
}

/** Pinned first; within each group the newest first. */
export function compareSessions(a: SessionSummary, b: SessionSummary): number {
  const pinned = (b.isPinned ? 1 : 0) - (a.isPinned ? 1 : 0);
  if (pinned !== 0) return pinned;
  return updatedMs(b) - updatedMs(a);
}

export function sortSessions(list: SessionSummary[]): SessionSummary[] {
  return [...list].sort(compareSessions);
}

export function sessionsEqual(a: SessionSummary, b: SessionSummary): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}
