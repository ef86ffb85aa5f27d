// Context references: what a context action puts on the composer's shelf and sends with the next
// prompt. Their shape, identity key, default label, limits, and their text form for a host that
// cannot take them as references.

export type ContextRef =
  | { kind: 'file'; projectPath: string; relativePath: string; lineStart?: number; lineEnd?: number; label: string }
  | { kind: 'folder'; projectPath: string; relativePath: string; label: string }
  | { kind: 'selection'; snapshotText: string; label: string; projectPath?: string; relativePath?: string; lineStart?: number; lineEnd?: number }
  | { kind: 'diff'; projectPath: string; relativePaths: string[]; snapshotText: string; label: string }
  | { kind: 'terminal-output'; snapshotText: string; label: string }
  | { kind: 'error'; title: string; detail: string; label: string }
  | { kind: 'main-message'; sourceSessionId: string; messageId: string; label: string }
  | { kind: 'side-chat-message'; sideChatSessionId: string; messageId: string; label: string }
  | { kind: 'connected-source'; source: string; label: string };

export type ContextRefKind = ContextRef['kind'];

/** Snapshots of selections, diffs, terminal output and error details are cut to this length. */
export const SNAPSHOT_LIMIT = 8000;
/** At most this many references wait on one composer's shelf. */
export const SHELF_LIMIT = 12;

/** h ← h × 31 + code unit over UTF-16, as a signed 32-bit integer; its absolute value in base 36. */
export function refHash(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(36);
}

const part = (value: string | number | undefined): string => (value === undefined ? '' : String(value));

export function refKey(ref: ContextRef): string {
  switch (ref.kind) {
    case 'file':
      return `file:${ref.projectPath}:${ref.relativePath}:${part(ref.lineStart)}:${part(ref.lineEnd)}`;
    case 'folder':
      return `folder:${ref.projectPath}:${ref.relativePath}`;
    case 'selection':
      return `selection:${part(ref.relativePath)}:${part(ref.lineStart)}:${part(ref.lineEnd)}:${refHash(ref.snapshotText)}`;
    case 'diff':
      return `diff:${ref.projectPath}:${ref.relativePaths.join(',')}:${refHash(ref.snapshotText)}`;
    case 'terminal-output':
      return `terminal:${refHash(ref.snapshotText)}`;
    case 'error':
      return `error:${refHash(`${ref.title}\n${ref.detail}`)}`;
    case 'main-message':
      return `main-message:${ref.sourceSessionId}:${ref.messageId}`;
    case 'side-chat-message':
      return `side-chat-message:${ref.sideChatSessionId}:${ref.messageId}`;
    case 'connected-source':
      return `connected-source:${ref.source}`;
  }
}

export function defaultLabel(ref: ContextRef): string {
  switch (ref.kind) {
    case 'file':
      return ref.relativePath;
    case 'folder':
      return ref.relativePath === '' ? '.' : ref.relativePath;
    case 'selection':
      return ref.relativePath || 'Selection';
    case 'diff':
      return 'Diff';
    case 'terminal-output':
      return 'Terminal';
    case 'error':
      return ref.title;
    case 'main-message':
      return 'Message';
    case 'side-chat-message':
      return 'Side chat';
    case 'connected-source':
      return ref.label;
  }
}

export function refLabel(ref: ContextRef): string {
  return ref.label.trim() !== '' ? ref.label : defaultLabel(ref);
}

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

const str = (raw: Record<string, unknown>, key: string): string | undefined => (typeof raw[key] === 'string' ? (raw[key] as string) : undefined);
const line = (raw: Record<string, unknown>, key: string): number | undefined => (typeof raw[key] === 'number' && Number.isInteger(raw[key]) && (raw[key] as number) > 0 ? (raw[key] as number) : undefined);

function withLines<T extends object>(ref: T, raw: Record<string, unknown>): T {
  const start = line(raw, 'lineStart');
  const end = line(raw, 'lineEnd');
  return { ...ref, ...(start !== undefined ? { lineStart: start } : {}), ...(end !== undefined ? { lineEnd: end } : {}) };
}

/**
 * A stored or restored reference, read defensively; null when it is not one. Drafts saved before
 * references had their present shape carried `{ kind, path }` for files and folders: those are
 * read as references to that path.
 */
