// The one composer context actions put references into: the primary composer registers itself
// while it is mounted; actions find it here (they live in other surfaces and know no composer).
import type { AddResult, ContextRef } from './references';

export interface ComposerShelf {
  add(ref: ContextRef): AddResult;
  focus(): void;
  /** Replaces the composer's text with what `edit` makes of it. */
  editText(edit: (text: string) => string): void;
  /** Sends a prompt at once with the shelf's pending references. */
  send(text: string): void;
  /** Adds files (an image made by another surface, say) as attachments of the next prompt. */
  attach(files: File[]): void;
}

let current: ComposerShelf | null = null;

export function registerComposerShelf(shelf: ComposerShelf): () => void {
  current = shelf;
  return () => {
    if (current === shelf) current = null;
  };
}

export function composerShelf(): ComposerShelf | null {
  return current;
}
