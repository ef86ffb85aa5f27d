// The walkthrough area's texts the page assumes when the host keeps none: the instruction that
// asks for short replies in concise chat, and the template a custom walkthrough starts from.

export const CONCISE_CHAT_PROMPT = [
  'Answer briefly. Lead with the result, then only the facts the user needs to act on it.',
  'Skip preambles, restated questions and closing summaries; use short lists instead of long paragraphs.',
  'Show code only where it changed, and say where it lives.',
].join('\n');

export const WALKTHROUGH_TEMPLATE = [
  'Write a walkthrough of the reply above for someone reading the change for the first time.',
  'Go through what was done in order: the files touched, why each change was needed, and how the parts fit together.',
  'Point out anything the reader should check or run, and any risk left open.',
  'Keep it to numbered steps with one or two sentences each.',
].join('\n');

export function walkthroughDefaults(): Record<string, unknown> {
  return { enabled: true, autoGenerate: false, concisePrompt: CONCISE_CHAT_PROMPT, mode: 'default', custom: { model: null, prompt: WALKTHROUGH_TEMPLATE } };
}
