// Pure rules of the user bubble: what of a stored prompt is the user's own words, the leading
// slash command or skill, and when the bubble folds.
import { parseSkillInvocation, stripHostBlocks } from '../composer/promptMarkers';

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

/** Signs that the host wrapped instruction blocks around the prompt. */
const HOST_BLOCK_SIGNS = /\[tavro[- ]|<(?:context_ref|startup_context|side_chat_context|walkthrough-context)\b|Operating contract for this turn:|^---\n(?:User|Current user message):/m;

export interface BubbleWords {
  /** The skill the prompt invokes, shown as a chip instead of its marker text. */
  skill: string | null;
  slash: SlashSplit | null;
  body: string;
}

/**
 * What the bubble shows of a prompt: a skill marker becomes the skill and the request; host blocks
 * are stripped; a plain prompt is kept as typed (its own "---" lines included).
 */
export function bubbleWords(text: string): BubbleWords {
  if (text.startsWith('[tavro-skill:')) {
    const invocation = parseSkillInvocation(text);
    if (invocation) return { skill: invocation.skill, slash: null, body: invocation.request ?? '' };
  }
  const words = HOST_BLOCK_SIGNS.test(text) ? stripHostBlocks(text) : text;
  const slash = splitSlashCommand(words);
  return { skill: null, slash, body: slash ? slash.rest : words };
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
