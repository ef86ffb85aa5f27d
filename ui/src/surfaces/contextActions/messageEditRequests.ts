// "Edit this turn" from a context menu: the user message with that id opens its inline editor.
type Opener = () => void;

const openers = new Map<string, Opener>();

/** A user message registers how to open its editor while it is shown. */
export function registerMessageEditor(messageId: string, open: Opener): () => void {
  openers.set(messageId, open);
  return () => {
    if (openers.get(messageId) === open) openers.delete(messageId);
  };
}

/** Opens the editor of a shown user message; false when that message is not on screen. */
export function requestMessageEdit(messageId: string): boolean {
  const open = openers.get(messageId);
  open?.();
  return Boolean(open);
}
