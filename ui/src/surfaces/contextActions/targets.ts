// What a context menu acts on, and the reference each target gives.
import type { MediaImageTarget } from './imageMenu';
import { SNAPSHOT_LIMIT, selectionLabel, type ContextRef } from './references';

export type ContextTarget =
  | { surface: 'file-tree-file' | 'file-tree-folder' | 'path-chip'; projectPath: string | null; relativePath: string; absolutePath: string; label: string; canSaveAs?: boolean }
  | { surface: 'selection'; selectedText: string; label: string; projectPath?: string; relativePath?: string; lineStart?: number; lineEnd?: number; absolutePath?: string }
  | { surface: 'code-block'; selectedText: string; label: string; projectPath?: string; relativePath?: string; lineStart?: number; lineEnd?: number }
  | { surface: 'message-user' | 'message-assistant'; sessionId: string; messageId: string; text: string; label: string; capabilities: { canRetry: boolean; canFork: boolean; canSideChat: boolean } }
  | { surface: 'diff-row'; projectPath: string; relativePath: string; snapshotText: string; label: string }
  | { surface: 'tool-card'; toolCallId: string; toolName: string; outputText: string; relatedPath?: string; label: string }
  | { surface: 'terminal-selection'; selectedText: string; label: string }
  | { surface: 'error'; title: string; detail: string; label: string }
  | MediaImageTarget;

export type ContextSurface = ContextTarget['surface'];

const cut = (text: string): string => (text.length > SNAPSHOT_LIMIT ? text.slice(0, SNAPSHOT_LIMIT) : text);

/**
 * The reference a target becomes, or null when it gives none. A selection or code block with a
 * project, a relative path and a start line is a file range; `asSelection` keeps it a selection
 * (what a flashcard needs).
 */
export function targetToRef(target: ContextTarget, asSelection = false): ContextRef | null {
  switch (target.surface) {
    case 'file-tree-file':
    case 'path-chip':
      return target.projectPath === null ? null : { kind: 'file', projectPath: target.projectPath, relativePath: target.relativePath, label: target.label || target.relativePath };
    case 'file-tree-folder':
      return target.projectPath === null ? null : { kind: 'folder', projectPath: target.projectPath, relativePath: target.relativePath, label: target.label || target.relativePath || '.' };
    case 'selection':
    case 'code-block': {
      if (target.selectedText.trim() === '') return null;
      const { projectPath, relativePath, lineStart, lineEnd } = target;
      if (!asSelection && projectPath && relativePath && lineStart !== undefined) {
        return { kind: 'file', projectPath, relativePath, lineStart, ...(lineEnd !== undefined ? { lineEnd } : {}), label: relativePath };
      }
      const snapshotText = cut(target.selectedText);
      return {
        kind: 'selection',
        snapshotText,
        label: target.surface === 'selection' ? target.label || selectionLabel(snapshotText) : target.label,
        ...(projectPath ? { projectPath } : {}),
        ...(relativePath ? { relativePath } : {}),
        ...(lineStart !== undefined ? { lineStart } : {}),
        ...(lineEnd !== undefined ? { lineEnd } : {}),
      };
    }
    case 'message-user':
    case 'message-assistant':
      return { kind: 'main-message', sourceSessionId: target.sessionId, messageId: target.messageId, label: target.label };
    case 'diff-row':
      return { kind: 'diff', projectPath: target.projectPath, relativePaths: [target.relativePath], snapshotText: cut(target.snapshotText), label: target.label };
    case 'tool-card':
      return { kind: 'terminal-output', snapshotText: cut(target.outputText), label: target.label };
    case 'terminal-selection':
      return { kind: 'terminal-output', snapshotText: cut(target.selectedText), label: target.label };
    case 'error':
      return { kind: 'error', title: target.title, detail: cut(target.detail), label: target.label };
    case 'media-image':
      // An image travels as an attachment, not as a reference.
      return null;
  }
}

const joinPath = (root: string, relative: string): string => `${root}/${relative}`.replace(/\/{2,}/g, '/');
const isAbsolute = (path: string): boolean => path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('~/');

/**
 * A path shown in a message (a document chip, a tool's file pill): its path relative to the project
 * when it lies inside it, and its absolute path (a relative one is taken from the project folder).
 */
export function pathChipTarget(path: string, projectPath: string | null): ContextTarget {
  const root = projectPath ? projectPath.replace(/\/+$/, '') : null;
  const absolutePath = isAbsolute(path) || !root ? path : joinPath(root, path.replace(/^(\.\/)+/, ''));
  const relativePath = root && absolutePath.startsWith(`${root}/`) ? absolutePath.slice(root.length + 1) : isAbsolute(path) ? path : path.replace(/^\.\//, '');
  const label = absolutePath.split(/[\\/]/).filter(Boolean).pop() ?? path;
  return { surface: 'path-chip', projectPath, relativePath, absolutePath, label, canSaveAs: isAbsolute(absolutePath) };
}

/** The text Copy puts on the clipboard for a target. */
export function targetCopyText(target: ContextTarget): string {
  switch (target.surface) {
    case 'selection':
    case 'code-block':
    case 'terminal-selection':
      return target.selectedText;
    case 'message-user':
    case 'message-assistant':
      return target.text;
    case 'tool-card':
      return target.outputText;
    case 'error':
      return `${target.title}\n${target.detail}`;
    case 'diff-row':
      return target.snapshotText;
    default:
      return target.label;
  }
}

/** Every line prefixed "> ", appended after the existing text (trimmed at its end) and a blank line. */
export function quoteInto(existing: string, message: string): string {
  const quoted = message
    .split('\n')
    .map((entry) => `> ${entry}`)
    .join('\n');
  const before = existing.trimEnd();
  return before === '' ? quoted : `${before}\n\n${quoted}`;
}
