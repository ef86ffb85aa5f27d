// The text conventions that travel with prompts: the skill invocation marker and the instruction
// blocks the host wraps around a prompt, which must never be shown back as the user's words.

export const NO_REQUEST = '(no additional user request)';

/** Slash names that are commands or modes, never read back as a skill invocation. */
const NON_SKILL_SLASH_NAMES = new Set([
  'compact', 'summarize', 'compress', 'ultra-code', 'fusion', 'scheme', 'knowledge', 'doccards', 'flashcards', 'cards', 'notes', 'wiki', 'agent', 'goal',
]);

export const PROMPT_META_TAGS = [
  '[tavro-prompt-meta kind="mode:agent" version="5" applies="every-turn"]',
  '[tavro-prompt-meta kind="mode:goal" version="2" applies="goal-mode"]',
  '[tavro-prompt-meta kind="concise-chat" version="2" applies="when-enabled"]',
  '[tavro-prompt-meta kind="artifact:decision" version="9" applies="artifacts-enabled"]',
] as const;

/** The text sent for a skill invocation: marker line, instruction line, separator, request. */
export function buildSkillInvocation(skillName: string, skillId: string, request: string): string {
  const body = request.trim() === '' ? NO_REQUEST : request.trim();
  return [`[tavro-skill:${skillName}]`, `Follow the installed skill "${skillName}" (id: ${skillId}). Apply its workflow to the user request below.`, '---', body].join('\n');
}

export interface SkillInvocation {
  skill: string;
  /** The user's request, or null when there was none. */
  request: string | null;
}

function requestOf(rest: string): string | null {
  const trimmed = rest.trim();
  return trimmed === '' || trimmed === NO_REQUEST ? null : trimmed;
}

/** Reads a stored prompt back as a skill invocation, or null when it is not one. */
export function parseSkillInvocation(text: string): SkillInvocation | null {
  if (text.startsWith('[tavro-skill:')) {
    const close = text.indexOf(']');
    if (close < 0) return null;
    const skill = text.slice('[tavro-skill:'.length, close).trim();
    if (!skill) return null;
    const lines = text.slice(close + 1).split('\n');
    const after = (marker: (line: string) => boolean): string | undefined => {
      const index = lines.findIndex(marker);
      return index < 0 ? undefined : lines.slice(index + 1).join('\n');
    };
    const rest = after((line) => line.trim() === '## User request') ?? after((line) => line.trim() === '---') ?? '';
    return { skill, request: requestOf(rest) };
  }
  const slash = /^\/([A-Za-z0-9][\w.-]*)(?:[ \t]+([\s\S]*))?$/.exec(text.trim());
  if (slash && !NON_SKILL_SLASH_NAMES.has(slash[1]!.toLowerCase())) {
    return { skill: slash[1]!, request: requestOf(slash[2] ?? '') };
  }
  return null;
}

const USER_SEPARATORS = ['User:', 'Current user message:'];

function afterLastSeparator(text: string, label: string): string | null {
  const lines = text.split('\n');
  for (let index = lines.length - 2; index >= 0; index -= 1) {
    if (lines[index]!.trim() === '---' && lines[index + 1]!.trim() === label) return lines.slice(index + 2).join('\n');
  }
  return null;
}

function isBoundaryLine(line: string): boolean {
  const trimmed = line.trim();
  return trimmed === '---' || trimmed === 'User:';
}

/** Removes product blocks: an opening "[tavro-…]" / "[tavro …]" tag up to its closing tag, a "---" or "User:" line, or the end. */
function removeProductBlocks(text: string): string {
  const lines = text.split('\n');
  const out: string[] = [];
  let index = 0;
  while (index < lines.length) {
    const line = lines[index]!;
    const open = /^\s*\[tavro[- ][^\]]*\]/.exec(line);
    if (!open || /^\s*\[\/tavro/.test(line)) {
      out.push(line);
      index += 1;
      continue;
    }
    // The tag line itself may close the block ("[tavro-x]…[/tavro-x]").
    const sameLineClose = line.slice(open[0].length).search(/\[\/tavro[^\]]*\]/);
    if (sameLineClose >= 0) {
      const tail = line.slice(open[0].length + sameLineClose).replace(/^\[\/tavro[^\]]*\]/, '');
      if (tail.trim()) out.push(tail);
      index += 1;
      continue;
    }
    index += 1;
    while (index < lines.length) {
      const current = lines[index]!;
      const close = /\[\/tavro[^\]]*\]/.exec(current);
      if (close) {
        const tail = current.slice(close.index + close[0].length);
        if (tail.trim()) out.push(tail);
        index += 1;
        break;
      }
      if (isBoundaryLine(current)) break;
      index += 1;
    }
  }
  return out.join('\n');
}

/** The user's own words of a stored prompt, without the instruction blocks the host wrapped around them. */
export function stripHostBlocks(input: string): string {
  let text = input.replace(/\r\n?/g, '\n');
  for (const label of USER_SEPARATORS) {
    const after = afterLastSeparator(text, label);
    if (after !== null) text = after;
  }
  const plan = /^\s*\[tavro-plan-execute:(inline|verify)\s+v\d+\]\s*Plan:\s*(.+)/.exec(text);
  if (plan) return `${plan[1] === 'verify' ? '验证计划' : '执行计划'}：${plan[2]!.split('\n')[0]!.trim()}`;
  text = text.replace(/<(context_ref|startup_context|side_chat_context|walkthrough-context)\b[^>]*>[\s\S]*?<\/\1\s*>/g, '');
  text = text.replace(/\[tavro plan context v\d+[^\]]*\][\s\S]*?\[end plan context\]/g, '');
  text = removeProductBlocks(text);
  const contract = text.indexOf('Operating contract for this turn:');
  if (contract >= 0) text = text.slice(0, contract);
  text = text
    .split('\n')
    .filter((line) => {
      const trimmed = line.trim();
      return !trimmed.startsWith('[tavro-prompt-meta') && !trimmed.startsWith('[tavro-') && trimmed !== '---';
    })
    .join('\n');
  text = text.trim().replace(/^(?:User:|Current user message:)[ \t]*\n?/, '');
  return text.replace(/\n{3,}/g, '\n\n').trim();
}
