// The composer's slash and mention menus: which entries exist, how a typed word ranks them, what
// applying one does to the text, and how a slash text is read when it is submitted.
import { fill, type SurfaceLocale } from '../text';
import { menuTexts } from './composerMenus.i18n';
import { buildSkillInvocation } from './promptMarkers';
import { skillSlashName, type WordAt } from './menuTrigger';

export { samePromptSources, skillSlashName, triggerWordAt, type WordAt } from './menuTrigger';

type MenuTextKey = keyof typeof menuTexts;

/** Never used for skills or extension commands. */
export const RESERVED_SLASH_NAMES = new Set([
  'compact', 'summarize', 'compress', 'agent', 'goal', 'plan', 'ask', 'scheme', 'ultra-code', 'knowledge', 'kb', 'doccards', 'flashcards', 'cards', 'notes', 'wiki',
]);

export const SCHEMES = ['off', 'ultra-code', 'reviewed-delivery', 'fusion', 'auto'] as const;

const SKILL_ALIASES: Record<string, string> = { 'write-plan': 'writing-plans', 'optimize-prompts': 'optimize-prompt', 'prompt-optimize': 'optimize-prompt' };

export interface SkillInfo {
  id: string;
  name: string;
  enabled: boolean;
}

export interface SlashContext {
  conversation: boolean;
  hasSession: boolean;
  streaming: boolean;
  compactionRunning: boolean;
  compactionSupported: boolean;
  projectTrusted: boolean;
  goalEnabled: boolean;
  skills: SkillInfo[];
  extensionCommands: { name: string; extension: string }[];
  /** The language of descriptions and reasons; English when not given. */
  locale?: SurfaceLocale;
  /** Commands an external agent backend offers; they hide entries of the same name. */
  backendCommands: string[];
}

export type SlashKind = 'command' | 'mode' | 'skill' | 'extension' | 'backend';

export interface SlashEntry {
  name: string;
  aliases: string[];
  kind: SlashKind;
  group: 'Commands' | 'Modes' | 'Skills' | 'Extensions';
  description: string;
  /** Why the entry cannot be used right now. */
  unavailable?: string;
  takesArgs: boolean;
  skillId?: string;
}

function menuText(locale: SurfaceLocale | undefined, key: MenuTextKey, params?: Record<string, string>): string {
  return fill(menuTexts[key], locale ?? 'en', params);
}

function compactUnavailable(ctx: SlashContext): string | undefined {
  if (!ctx.hasSession) return menuText(ctx.locale, 'compact.noSession');
  if (ctx.streaming) return menuText(ctx.locale, 'compact.streaming');
  if (ctx.compactionRunning) return menuText(ctx.locale, 'compact.running');
  if (!ctx.compactionSupported) return menuText(ctx.locale, 'compact.unsupported');
  if (!ctx.projectTrusted) return menuText(ctx.locale, 'untrusted');
  return undefined;
}

