// Which actions a context menu offers for a target, in order, given what the window allows.
import type { ContextActionText } from './contextActions.i18n';
import { imageMenu } from './imageMenu';
import type { ContextTarget } from './targets';

export type ContextAction =
  | 'add-to-chat'
  | 'ask-about'
  | 'generate-flashcard'
  | 'explain'
  | 'fix'
  | 'review'
  | 'tests'
  | 'explain-failure'
  | 'fix-error'
  | 'open'
  | 'reveal'
  | 'save-as'
  | 'copy'
  | 'copy-image'
  | 'copy-relative-path'
  | 'copy-absolute-path'
  | 'quote-in-composer'
  | 'retry'
  | 'truncate-after'
  | 'fork'
  | 'side-chat'
  | 'open-changed-files'
  | 'apply-to-file';

export interface MenuCapabilities {
  hasProject: boolean;
  canReveal: boolean;
  sideChatAvailable: boolean;
  applyAvailable: boolean;
  openChangedFilesAvailable: boolean;
  canSendPreset: boolean;
  canSaveAs: boolean;
  /** Images can be added to the next prompt (a composer and an active chat). */
  canAddMediaAttachment?: boolean;
}

export type DisabledHint = 'unavailable' | 'noChat' | 'remote';

export type MenuEntry =
  | { type: 'item'; action: ContextAction; disabled: DisabledHint | null; danger?: boolean; label?: ContextActionText }
  | { type: 'separator' }
  | { type: 'submenu'; items: MenuEntry[] };

const SEP: MenuEntry = { type: 'separator' };

function item(action: ContextAction, enabled = true, hint: DisabledHint = 'unavailable', danger = false): MenuEntry {
  return { type: 'item', action, disabled: enabled ? null : hint, ...(danger ? { danger } : {}) };
}

/** Separators never lead, trail or repeat. */
export function tidySeparators(entries: MenuEntry[]): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const entry of entries) {
    if (entry.type === 'separator' && (out.length === 0 || out[out.length - 1]!.type === 'separator')) continue;
    out.push(entry);
  }
  while (out.length > 0 && out[out.length - 1]!.type === 'separator') out.pop();
  return out;
}

export function buildMenu(target: ContextTarget, caps: MenuCapabilities): MenuEntry[] {
  const reveal = item('reveal', caps.canReveal, 'remote');
  switch (target.surface) {
    case 'file-tree-file':
      return tidySeparators([
        item('add-to-chat', caps.hasProject),
        item('ask-about', caps.hasProject),
        SEP,
        item('open', caps.applyAvailable),
        reveal,
        SEP,
        item('copy-relative-path', caps.hasProject),
        item('copy-absolute-path'),
        ...(caps.hasProject ? [{ type: 'submenu', items: [item('explain'), item('review'), item('tests')] } as MenuEntry] : []),
      ]);
    case 'file-tree-folder':
      return tidySeparators([item('add-to-chat', caps.hasProject), item('ask-about', caps.hasProject), SEP, reveal, item('copy-relative-path', caps.hasProject), item('copy-absolute-path')]);
    case 'path-chip':
      return tidySeparators([
        item('open'),
        ...(caps.canSaveAs || target.canSaveAs ? [item('save-as')] : []),
        item('add-to-chat', caps.hasProject),
        SEP,
        item('copy-relative-path', caps.hasProject),
        item('copy-absolute-path'),
        reveal,
      ]);
    case 'selection':
      return tidySeparators([item('generate-flashcard', caps.canSendPreset, 'noChat'), item('add-to-chat'), ...(caps.sideChatAvailable ? [item('side-chat')] : []), SEP, item('copy')]);
    case 'code-block':
      return tidySeparators([item('copy'), item('add-to-chat'), item('ask-about'), item('apply-to-file', caps.applyAvailable), item('open', Boolean(target.relativePath) && caps.applyAvailable)]);
    case 'message-user':
    case 'message-assistant': {
      const c = target.capabilities;
      return tidySeparators([
        item('copy'),
        item('quote-in-composer'),
        SEP,
        ...(c.canRetry ? [item('retry')] : []),
        item('truncate-after', true, 'unavailable', true),
        ...(c.canFork ? [item('fork')] : []),
        ...(c.canSideChat && caps.sideChatAvailable ? [item('side-chat')] : []),
        SEP,
        item('add-to-chat'),
        ...(caps.openChangedFilesAvailable ? [item('open-changed-files')] : []),
      ]);
    }
    case 'diff-row':
      return tidySeparators([item('open', caps.applyAvailable), item('add-to-chat'), item('explain'), item('review'), item('ask-about')]);
    case 'tool-card':
      return tidySeparators([item('copy'), item('add-to-chat'), item('explain-failure'), item('fix-error'), item('open', Boolean(target.relatedPath) && caps.applyAvailable)]);
    case 'terminal-selection':
    case 'error':
      return tidySeparators([item('add-to-chat'), item('explain-failure'), item('fix-error'), item('copy'), ...(caps.sideChatAvailable ? [item('side-chat')] : [])]);
    case 'media-image':
      return tidySeparators(imageMenu(target, { ...caps, canAddMediaAttachment: caps.canAddMediaAttachment ?? false }));
  }
}

/** Keeps only the actions this window can run (and the separators and submenus around them). */
export function runnableEntries(entries: MenuEntry[], canRun: (action: ContextAction) => boolean): MenuEntry[] {
  const kept = entries.flatMap((entry): MenuEntry[] => {
    if (entry.type === 'item') return canRun(entry.action) ? [entry] : [];
    if (entry.type === 'submenu') {
      const items = runnableEntries(entry.items, canRun);
      return items.length > 0 ? [{ type: 'submenu', items }] : [];
    }
    return [entry];
  });
  return tidySeparators(kept);
}

export const PRESET_PROMPTS: Partial<Record<ContextAction, string>> = {
  explain: 'Explain the attached context. Be concrete about behavior, edge cases, and risks.',
  fix: 'Fix the attached code or error. Keep the change minimal and state assumptions.',
  review: 'Review the attached change. List issues by severity with concrete fixes.',
  tests: 'Propose focused tests for the attached code. Include cases and rationale.',
  'explain-failure': 'Explain why this failed and the most likely root cause.',
  'fix-error': 'Fix this error. Inspect related files as needed and apply a minimal fix.',
  'generate-flashcard':
    'Create exactly one flashcard (一张) from the attached selection ref as the source. The front must be an atomic question. The back answer must be at most two sentences. You MUST call `flashcard_create` — do not treat a textual “already created” claim as success without calling the tool.',
};
