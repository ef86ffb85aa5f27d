// What the composer reads on every keystroke and pick, apart from the menus themselves: where a
// "/word" or "@word" starts, a skill's slash name, and whether the prompt history changed. The
// menus' entries and the reading of a submitted slash text come with the menus' own module.
import type { SkillInfo } from './composerMenus';

/** The name a skill is invoked by: its name when it is one word, else its id. */
export function skillSlashName(skill: SkillInfo): string {
  const name = skill.name.trim();
  return name !== '' && !/\s/.test(name) ? name : skill.id;
}

export interface WordAt {
  start: number;
  end: number;
  /** The word after the trigger character. */
  word: string;
}

/** The "/word" or "@word" that the caret ends, when the trigger starts a word. */
export function triggerWordAt(text: string, caret: number, trigger: '/' | '@'): WordAt | null {
  let start = caret;
  while (start > 0 && !/\s/.test(text[start - 1]!)) start -= 1;
  if (text[start] !== trigger) return null;
  // A slash command is only a command at the start of the text.
  if (trigger === '/' && text.slice(0, start).trim() !== '') return null;
  const word = text.slice(start + 1, caret);
  if (word.includes(trigger)) return null;
  return { start, end: caret, word };
}

interface PromptSource {
  id: string;
  role: string;
  text: string;
  tools?: unknown[];
  contextRefs?: unknown[];
}

/**
 * Whether two message lists give the composer the same prompt history and recent paths: a
 * streamed delta changes only a reply's text, so the composer is not re-rendered under the
 * user's keystrokes.
 */
export function samePromptSources(a: readonly PromptSource[], b: readonly PromptSource[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x === y) continue;
    if (x.id !== y.id || x.role !== y.role || x.tools !== y.tools || x.contextRefs !== y.contextRefs) return false;
    if (x.role === 'user' && x.text !== y.text) return false;
  }
  return true;
}