export function readContextRef(value: unknown): ContextRef | null {
  const raw = record(value);
  if (!raw) return null;
  const label = str(raw, 'label') ?? '';
  switch (raw.kind) {
    case 'file':
    case 'folder': {
      const relativePath = str(raw, 'relativePath') ?? str(raw, 'path');
      if (relativePath === undefined) return null;
      const base = { projectPath: str(raw, 'projectPath') ?? '', relativePath, label: label || relativePath };
      return raw.kind === 'file' ? withLines({ kind: 'file' as const, ...base }, raw) : { kind: 'folder', ...base };
    }
    case 'selection': {
      const snapshotText = str(raw, 'snapshotText');
      if (snapshotText === undefined) return null;
      const ref: ContextRef = { kind: 'selection', snapshotText, label };
      const projectPath = str(raw, 'projectPath');
      const relativePath = str(raw, 'relativePath');
      return withLines({ ...ref, ...(projectPath ? { projectPath } : {}), ...(relativePath ? { relativePath } : {}) }, raw);
    }
    case 'diff': {
      const snapshotText = str(raw, 'snapshotText');
      const paths = Array.isArray(raw.relativePaths) ? raw.relativePaths.filter((p): p is string => typeof p === 'string') : [];
      return snapshotText === undefined ? null : { kind: 'diff', projectPath: str(raw, 'projectPath') ?? '', relativePaths: paths, snapshotText, label };
    }
    case 'terminal-output': {
      const snapshotText = str(raw, 'snapshotText');
      return snapshotText === undefined ? null : { kind: 'terminal-output', snapshotText, label };
    }
    case 'error': {
      const title = str(raw, 'title');
      return title === undefined ? null : { kind: 'error', title, detail: str(raw, 'detail') ?? '', label };
    }
    case 'main-message': {
      const sourceSessionId = str(raw, 'sourceSessionId');
      const messageId = str(raw, 'messageId');
      return sourceSessionId && messageId ? { kind: 'main-message', sourceSessionId, messageId, label } : null;
    }
    case 'side-chat-message': {
      const sideChatSessionId = str(raw, 'sideChatSessionId');
      const messageId = str(raw, 'messageId');
      return sideChatSessionId && messageId ? { kind: 'side-chat-message', sideChatSessionId, messageId, label } : null;
    }
    case 'connected-source': {
      const source = str(raw, 'source');
      return source ? { kind: 'connected-source', source, label } : null;
    }
    default:
      return null;
  }
}

export function readContextRefs(values: readonly unknown[] | undefined): ContextRef[] {
  return (values ?? []).map(readContextRef).filter((ref): ref is ContextRef => ref !== null);
}

// ---- the shelf of pending references ----------------------------------------------------------

export interface PendingRef {
  token: string;
  key: string;
  ref: ContextRef;
  label: string;
}

export type AddResult = { outcome: 'added'; item: PendingRef } | { outcome: 'present'; item: PendingRef } | { outcome: 'cap' };

export function pendingItem(ref: ContextRef, token: string): PendingRef {
  return { token, key: refKey(ref), ref, label: refLabel(ref) };
}

/** Adds a reference unless its key is already there (nothing changes) or the shelf is full. */
export function addPending(list: readonly PendingRef[], ref: ContextRef, token: string): { list: PendingRef[]; result: AddResult } {
  const key = refKey(ref);
  const existing = list.find((item) => item.key === key);
  if (existing) return { list: [...list], result: { outcome: 'present', item: existing } };
  if (list.length >= SHELF_LIMIT) return { list: [...list], result: { outcome: 'cap' } };
  const item = pendingItem(ref, token);
  return { list: [...list, item], result: { outcome: 'added', item } };
}

/** Removes exactly the items whose tokens were sent; chips added meanwhile stay. */
export function consumePending(list: readonly PendingRef[], sentTokens: readonly string[]): PendingRef[] {
  const sent = new Set(sentTokens);
  return list.filter((item) => !sent.has(item.token));
}

/** A whole new list: de-duplicated by key, cut at the shelf limit. */
export function replacePending(refs: readonly ContextRef[], newToken: () => string): PendingRef[] {
  const out: PendingRef[] = [];
  for (const ref of refs) {
    if (out.length >= SHELF_LIMIT) break;
    if (out.some((item) => item.key === refKey(ref))) continue;
    out.push(pendingItem(ref, newToken()));
  }
  return out;
}

// ---- selections and chips -------------------------------------------------------------------

const CSS_BRACES = /[{};]/;
const CSS_WORDS = /:host|font-size:|display:/;

/** A selection's label: its first line, white space collapsed, at most 48 characters. */
export function selectionLabel(text: string): string {
  if (text.trim() === '' || (CSS_BRACES.test(text) && CSS_WORDS.test(text))) return 'selection';
  const first = (text.split('\n').find((entry) => entry.trim() !== '') ?? '').replace(/\s+/g, ' ').trim();
  return first.length > 48 ? `${first.slice(0, 47)}…` : first;
}

const fileName = (path: string): string => path.split('/').filter(Boolean).pop() ?? path;

function lineRange(start: number | undefined, end: number | undefined): string | null {
  if (start === undefined) return null;
  return end !== undefined && end !== start ? `${start}-${end}` : `${start}`;
}

/** The word after a chip's dot; the page's texts say it in the reader's language. */
export type ChipKind = 'file' | 'lines' | 'selection' | 'terminal' | 'error' | 'folder' | 'diff' | 'main-message' | 'side-chat-message' | 'connected-source';

