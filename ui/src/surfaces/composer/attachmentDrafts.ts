// The composer's pending attachments and context references per session. Browser storage keeps
// only the text and attachment hints of a draft; the attachments themselves (saved assets and the
// picked bytes) live here for the page's life, so switching sessions and back, or a send the host
// refuses after a switch, gives them back.
import type { Attachment } from '../../state/types';
import { readContextRefs, refKey, type ContextRef } from '../contextActions/references';

export interface PendingAttachment {
  localId: string;
  name: string;
  mimeType: string;
  byteSize: number;
  status: 'queued' | 'saving' | 'ready' | 'error';
  error?: string;
  attachment?: Attachment;
  /** The bytes to save (already prepared); absent for an attachment a queued message already carries. */
  file?: Blob;
  /** A failed save was already retried on its own by an earlier press of Send. */
  autoRetried?: boolean;
}

/** The composer's pending context references (their shape and identity belong to context actions). */
export type ComposerContextRef = ContextRef;

export interface ComposerContent {
  text: string;
  attachments: PendingAttachment[];
  contextRefs: ComposerContextRef[];
}

export function pendingFromAttachment(attachment: Attachment, index: number): PendingAttachment {
  const record = attachment as Attachment & { name?: unknown; mimeType?: unknown; byteSize?: unknown };
  return {
    localId: `restored-${index}-${String(record.id ?? index)}`,
    name: typeof record.name === 'string' ? record.name : `attachment ${index + 1}`,
    mimeType: typeof record.mimeType === 'string' ? record.mimeType : 'application/octet-stream',
    byteSize: typeof record.byteSize === 'number' ? record.byteSize : 0,
    status: 'ready',
    attachment,
  };
}

function sameAttachment(a: PendingAttachment, b: PendingAttachment): boolean {
  if (a.localId === b.localId) return true;
  const idA = a.attachment?.id;
  return idA !== undefined && idA === b.attachment?.id;
}

function refsOf(value: unknown[] | undefined): ComposerContextRef[] {
  return readContextRefs(value);
}

/**
 * Puts a withdrawn message back in front of what the composer holds now: the text goes first
 * (a blank line apart from text typed since), attachments and references are added unless present.
 */
export function mergeRestored(current: ComposerContent, restored: ComposerContent): ComposerContent {
  const text = current.text.trim() === '' ? restored.text : restored.text.trim() === '' ? current.text : `${restored.text}\n\n${current.text}`;
  const attachments = [...restored.attachments.filter((a) => !current.attachments.some((b) => sameAttachment(a, b))), ...current.attachments];
  const present = new Set(current.contextRefs.map(refKey));
  const contextRefs = [...restored.contextRefs.filter((ref) => !present.has(refKey(ref))), ...current.contextRefs];
  return { text, attachments, contextRefs };
}

// Attachments of sends in flight, by asset id: a refused send gets back the entries with the picked
// bytes (which can be saved again), not only the host's records.
const inFlight = new Map<string, PendingAttachment>();

export function rememberInFlight(attachments: readonly PendingAttachment[]): () => void {
  const entries: [string, PendingAttachment][] = [];
  for (const pending of attachments) {
    if (pending.attachment?.id === undefined) continue;
    const id = String(pending.attachment.id);
    inFlight.set(id, pending);
    entries.push([id, pending]);
  }
  return () => {
    for (const [id, pending] of entries) if (inFlight.get(id) === pending) inFlight.delete(id);
  };
}

/** The composer entries for the attachments of a withdrawn message. */
export function pendingForRestore(attachments: readonly Attachment[] | undefined): PendingAttachment[] {
  return (attachments ?? []).map((attachment, index) => inFlight.get(String(attachment.id)) ?? pendingFromAttachment(attachment, index));
}

export function restoredContent(draft: { text: string; attachments?: Attachment[]; contextRefs?: unknown[] }): ComposerContent {
  return { text: draft.text, attachments: pendingForRestore(draft.attachments), contextRefs: refsOf(draft.contextRefs) };
}

const saved = new Map<string, Omit<ComposerContent, 'text'>>();

/** Keeps the attachments and references of a session the user switched away from. */
export function saveSessionExtras(sessionId: string, extras: Omit<ComposerContent, 'text'>): void {
  if (extras.attachments.length === 0 && extras.contextRefs.length === 0) saved.delete(sessionId);
  else saved.set(sessionId, { attachments: [...extras.attachments], contextRefs: [...extras.contextRefs] });
}

/** The saved attachments and references of a session, handed over once. */
export function takeSessionExtras(sessionId: string): Omit<ComposerContent, 'text'> {
  const extras = saved.get(sessionId);
  saved.delete(sessionId);
  return extras ?? { attachments: [], contextRefs: [] };
}

export function peekSessionExtras(sessionId: string): Omit<ComposerContent, 'text'> | undefined {
  return saved.get(sessionId);
}

/** A save that finished after its session was switched away updates the saved copy. */
export function patchSavedAttachment(localId: string, patch: Partial<PendingAttachment>): boolean {
  for (const extras of saved.values()) {
    const index = extras.attachments.findIndex((a) => a.localId === localId);
    if (index < 0) continue;
    extras.attachments[index] = { ...extras.attachments[index]!, ...patch };
    return true;
  }
  return false;
}

export function hasSavedAttachment(localId: string): boolean {
  for (const extras of saved.values()) if (extras.attachments.some((a) => a.localId === localId)) return true;
  return false;
}
