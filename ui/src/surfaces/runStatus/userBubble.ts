// Pure rules of the user bubble: the leading slash command and when the bubble folds.

/** Text taller than this folds the bubble. */
export const BUBBLE_FOLD_PX = 78;

export interface SlashSplit {
  command: string;
  rest: string;
}

/** A leading "/command" (a letter, then letters, digits, "_", ":", "." or "-") followed by whitespace or the end. */
export function splitSlashCommand(text: string): SlashSplit | null {
  // The lookahead keeps paths ("/usr/bin") and fractions ("/3") as prose.
  const match = /^\/([A-Za-z][\w:.-]*)(?=\s|$)/.exec(text);
  if (!match) return null;
  return { command: match[1]!, rest: text.slice(match[0].length).replace(/^\s+/, '') };
}

/** A bubble folds when it carries attachments or its text is taller than the fold height. */
export function bubbleCollapsible(attachmentCount: number, textHeightPx: number): boolean {
  return attachmentCount > 0 || textHeightPx > BUBBLE_FOLD_PX;
}

/** The send button of the inline editor. */
export function editSubmitKind(options: { pendingSteer: boolean; unchanged: boolean; lastPrompt: boolean }): 'save-adjust' | 'retry' | 'send-new' {
  if (options.pendingSteer) return 'save-adjust';
  return options.unchanged && options.lastPrompt ? 'retry' : 'send-new';
}
