// Comments on passages of a previewed document: which block a selection belongs to, and how its
// quote reads in the comment form.

/** The blocks a comment can be attached to: one paragraph, heading, list item, quote, row or code block. */
export const COMMENT_BLOCKS = 'p, li, h1, h2, h3, h4, h5, h6, blockquote, tr, pre';
const QUOTE_LIMIT = 120;

/** The quote shown above the comment: white space collapsed, at most 120 characters. */
export function commentQuote(text: string): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  return flat.length > QUOTE_LIMIT ? `${flat.slice(0, QUOTE_LIMIT - 1)}…` : flat;
}

function blockOf(node: Node, container: HTMLElement): HTMLElement | null {
  const element = node instanceof Element ? node : node.parentElement;
  const block = element?.closest<HTMLElement>(COMMENT_BLOCKS) ?? null;
  return block && container.contains(block) && block !== container ? block : null;
}

/**
 * The block a selected range lies in, as its position among the container's blocks; null when the
 * range runs over several blocks or lies in none.
 */
export function anchorOfRange(range: Range, container: HTMLElement): number | null {
  const start = blockOf(range.startContainer, container);
  const end = blockOf(range.endContainer, container);
  if (!start || !end) return null;
  const block = start === end ? start : start.contains(end) ? start : end.contains(start) ? end : null;
  if (!block) return null;
  const index = [...container.querySelectorAll(COMMENT_BLOCKS)].indexOf(block);
  return index >= 0 ? index : null;
}

/** The block at an anchor, while the document still has it. */
export function blockAt(container: HTMLElement, anchor: number): HTMLElement | null {
  return (container.querySelectorAll<HTMLElement>(COMMENT_BLOCKS)[anchor] as HTMLElement | undefined) ?? null;
}