export function slashEntries(ctx: SlashContext): SlashEntry[] {
  const say = (key: MenuTextKey, params?: Record<string, string>) => menuText(ctx.locale, key, params);
  const entries: SlashEntry[] = [
    { name: 'compact', aliases: ['summarize', 'compress'], kind: 'command', group: 'Commands', description: say('compact'), unavailable: compactUnavailable(ctx), takesArgs: true },
    { name: 'flashcards', aliases: ['cards', 'doccards'], kind: 'command', group: 'Commands', description: say('flashcards'), takesArgs: false },
    { name: 'knowledge', aliases: ['kb', 'notes', 'wiki'], kind: 'command', group: 'Commands', description: say('knowledge'), takesArgs: false },
  ];
  if (!ctx.conversation) {
    entries.push(
      { name: 'scheme', aliases: [], kind: 'command', group: 'Commands', description: say('scheme'), takesArgs: true },
      ...(['ultra-code', 'fusion', 'auto'] as const).map(
        (scheme): SlashEntry => ({ name: scheme, aliases: [], kind: 'command', group: 'Commands', description: say('schemeShortcut', { scheme }), takesArgs: false }),
      ),
    );
  }
  entries.push(
    { name: 'agent', aliases: [], kind: 'mode', group: 'Modes', description: say('agent'), takesArgs: true },
    {
      name: 'goal',
      aliases: [],
      kind: 'mode',
      group: 'Modes',
      description: say('goal'),
      unavailable: ctx.goalEnabled ? undefined : say('goalUnavailable'),
      takesArgs: true,
    },
  );
  const taken = new Set(entries.flatMap((entry) => [entry.name, ...entry.aliases]));
  for (const skill of ctx.skills) {
    const name = skillSlashName(skill);
    if (RESERVED_SLASH_NAMES.has(name) || taken.has(name)) continue;
    taken.add(name);
    const aliases = Object.entries(SKILL_ALIASES)
      .filter(([, target]) => target === name)
      .map(([alias]) => alias);
    entries.push({
      name,
      aliases,
      kind: 'skill',
      group: 'Skills',
      description: skill.name,
      unavailable: !skill.enabled ? say('skillDisabled') : !ctx.projectTrusted ? say('untrusted') : undefined,
      takesArgs: true,
      skillId: skill.id,
    });
  }
  for (const command of ctx.extensionCommands) {
    if (RESERVED_SLASH_NAMES.has(command.name) || taken.has(command.name)) continue;
    taken.add(command.name);
    entries.push({ name: command.name, aliases: [], kind: 'extension', group: 'Extensions', description: say('fromExtension', { name: command.extension }), takesArgs: true });
  }
  const hidden = new Set(ctx.backendCommands);
  return entries.filter((entry) => !hidden.has(entry.name));
}

/** Ranks slash entries by the typed word: name before alias, prefix before substring, then description. */
export function matchSlash(entries: SlashEntry[], word: string): SlashEntry[] {
  const query = word.toLowerCase();
  const scored: { entry: SlashEntry; score: number; index: number }[] = [];
  entries.forEach((entry, index) => {
    const names = [entry.name, ...entry.aliases].map((n) => n.toLowerCase());
    let score: number | null = null;
    if (query === '') score = 0;
    else if (names.includes(query)) score = 0;
    else if (names[0]!.startsWith(query)) score = 10;
    else if (names.some((n) => n.startsWith(query))) score = 15;
    else if (names.some((n) => n.includes(query))) score = 30;
    else if (entry.description.toLowerCase().includes(query)) score = 50;
    if (score !== null) scored.push({ entry, score, index });
  });
  return scored.sort((a, b) => a.score - b.score || a.index - b.index).map((s) => s.entry);
}

export interface SlashApplied {
  text: string;
  caret: number;
  /** Submit right away (a skill, or a mode with text after it). */
  submit: boolean;
  /** A mode entry applied with nothing after it switches the mode. */
  mode?: 'agent' | 'goal';
}

/** What applying a slash entry does to the composer text. `completeOnly`: Tab, which only completes the name. */
export function applySlash(text: string, at: WordAt, entry: SlashEntry, completeOnly: boolean): SlashApplied {
  const rest = text.slice(at.end).replace(/^\s+/, '');
  if (completeOnly) {
    const head = `/${entry.name} `;
    return { text: head + rest, caret: head.length, submit: false };
  }
  if (entry.kind === 'mode' && rest.trim() === '') return { text: '', caret: 0, submit: false, mode: entry.name as 'agent' | 'goal' };
  if (entry.kind === 'skill' || entry.kind === 'mode') {
    const next = `/${entry.name}${rest ? ` ${rest}` : ''}`;
    return { text: next, caret: next.length, submit: true };
  }
  const head = entry.takesArgs ? `/${entry.name} ` : `/${entry.name}`;
  return { text: head + rest, caret: head.length, submit: false };
}

export type SlashAction =
  | { kind: 'compact'; instructions?: string }
  | { kind: 'scheme'; scheme: string }
  | { kind: 'open'; surface: 'knowledge' | 'cards' }
  | { kind: 'mode'; mode: 'agent' | 'goal'; text: string }
  | { kind: 'skill'; skillId: string; name: string; request: string; text: string }
  | { kind: 'skill-disabled'; message: string }
  | { kind: 'send' };

