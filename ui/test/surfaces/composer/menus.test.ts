import { describe, expect, it } from 'vitest';
import {
  applyMention,
  applySlash,
  interpretSlash,
  matchMentions,
  matchSlash,
  menuGroupLabel,
  mentionEntries,
  recentPaths,
  samePromptSources,
  slashEntries,
  triggerWordAt,
  type SlashContext,
} from '../../../src/surfaces/composer/composerMenus';

const skills = [
  { id: 'skill-review', name: 'review', enabled: true },
  { id: 'skill-docs', name: 'docs', enabled: false },
  { id: 'skill-plans', name: 'writing-plans', enabled: true },
  { id: 'skill-bad', name: 'compact', enabled: true },
];

const base: SlashContext = {
  conversation: false,
  hasSession: true,
  streaming: false,
  compactionRunning: false,
  compactionSupported: true,
  projectTrusted: true,
  goalEnabled: true,
  skills,
  extensionCommands: [{ name: 'deploy', extension: 'Shipper' }, { name: 'review', extension: 'Shadow' }],
  backendCommands: [],
};

describe('slash command interpretation on submit', () => {
  it.each([
    ['/compact keep the API notes', {}, { kind: 'compact', instructions: 'keep the API notes' }],
    ['/summarize', {}, { kind: 'compact' }],
    ['/compact a\u0001b', {}, { kind: 'compact', instructions: 'ab' }],
    ['/scheme', {}, { kind: 'scheme', scheme: 'off' }],
    ['/scheme fusion and more words', {}, { kind: 'scheme', scheme: 'fusion' }],
    ['/scheme bogus', {}, { kind: 'scheme', scheme: 'off' }],
    ['/ultra-code', {}, { kind: 'scheme', scheme: 'ultra-code' }],
    ['/scheme fusion', { conversation: true }, { kind: 'send' }],
    ['/goal ship the release', {}, { kind: 'mode', mode: 'goal', text: 'ship the release' }],
    ['/agent', {}, { kind: 'mode', mode: 'agent', text: '' }],
    ['/kb', {}, { kind: 'open', surface: 'knowledge' }],
    ['/cards', {}, { kind: 'open', surface: 'cards' }],
    ['/docs write them', {}, { kind: 'skill-disabled', message: 'Skill "docs" is disabled — enable it in Settings → Skills' }],
    ['/unknown thing', {}, { kind: 'send' }],
    ['plain text', {}, { kind: 'send' }],
  ])('%s', (text, over, expected) => {
    expect(interpretSlash(text, { ...base, ...over })).toEqual(expected);
  });

  it('sends a skill as its marker text, aliases included, with the request after the separator', () => {
    const review = interpretSlash('/review check the parser', base);
    expect(review).toMatchObject({ kind: 'skill', skillId: 'skill-review', request: 'check the parser' });
    expect(review.kind === 'skill' && review.text.split('\n')).toEqual([
      '[tavro-skill:review]',
      'Follow the installed skill "review" (id: skill-review). Apply its workflow to the user request below.',
      '---',
      'check the parser',
    ]);
    const alias = interpretSlash('/write-plan', base);
    expect(alias).toMatchObject({ kind: 'skill', skillId: 'skill-plans', request: '' });
    expect(alias.kind === 'skill' && alias.text.endsWith('(no additional user request)')).toBe(true);
  });
});

describe('slash menu entries', () => {
  it('keeps reserved and shadowed names out, hides schemes in conversations and explains unavailable entries', () => {
    const names = (ctx: SlashContext) => slashEntries(ctx).map((entry) => entry.name);
    expect(names(base)).toEqual(['compact', 'flashcards', 'knowledge', 'scheme', 'ultra-code', 'fusion', 'auto', 'agent', 'goal', 'review', 'docs', 'writing-plans', 'deploy']);
    expect(names({ ...base, conversation: true })).not.toContain('scheme');
    expect(names({ ...base, backendCommands: ['review'] })).not.toContain('review');
    const unavailable = (ctx: Partial<SlashContext>, name: string) => slashEntries({ ...base, ...ctx }).find((entry) => entry.name === name)?.unavailable;
    expect(unavailable({ streaming: true }, 'compact')).toBe('Wait for the current run to finish');
    expect(unavailable({ hasSession: false }, 'compact')).toBe('Start or select a session first');
    expect(unavailable({ compactionRunning: true }, 'compact')).toBe('Compaction already running');
    expect(unavailable({}, 'docs')).toBe('Enable this skill in Settings → Skills');
    expect(unavailable({ projectTrusted: false }, 'review')).toBe('Trust the project first');
    expect(unavailable({ goalEnabled: false }, 'goal')).toBe('Enable the Goal extension in Settings → Extensions');
    expect(slashEntries(base).find((entry) => entry.name === 'deploy')?.description).toBe('From extension Shipper');
  });

  it('ranks exact and prefix names before aliases and descriptions', () => {
    const entries = slashEntries(base);
    expect(matchSlash(entries, 'comp').map((entry) => entry.name)[0]).toBe('compact');
    expect(matchSlash(entries, 'kb').map((entry) => entry.name)).toEqual(['knowledge']);
    expect(matchSlash(entries, 'zzz')).toEqual([]);
  });

  it.each([
    ['mode alone switches and clears', '/goa', 'goal', false, { text: '', submit: false, mode: 'goal' }],
    ['mode with text rewrites and submits', '/goa fix it', 'goal', false, { text: '/goal fix it', submit: true }],
    ['skill rewrites and submits', '/rev', 'review', false, { text: '/review', submit: true }],
    ['command with arguments gets a space', '/comp', 'compact', false, { text: '/compact ', submit: false }],
    ['command without arguments gets none', '/flash', 'flashcards', false, { text: '/flashcards', submit: false }],
    ['Tab only completes the name', '/rev', 'review', true, { text: '/review ', submit: false }],
  ])('%s', (_name, text, entryName, completeOnly, expected) => {
    const at = triggerWordAt(text, text.indexOf(' ') < 0 ? text.length : text.indexOf(' '), '/')!;
    const entry = slashEntries(base).find((e) => e.name === entryName)!;
    expect(applySlash(text, at, entry, completeOnly)).toMatchObject(expected);
  });

  it('opens only for a slash that starts the text and a mention that starts a word', () => {
    expect(triggerWordAt('/comp', 5, '/')).toEqual({ start: 0, end: 5, word: 'comp' });
    expect(triggerWordAt('see /comp', 9, '/')).toBeNull();
    expect(triggerWordAt('look at @git', 12, '@')).toEqual({ start: 8, end: 12, word: 'git' });
    expect(triggerWordAt('mail a@b', 8, '@')).toBeNull();
  });
});

