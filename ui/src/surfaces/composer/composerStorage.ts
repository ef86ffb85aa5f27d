// What the composer keeps in the browser storage: the prompt history and the unsent drafts.

export const PROMPT_HISTORY_KEY = 'tavro.desktop.composer-prompt-history';
export const DRAFTS_KEY_PREFIX = 'tavro.desktop.composer-drafts.v1';
export const PROMPT_HISTORY_LIMIT = 10;
export const DRAFT_SESSION_LIMIT = 20;
export const SESSION_SNAPSHOT_LIMIT = 8;
export const DRAFT_TEXT_LIMIT = 16_000;
export const DRAFT_MAX_AGE_MS = 336 * 3_600_000;
const KEPT_REF_KINDS = new Set(['file', 'folder', 'main-message', 'side-chat-message', 'connected-source']);

type StorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export function pageStorage(): StorageLike | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readJson(storage: StorageLike | null, key: string): unknown {
  if (!storage) return undefined;
  try {
    const raw = storage.getItem(key);
    return raw === null ? undefined : (JSON.parse(raw) as unknown);
  } catch {
    return undefined;
  }
}

function writeJson(storage: StorageLike | null, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // A full or blocked storage only loses the convenience copy.
  }
}

export function readPromptHistory(storage: StorageLike | null): string[] {
  const value = readJson(storage, PROMPT_HISTORY_KEY);
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const entry of value) {
    if (typeof entry !== 'string') continue;
    const trimmed = entry.trim();
    if (trimmed && !out.includes(trimmed)) out.push(trimmed);
    if (out.length === PROMPT_HISTORY_LIMIT) break;
  }
  return out;
}

/** Puts a submitted prompt first; duplicates move up instead of repeating. */
export function rememberPrompt(storage: StorageLike | null, text: string): string[] {
  const trimmed = text.trim();
  const current = readPromptHistory(storage);
  if (!trimmed) return current;
  const next = [trimmed, ...current.filter((entry) => entry !== trimmed)].slice(0, PROMPT_HISTORY_LIMIT);
  writeJson(storage, PROMPT_HISTORY_KEY, next);
  return next;
}

/** The history menu: stored prompts, then the session's own earlier prompts not already present, 10 in all. */
export function historyMenu(stored: string[], sessionPrompts: string[]): string[] {
  const out = [...stored];
  for (const prompt of [...sessionPrompts].reverse()) {
    const trimmed = prompt.trim();
    if (out.length >= PROMPT_HISTORY_LIMIT) break;
    if (trimmed && !out.includes(trimmed)) out.push(trimmed);
  }
  return out.slice(0, PROMPT_HISTORY_LIMIT);
}

export interface AttachmentHint {
  name: string;
  mimeType: string;
  byteSize: number;
}

export interface SessionSnapshot {
  sessionId: string;
  text: string;
  updatedAt: string;
  contextRefs: unknown[];
  attachmentHints: AttachmentHint[];
}

export interface DraftSession {
  id: string;
  name: string;
  text: string;
  createdAt: string;
  updatedAt: string;
  scope: { kind: 'general' } | { kind: 'project'; projectPath: string };
  contextRefs: unknown[];
  attachmentHints: AttachmentHint[];
}

export interface ComposerDrafts {
  version: 1;
  hostInstanceId: string;
  savedAt: string;
  drafts: DraftSession[];
  sessionSnapshots: SessionSnapshot[];
}

export function draftsKey(hostInstanceId: string): string {
  return `${DRAFTS_KEY_PREFIX}:${encodeURIComponent(hostInstanceId)}`;
}

function fresh(updatedAt: unknown, now: number): updatedAt is string {
  if (typeof updatedAt !== 'string') return false;
  const at = Date.parse(updatedAt);
  return Number.isFinite(at) && now - at <= DRAFT_MAX_AGE_MS;
}

function keptRefs(value: unknown): unknown[] {
  if (!Array.isArray(value)) return [];
  return value.filter((ref) => typeof ref === 'object' && ref !== null && KEPT_REF_KINDS.has(String((ref as { kind?: unknown }).kind)));
}

function hints(value: unknown): AttachmentHint[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((hint) => {
    if (typeof hint !== 'object' || hint === null) return [];
    const { name, mimeType, byteSize } = hint as Record<string, unknown>;
    return typeof name === 'string' && typeof mimeType === 'string' && typeof byteSize === 'number' ? [{ name, mimeType, byteSize }] : [];
  });
}

function cut(text: unknown): string {
  return typeof text === 'string' ? text.slice(0, DRAFT_TEXT_LIMIT) : '';
}

function normalizeSnapshot(value: unknown, now: number): SessionSnapshot | null {
  if (typeof value !== 'object' || value === null) return null;
  const entry = value as Record<string, unknown>;
  if (typeof entry.sessionId !== 'string' || !entry.sessionId || !fresh(entry.updatedAt, now)) return null;
  const snapshot = { sessionId: entry.sessionId, text: cut(entry.text), updatedAt: entry.updatedAt, contextRefs: keptRefs(entry.contextRefs), attachmentHints: hints(entry.attachmentHints) };
  return isEmptySnapshot(snapshot) ? null : snapshot;
}