/** Control characters other than tab and line breaks. */
function withoutControls(value: string): string {
  return [...value].filter((char) => {
    const code = char.codePointAt(0)!;
    return !((code < 32 && char !== '\t' && char !== '\n' && char !== '\r') || code === 127);
  }).join('');
}

/** How a submitted slash text is carried out; anything unknown is sent as written. */
export function interpretSlash(text: string, ctx: Pick<SlashContext, 'conversation' | 'skills'>): SlashAction {
  const match = /^\/([^\s/]+)(?:\s+([\s\S]*))?$/.exec(text.trim());
  if (!match) return { kind: 'send' };
  const name = match[1]!.toLowerCase();
  const rest = (match[2] ?? '').trim();
  if (['compact', 'summarize', 'compress'].includes(name)) {
    const instructions = withoutControls(rest).slice(0, 2048).trim();
    return instructions ? { kind: 'compact', instructions } : { kind: 'compact' };
  }
  if (!ctx.conversation) {
    if (name === 'scheme') {
      const wanted = rest.split(/\s+/)[0] ?? '';
      return { kind: 'scheme', scheme: (SCHEMES as readonly string[]).includes(wanted) ? wanted : 'off' };
    }
    if (name === 'ultra-code' || name === 'fusion' || name === 'auto') return { kind: 'scheme', scheme: name };
  }
  if (['knowledge', 'kb', 'notes', 'wiki', 'doccards'].includes(name)) return { kind: 'open', surface: 'knowledge' };
  if (name === 'flashcards' || name === 'cards') return { kind: 'open', surface: 'cards' };
  if (name === 'agent' || name === 'goal') return { kind: 'mode', mode: name, text: rest };
  const wanted = SKILL_ALIASES[name] ?? name;
  const skill = ctx.skills.find((s) => skillSlashName(s).toLowerCase() === wanted || s.id.toLowerCase() === wanted);
  if (skill && !RESERVED_SLASH_NAMES.has(wanted)) {
    if (!skill.enabled) return { kind: 'skill-disabled', message: `Skill "${skill.name}" is disabled — enable it in Settings → Skills` };
    return { kind: 'skill', skillId: skill.id, name: skill.name, request: rest, text: buildSkillInvocation(skill.name, skill.id, rest) };
  }
  return { kind: 'send' };
}

// ---- mentions -------------------------------------------------------------------------------

export type MentionKind = 'context' | 'git' | 'mcp' | 'file' | 'folder';

export interface MentionEntry {
  name: string;
  label: string;
  description: string;
  kind: MentionKind;
  /** The path of a file or folder entry. */
  path?: string;
}

const KIND_RANK: Record<MentionKind, number> = { context: 0, git: 1, mcp: 2, file: 3, folder: 4 };
const MENTION_GROUP_KEYS: Record<MentionKind, MenuTextKey> = {
  context: 'group.context',
  git: 'group.git',
  mcp: 'group.mcp',
  file: 'group.file',
  folder: 'group.file',
};

/** The heading a menu entry is listed under, in the locale. */
export function menuGroupLabel(entry: { group: SlashEntry['group'] } | { kind: MentionKind }, locale: SurfaceLocale): string {
  return 'group' in entry ? menuText(locale, `group.${entry.group}`) : menuText(locale, MENTION_GROUP_KEYS[entry.kind]);
}
export const MENTION_LIMIT = 12;

export function mentionEntries(mcpServers: string[], recent: { path: string; kind: 'file' | 'folder' }[], locale?: SurfaceLocale): MentionEntry[] {
  const say = (key: MenuTextKey, params?: Record<string, string>) => menuText(locale, key, params);
  const entries: MentionEntry[] = [
    { name: '@workspace', label: 'workspace', description: say('workspace'), kind: 'context' },
    { name: '@terminal', label: 'terminal', description: say('terminal'), kind: 'context' },
    { name: '@git:status', label: 'git:status', description: say('gitStatus'), kind: 'git' },
    { name: '@git:diff', label: 'git:diff', description: say('gitDiff'), kind: 'git' },
  ];
  for (const server of mcpServers) entries.push({ name: `@mcp:${server}`, label: `mcp:${server}`, description: say('mcpServer', { server }), kind: 'mcp' });
  for (const item of recent) {
    const base = item.path.split('/').filter(Boolean).pop() ?? item.path;
    entries.push({
      name: `@${base}`,
      label: base,
      description: say(item.kind === 'file' ? 'fileContent' : 'folderContent', { path: item.path }),
      kind: item.kind,
      path: item.path,
    });
  }
  return entries;
}

