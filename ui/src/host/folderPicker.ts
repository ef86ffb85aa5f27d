// The shell's native folder chooser. A plain browser has none; callers ask the user for a path instead.
import { isInShell, shellInvoke } from './shell';

/** True when a native folder chooser can be shown (the page runs inside the desktop shell). */
export function canPickFolder(): boolean {
  return isInShell();
}

/**
 * Shows the shell's folder chooser; resolves to the chosen folder, or null when the user cancelled.
 * Rejects with the shell's error text when the dialog could not be shown.
 */
export async function pickFolder(title: string): Promise<string | null> {
  const chosen = await shellInvoke<unknown>('dialog_open', { directory: true, multiple: false, title });
  const first = Array.isArray(chosen) ? chosen[0] : chosen;
  return typeof first === 'string' && first.trim() !== '' ? first.trim() : null;
}