/**
 * What a chip shows: the main text and its kind after the dot (with the line count for "lines").
 * `labelOf` gives the label as the reader sees it.
 */
export function chipText(ref: ContextRef, labelOf: (ref: ContextRef) => string = refLabel): { main: string; kind: ChipKind; lines?: number } {
  switch (ref.kind) {
    case 'file': {
      const range = lineRange(ref.lineStart, ref.lineEnd);
      if (!range) return { main: fileName(ref.relativePath) || labelOf(ref), kind: 'file' };
      const count = (ref.lineEnd ?? ref.lineStart!) - ref.lineStart! + 1;
      return { main: `${fileName(ref.relativePath)}:${range}`, kind: 'lines', lines: count };
    }
    case 'selection': {
      const range = lineRange(ref.lineStart, ref.lineEnd);
      const main = ref.relativePath ? fileName(ref.relativePath) : labelOf(ref);
      return { main: range ? `${main}:${range}` : main, kind: 'selection' };
    }
    case 'terminal-output':
      return { main: labelOf(ref), kind: 'terminal' };
    case 'error':
      return { main: ref.title || labelOf(ref), kind: 'error' };
    case 'folder':
      return { main: labelOf(ref), kind: 'folder' };
    case 'diff':
      return { main: labelOf(ref), kind: 'diff' };
    default:
      return { main: labelOf(ref), kind: ref.kind };
  }
}

const cut800 = (text: string): string => (text.length > 800 ? text.slice(0, 800) : text);

export function chipTooltip(ref: ContextRef, labelOf: (ref: ContextRef) => string = refLabel): string {
  if (ref.kind === 'error') return cut800(`${ref.title}\n${ref.detail}`);
  if (ref.kind === 'terminal-output') return cut800(ref.snapshotText);
  if (ref.kind === 'file' || ref.kind === 'folder') return ref.relativePath;
  return labelOf(ref);
}

// ---- sending over a remote host ----------------------------------------------------------------

const PROJECT_ID = /^project-[0-9a-f]{24}$/;
const within = (text: string | undefined, max: number): boolean => text === undefined || text.length <= max;

function safeRelativePath(path: string): boolean {
  return path.length <= 512 && !path.includes('\\') && !path.split('/').includes('..') && !path.startsWith('/') && !/^[A-Za-z]:/.test(path);
}

/** Whether a remote host takes this reference as it is. */
export function remoteAccepts(ref: ContextRef): boolean {
  switch (ref.kind) {
    case 'main-message':
      return within(ref.label, 512) && ref.sourceSessionId.length >= 1 && ref.sourceSessionId.length <= 256 && ref.messageId.length >= 1 && ref.messageId.length <= 256;
    case 'side-chat-message':
      return within(ref.label, 512) && ref.sideChatSessionId.length >= 1 && ref.sideChatSessionId.length <= 256 && ref.messageId.length >= 1 && ref.messageId.length <= 256;
    case 'file':
    case 'folder':
      return within(ref.label, 512) && PROJECT_ID.test(ref.projectPath) && safeRelativePath(ref.relativePath);
    case 'selection':
      return within(ref.snapshotText, 65536) && within(ref.label, 65536);
    case 'diff':
    case 'terminal-output':
      return within(ref.snapshotText, 65536) && within(ref.label, 512);
    case 'error':
      return within(ref.label, 512) && within(ref.title, 512) && within(ref.detail, 65536);
    case 'connected-source':
      return ref.source === 'apple-health' && ref.label === 'Apple Health';
  }
}

/** The text a reference becomes inside the prompt when it cannot travel as a reference. */
export function refAsText(ref: ContextRef): string {
  switch (ref.kind) {
    case 'diff':
    case 'terminal-output':
    case 'selection':
      return ref.snapshotText.trim() === '' ? refLabel(ref) : `${refLabel(ref)}\n${ref.snapshotText}`;
    case 'error':
      return [ref.label, ref.title, ref.detail].filter((entry) => entry.trim() !== '').join('\n');
    default:
      return refLabel(ref);
  }
}

/**
 * The text and references a prompt carries. Over a local host references go as they are; over a
 * remote host each one it would refuse is appended to the text instead (blank lines apart).
 */
export function promptWithRefs(text: string, refs: readonly ContextRef[], remote: boolean): { text: string; contextRefs: ContextRef[] } {
  if (!remote) return { text, contextRefs: [...refs] };
  const sent = refs.filter(remoteAccepts);
  const inline = refs.filter((ref) => !remoteAccepts(ref)).map(refAsText);
  const joined = [text.trimEnd(), ...inline].filter((entry) => entry !== '').join('\n\n');
  return { text: inline.length > 0 ? joined : text, contextRefs: sent };
}