/** The 12 best mention entries for a typed word (lower-cased), best first, ties by name. */
export function matchMentions(entries: MentionEntry[], word: string): MentionEntry[] {
  const query = word.toLowerCase();
  const scored: { entry: MentionEntry; score: number }[] = [];
  for (const entry of entries) {
    const rank = KIND_RANK[entry.kind];
    if (query === '') {
      scored.push({ entry, score: rank * 100 });
      continue;
    }
    const name = entry.name.toLowerCase().replace(/^@/, '');
    const label = entry.label.toLowerCase();
    let base: number | null = null;
    if (name === query || label === query) base = 0;
    else if (name.startsWith(query) || label.startsWith(query)) base = 10;
    else if (name.includes(query) || label.includes(query)) base = 30;
    else if (entry.description.toLowerCase().includes(query)) base = 50;
    if (base !== null) scored.push({ entry, score: base + rank });
  }
  return scored
    .sort((a, b) => a.score - b.score || a.entry.name.localeCompare(b.entry.name))
    .slice(0, MENTION_LIMIT)
    .map((s) => s.entry);
}

export interface MentionApplied {
  text: string;
  caret: number;
  /** A file or folder becomes a context reference chip instead of text. */
  contextRef?: { kind: 'file' | 'folder'; projectPath: string; relativePath: string; label: string };
}

/** Applies a picked mention; a file or folder becomes a reference under the project (if any). */
export function applyMention(text: string, at: WordAt, entry: MentionEntry, projectPath: string | null = null): MentionApplied {
  const before = text.slice(0, at.start);
  const after = text.slice(at.end);
  if ((entry.kind === 'file' || entry.kind === 'folder') && entry.path) {
    const joined = before.replace(/\s+$/, '') + (before.trim() && after.trim() ? ' ' : '') + after.replace(/^\s+/, '');
    return { text: joined, caret: Math.min(joined.length, before.replace(/\s+$/, '').length), contextRef: { kind: entry.kind, projectPath: projectPath ?? '', relativePath: mentionPath(entry.path, projectPath), label: entry.path } };
  }
  const inserted = `${entry.name} `;
  return { text: before + inserted + after.replace(/^\s+/, ''), caret: before.length + inserted.length };
}

/** A path inside the project is given relative to it; any other stays as it is. */
function mentionPath(path: string, projectPath: string | null): string {
  return projectPath && path.startsWith(`${projectPath}/`) ? path.slice(projectPath.length + 1) : path;
}

/** Files and folders the session's tools touched or its messages referenced, newest first. */
export function recentPaths(messages: { tools?: { presentation?: unknown }[]; contextRefs?: unknown[] }[], limit = 20): { path: string; kind: 'file' | 'folder' }[] {
  const seen = new Map<string, 'file' | 'folder'>();
  for (let i = messages.length - 1; i >= 0 && seen.size < limit; i--) {
    const message = messages[i]!;
    for (const ref of message.contextRefs ?? []) {
      const r = ref as { kind?: unknown; path?: unknown; relativePath?: unknown; label?: unknown };
      const path = typeof r.label === 'string' && r.label ? r.label : typeof r.relativePath === 'string' ? r.relativePath : r.path;
      if ((r.kind === 'file' || r.kind === 'folder') && typeof path === 'string' && !seen.has(path)) seen.set(path, r.kind);
    }
    for (const tool of message.tools ?? []) {
      const p = (tool.presentation ?? {}) as { targetPaths?: unknown; changedPaths?: unknown };
      for (const list of [p.changedPaths, p.targetPaths]) {
        if (!Array.isArray(list)) continue;
        for (const path of list) if (typeof path === 'string' && path.includes('/') && !seen.has(path)) seen.set(path, 'file');
      }
    }
  }
  return [...seen.entries()].slice(0, limit).map(([path, kind]) => ({ path, kind }));
}