describe('mention menu', () => {
  const recent = [
    { path: '/p/src/main.ts', kind: 'file' as const },
    { path: '/p/docs', kind: 'folder' as const },
  ];
  const entries = mentionEntries(['fs'], recent);

  it('orders by kind with an empty word and by score with a typed one', () => {
    expect(matchMentions(entries, '').map((e) => e.name)).toEqual(['@terminal', '@workspace', '@git:diff', '@git:status', '@mcp:fs', '@main.ts', '@docs']);
    expect(matchMentions(entries, 'git:s').map((e) => e.name)).toEqual(['@git:status']);
    // Description only (score 50 + rank) ranks after a name substring (30 + rank).
    expect(matchMentions(entries, 'content').map((e) => e.name)).toEqual(['@main.ts', '@docs']);
    expect(matchMentions(entries, 'nothing-like-it')).toEqual([]);
    const many = mentionEntries([], Array.from({ length: 20 }, (_, i) => ({ path: `/p/f${String(i).padStart(2, '0')}.ts`, kind: 'file' as const })));
    expect(matchMentions(many, 'f')).toHaveLength(12);
  });

  it('turns a file into a context reference and inserts other entries as text', () => {
    const text = 'explain @mai please';
    const at = triggerWordAt(text, 12, '@')!;
    const file = entries.find((e) => e.name === '@main.ts')!;
    expect(applyMention(text, at, file, '/p')).toMatchObject({ text: 'explain please', contextRef: { kind: 'file', projectPath: '/p', relativePath: 'src/main.ts', label: '/p/src/main.ts' } });
    expect(applyMention(text, at, file)).toMatchObject({ contextRef: { kind: 'file', projectPath: '', relativePath: '/p/src/main.ts' } });
    const git = entries.find((e) => e.name === '@git:diff')!;
    expect(applyMention(text, at, git)).toEqual({ text: 'explain @git:diff please', caret: 18 });
  });
});

describe('prompt sources equality', () => {
  const tools = [{ presentation: { targetPaths: ['src/a.ts'] } }];
  const user = { id: 'u1', role: 'user', text: 'fix it', tools: [], contextRefs: [] };
  const reply = { id: 'a1', role: 'assistant', text: 'Look', tools, contextRefs: undefined };
  it.each([
    ['a reply text delta', [user, { ...reply, text: 'Looking' }], true],
    ['an edited prompt', [{ ...user, text: 'fix that' }, reply], false],
    ['a new tool on the reply', [user, { ...reply, tools: [...tools] }], false],
    ['a new message', [user, reply, { ...reply, id: 'a2' }], false],
    ['a replaced message id', [user, { ...reply, id: 'a9' }], false],
  ])('%s → %s', (_name, next, same) => {
    expect(samePromptSources([user, reply], next)).toBe(same);
  });
});

describe('menus in the Chinese locale', () => {
  it('describes entries, reasons and groups in Chinese, and a Chinese word finds an entry by its description', () => {
    const zh = slashEntries({ ...base, streaming: true, locale: 'zh-CN' });
    const compact = zh.find((entry) => entry.name === 'compact')!;
    expect([compact.description, compact.unavailable, menuGroupLabel(compact, 'zh-CN')]).toEqual(['压缩上下文', '请等当前运行结束', '命令']);
    expect(zh.find((entry) => entry.name === 'deploy')?.description).toBe('来自扩展 Shipper');
    const mentions = mentionEntries([], [{ path: '/p/src/a.ts', kind: 'file' }], 'zh-CN');
    expect(mentions.map((entry) => [entry.name, entry.description, menuGroupLabel(entry, 'zh-CN')])).toContainEqual(['@a.ts', '包含文件内容：/p/src/a.ts', '工作区文件']);
    expect(matchMentions(mentions, '终端').map((entry) => entry.name)).toEqual(['@terminal']);
  });
});

describe('recent paths for the mention menu', () => {
  it('takes the files the tools read and changed, newest first', () => {
    const messages = [
      { tools: [{ presentation: { targetPaths: ['/p/old.ts'] } }] },
      { tools: [{ presentation: { targetPaths: ['/p/src/read.ts'], changedPaths: ['/p/src/changed.ts'] } }] },
    ];
    expect(recentPaths(messages).map((entry) => entry.path)).toEqual(['/p/src/changed.ts', '/p/src/read.ts', '/p/old.ts']);
  });
});
