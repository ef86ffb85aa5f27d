// Runs a context action on its target through the handlers the window has.
import type { ComposerShelf } from './composerShelf';
import type { ContextActionText } from './contextActions.i18n';
import { PRESET_PROMPTS, type ContextAction } from './menus';
import { targetCopyText, targetToRef, quoteInto, type ContextTarget } from './targets';

export interface ActionEnv {
  shelf: ComposerShelf | null;
  notify(level: 'error' | 'info', key: ContextActionText): void;
  copy(text: string): Promise<boolean>;
  /** Opens the right panel's review tab; absent when the window has none. */
  openReview?(): void;
  /** Opens a side chat seeded with the target; absent when the window has none. */
  openSideChat?(target: ContextTarget): void;
}

/** The actions this build can run; the menus show no others. */
export function canRunAction(action: ContextAction, env: Pick<ActionEnv, 'openReview' | 'openSideChat'>): boolean {
  switch (action) {
    case 'add-to-chat':
    case 'ask-about':
    case 'copy':
    case 'copy-relative-path':
    case 'copy-absolute-path':
    case 'quote-in-composer':
      return true;
    case 'open-changed-files':
      return Boolean(env.openReview);
    case 'side-chat':
      return Boolean(env.openSideChat);
    default:
      return action in PRESET_PROMPTS;
  }
}

function paths(target: ContextTarget): { relative: string; absolute: string } | null {
  switch (target.surface) {
    case 'file-tree-file':
    case 'file-tree-folder':
    case 'path-chip':
      return { relative: target.relativePath, absolute: target.absolutePath };
    case 'selection':
    case 'code-block':
      return target.projectPath && target.relativePath ? { relative: target.relativePath, absolute: `${target.projectPath}/${target.relativePath}`.replace(/\/{2,}/g, '/') } : null;
    case 'diff-row':
      return { relative: target.relativePath, absolute: `${target.projectPath}/${target.relativePath}`.replace(/\/{2,}/g, '/') };
    case 'tool-card':
      return target.relatedPath ? { relative: target.relatedPath, absolute: target.relatedPath } : null;
    default:
      return null;
  }
}

/** Adds the target's reference to the shelf; false (with its notice) when that did not happen. */
function addToChat(target: ContextTarget, env: ActionEnv, asSelection = false): boolean {
  const ref = targetToRef(target, asSelection);
  if (!ref) {
    env.notify('error', 'notice.nothing');
    return false;
  }
  if (!env.shelf) {
    env.notify('error', 'notice.noComposer');
    return false;
  }
  if (env.shelf.add(ref).outcome === 'cap') {
    env.notify('error', 'notice.cap');
    return false;
  }
  return true;
}

async function copy(text: string, env: ActionEnv): Promise<void> {
  if (!(await env.copy(text))) env.notify('error', 'notice.copyFailed');
}

export async function runAction(action: ContextAction, target: ContextTarget, env: ActionEnv): Promise<void> {
  const preset = PRESET_PROMPTS[action];
  if (preset) {
    // A flashcard is always made from the selected text itself, not from a file range.
    const asSelection = action === 'generate-flashcard' && (target.surface === 'selection' || target.surface === 'code-block');
    if (addToChat(target, env, asSelection)) env.shelf?.send(preset);
    return;
  }
  switch (action) {
    case 'add-to-chat':
      addToChat(target, env);
      return;
    case 'ask-about':
      if (addToChat(target, env)) env.shelf?.focus();
      return;
    case 'copy':
      return copy(targetCopyText(target), env);
    case 'copy-relative-path':
    case 'copy-absolute-path': {
      const found = paths(target);
      return copy(found ? (action === 'copy-relative-path' ? found.relative : found.absolute) : target.label, env);
    }
    case 'quote-in-composer': {
      if (!env.shelf) return env.notify('error', 'notice.noComposer');
      const text = target.surface === 'message-user' || target.surface === 'message-assistant' ? target.text : targetCopyText(target);
      env.shelf.editText((existing) => quoteInto(existing, text));
      env.shelf.focus();
      return;
    }
    case 'open-changed-files':
      env.openReview?.();
      return;
    case 'side-chat':
      env.openSideChat?.(target);
      return;
    default:
      return;
  }
}
