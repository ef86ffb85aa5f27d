// Brings a timeline entry's tool card (else its message) to the middle of the transcript.
export function scrollToGoalItem(entry: { toolCallId?: string; messageId?: string }): void {
  const byTool = entry.toolCallId ? document.querySelector<HTMLElement>(`[data-tool-call-id="${CSS.escape(entry.toolCallId)}"]`) : null;
  const target = byTool ?? (entry.messageId ? document.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(entry.messageId)}"]`) : null);
  if (!target) return;
  const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
  target.scrollIntoView({ block: 'center', behavior: reduced ? 'auto' : 'smooth' });
}
