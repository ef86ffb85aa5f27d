// Brings a delegated task's card into view from the pill or the tasks panel.

/** Brings a task's card into the middle of the view and focuses it. */
export function jumpToCard(toolCallId: string | null): boolean {
  if (!toolCallId) return false;
  const card = document.querySelector<HTMLElement>(`[data-testid="subagent-card"][data-tool-call-id="${CSS.escape(toolCallId)}"]`);
  if (!card) return false;
  const smooth = !window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
  card.scrollIntoView({ block: 'center', behavior: smooth ? 'smooth' : 'auto' });
  card.tabIndex = -1;
  card.focus({ preventScroll: true });
  return true;
}