function normalizeDraft(value: unknown, now: number): DraftSession | null {
  if (typeof value !== 'object' || value === null) return null;
  const entry = value as Record<string, unknown>;
  if (typeof entry.id !== 'string' || !fresh(entry.updatedAt, now)) return null;
  const scope = entry.scope as Record<string, unknown> | undefined;
  const parsedScope: DraftSession['scope'] | null =
    scope?.kind === 'general' ? { kind: 'general' } : scope?.kind === 'project' && typeof scope.projectPath === 'string' ? { kind: 'project', projectPath: scope.projectPath } : null;
  if (!parsedScope) return null;
  return {
    id: entry.id,
    name: cut(entry.name),
    text: cut(entry.text),
    createdAt: typeof entry.createdAt === 'string' ? entry.createdAt : entry.updatedAt,
    updatedAt: entry.updatedAt,
    scope: parsedScope,
    contextRefs: keptRefs(entry.contextRefs),
    attachmentHints: hints(entry.attachmentHints),
  };
}

function isEmptySnapshot(snapshot: SessionSnapshot): boolean {
  return snapshot.text.trim() === '' && snapshot.contextRefs.length === 0 && snapshot.attachmentHints.length === 0;
}

/** Reads the drafts of one host instance; another version or instance, or nothing known, reads as empty. */
export function readComposerDrafts(storage: StorageLike | null, hostInstanceId: string | null, now = Date.now()): ComposerDrafts | null {
  if (!hostInstanceId) return null;
  const empty: ComposerDrafts = { version: 1, hostInstanceId, savedAt: new Date(now).toISOString(), drafts: [], sessionSnapshots: [] };
  const value = readJson(storage, draftsKey(hostInstanceId));
  if (typeof value !== 'object' || value === null) return empty;
  const record = value as Record<string, unknown>;
  if (record.version !== 1 || record.hostInstanceId !== hostInstanceId) return empty;
  const drafts = (Array.isArray(record.drafts) ? record.drafts : []).map((d) => normalizeDraft(d, now)).filter((d): d is DraftSession => d !== null);
  const snapshots = (Array.isArray(record.sessionSnapshots) ? record.sessionSnapshots : [])
    .map((s) => normalizeSnapshot(s, now))
    .filter((s): s is SessionSnapshot => s !== null);
  return { ...empty, savedAt: typeof record.savedAt === 'string' ? record.savedAt : empty.savedAt, drafts: drafts.slice(0, DRAFT_SESSION_LIMIT), sessionSnapshots: snapshots.slice(0, SESSION_SNAPSHOT_LIMIT) };
}

export function writeComposerDrafts(storage: StorageLike | null, drafts: ComposerDrafts, now = Date.now()): void {
  const cleanDrafts = drafts.drafts.map((d) => normalizeDraft(d, now)).filter((d): d is DraftSession => d !== null);
  cleanDrafts.sort((a, b) => Date.parse(b.updatedAt) - Date.parse(a.updatedAt));
  const snapshots = drafts.sessionSnapshots.map((s) => normalizeSnapshot(s, now)).filter((s): s is SessionSnapshot => s !== null);
  snapshots.sort((a, b) => Date.parse(b.updatedAt) - Date.parse(a.updatedAt));
  writeJson(storage, draftsKey(drafts.hostInstanceId), {
    version: 1,
    hostInstanceId: drafts.hostInstanceId,
    savedAt: new Date(now).toISOString(),
    drafts: cleanDrafts.slice(0, DRAFT_SESSION_LIMIT),
    sessionSnapshots: snapshots.slice(0, SESSION_SNAPSHOT_LIMIT),
  });
}

/** Saves (or, when empty, forgets) the unsent composer of one session. */
export function saveSessionSnapshot(
  storage: StorageLike | null,
  hostInstanceId: string | null,
  snapshot: Omit<SessionSnapshot, 'updatedAt'>,
  now = Date.now(),
): void {
  const current = readComposerDrafts(storage, hostInstanceId, now);
  if (!current) return;
  const others = current.sessionSnapshots.filter((entry) => entry.sessionId !== snapshot.sessionId);
  const next: SessionSnapshot = {
    sessionId: snapshot.sessionId,
    text: snapshot.text.slice(0, DRAFT_TEXT_LIMIT),
    updatedAt: new Date(now).toISOString(),
    contextRefs: keptRefs(snapshot.contextRefs),
    attachmentHints: hints(snapshot.attachmentHints),
  };
  writeComposerDrafts(storage, { ...current, sessionSnapshots: isEmptySnapshot(next) ? others : [next, ...others] }, now);
}

export function sessionSnapshotOf(storage: StorageLike | null, hostInstanceId: string | null, sessionId: string, now = Date.now()): SessionSnapshot | null {
  return readComposerDrafts(storage, hostInstanceId, now)?.sessionSnapshots.find((entry) => entry.sessionId === sessionId) ?? null;
}
