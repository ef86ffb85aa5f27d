// Runs a context action on its target through the handlers the window has.
import type { ComposerShelf } from './composerShelf';
import type { ContextActionText } from './contextActions.i18n';
import { runImageAction, type ImageActionHandlers } from './imageMenu';
import { PRESET_PROMPTS, type ContextAction } from './menus';
import { targetCopyText, targetToRef, quoteInto, type ContextTarget } from './targets';

export type RevealResult = 'ok' | 'not-desktop' | 'missing' | 'not-local' | 'failed';

export interface ActionEnv extends ImageActionHandlers {
  shelf: ComposerShelf | null;
  notify(level: 'error' | 'info' | 'success', key: ContextActionText, params?: Record<string, string>): void;
  copy(text: string): Promise<boolean>;
  /** Opens the right panel's review tab; absent when the window has none. */
  openReview?(): void;
  /** Opens a file in the document preview. */
  openPath?(path: { absolutePath: string; relativePath?: string; title: string }): void;
  /** Shows a file in the system's file manager. */
  reveal?(absolutePath: string): Promise<RevealResult>;
  /** Saves a copy of a file where the user chooses (its own notices). */
  saveAs?(absolutePath: string): Promise<void>;
  /** Opens the inline editor of a user message (edit and resend this turn). */
  retry?(messageId: string): void;
  /** Removes the conversation after this message. */
  truncateAfter?(messageId: string): Promise<void>;
  /** Forks the session at this message and opens the fork; an error text when it failed. */
  fork?(sessionId: string, messageId: string): Promise<string | null>;
  /** Opens a side chat seeded with the target; absent when the window has none. */
  openSideChat?(target: ContextTarget): void;
}

type Runners = Omit<ActionEnv, 'shelf' | 'notify' | 'copy'>;

const RUNNER: Partial<Record<ContextAction, keyof Runners>> = {
  'open-changed-files': 'openReview',
  open: 'openPath',
  'apply-to-file': 'openPath',
  reveal: 'reveal',
  'save-as': 'saveAs',
  retry: 'retry',
  'truncate-after': 'truncateAfter',
  fork: 'fork',
  'side-chat': 'openSideChat',
  'copy-image': 'copyImage',
};

/** The actions this window can run (those that need a handler it has); the menus show no others. */
export function canRunAction(action: ContextAction, env: Runners): boolean {
  switch (action) {
    case 'add-to-chat':
    case 'ask-about':
    case 'copy':
    case 'copy-relative-path':
    case 'copy-absolute-path':
    case 'quote-in-composer':
      return true;
    default: {
      const runner = RUNNER[action];
      return runner ? Boolean(env[runner]) : action in PRESET_PROMPTS;
    }
  }
}

const fileName = (path: string): string => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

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
  if (target.surface === 'media-image') return runImageAction(action, target, { ...env, focusComposer: () => env.shelf?.focus() });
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
    case 'open': {
      const found = paths(target);
      if (!found || !env.openPath) return;
      env.openPath({ absolutePath: found.absolute, relativePath: found.relative, title: fileName(found.absolute) });
      return;
    }
    case 'reveal': {
      const found = paths(target);
      if (!found || !env.reveal) return;
      const outcome = await env.reveal(found.absolute);
      if (outcome === 'not-desktop') env.notify('error', 'reveal.notDesktop');
      else if (outcome === 'not-local') env.notify('info', 'hint.remote');
      else if (outcome === 'missing') env.notify('info', 'reveal.missing', { path: found.absolute });
      else if (outcome === 'failed') env.notify('error', 'reveal.failed');
      return;
    }
    case 'save-as': {
      const found = paths(target);
      if (found) await env.saveAs?.(found.absolute);
      return;
    }
    case 'apply-to-file': {
      if (!(await env.copy(targetCopyText(target)))) return env.notify('error', 'notice.copyFailed');
      const found = paths(target);
      if (found && env.openPath) {
        env.openPath({ absolutePath: found.absolute, relativePath: found.relative, title: fileName(found.absolute) });
        env.notify('info', 'notice.appliedOpened', { path: found.relative });
      } else env.notify('info', 'notice.applied');
      return;
    }
    case 'retry':
      if (target.surface === 'message-user' || target.surface === 'message-assistant') env.retry?.(target.messageId);
      return;
    case 'truncate-after':
      if (target.surface === 'message-user' || target.surface === 'message-assistant') await env.truncateAfter?.(target.messageId);
      return;
    case 'fork': {
      if ((target.surface !== 'message-user' && target.surface !== 'message-assistant') || !env.fork) return;
      const error = await env.fork(target.sessionId, target.messageId);
      if (error !== null) env.notify('error', 'notice.forkFailed', { error });
      return;
    }
    case 'side-chat':
      env.openSideChat?.(target);
      return;
    default:
      return;
  }
}
