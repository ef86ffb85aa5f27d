import { describe, expect, it } from 'vitest';
import { classifyPath, documentTitle } from '../../../src/surfaces/documents/routes';
import { searchConversation } from '../../../src/surfaces/documents/conversationSearch';
import { saveDialogFilters } from '../../../src/host/localFiles';

const ctx = { projectPath: '/p/app', sessionActive: true, homeDir: '/home/u' };

describe('path routes, in order of precedence', () => {
  it.each([
    ['remote-asset:abc', ctx, { kind: 'media', assetId: 'abc' }],
    ['/home/u/.tavro/media/s1/a.png', ctx, { kind: 'media-file', absolutePath: '/home/u/.tavro/media/s1/a.png' }],
    ['/p/app/src/a.ts', ctx, { kind: 'project-file', relativePath: 'src/a.ts' }],
    ['./src/a.ts', ctx, { kind: 'project-file', relativePath: 'src/a.ts' }],
    ['file:///p/app/docs/My%20Plan.md', ctx, { kind: 'project-file', relativePath: 'docs/My Plan.md' }],
    ['/home/u/.tavro/skills/review/SKILL.md', ctx, { kind: 'skill', skillId: 'review', absolutePath: '/home/u/.tavro/skills/review/SKILL.md' }],
    ['/opt/tavro/host/skills/lint/x.md', ctx, { kind: 'skill', skillId: 'lint', absolutePath: '/opt/tavro/host/skills/lint/x.md' }],
    ['/home/u/.tavro/config.json', ctx, { kind: 'trusted-config', relativePath: 'config.json' }],
    ['/etc/hosts.txt', ctx, { kind: 'local-file', absolutePath: '/etc/hosts.txt', projectRelative: null }],
    ['/etc/hosts.txt', { ...ctx, sessionActive: false }, { kind: 'conversation', reason: 'outside-project' }],
    ['src/a.ts', { ...ctx, projectPath: null }, { kind: 'conversation', reason: 'outside-project' }],
    ['', ctx, { kind: 'conversation', reason: 'not-found' }],
  ])('%s', (path, context, want) => {
    expect(classifyPath(path, context)).toEqual(want);
  });

  it('titles drop the folder and a .md ending', () => {
    expect(documentTitle('/a/b/plan.md')).toBe('plan');
    expect(documentTitle('', 'Design.md')).toBe('Design');
    expect(documentTitle('')).toBe('Implementation Plan');
  });

  it('offers one save filter named by the upper-cased extension of 1 to 8 letters or digits', () => {
    expect(saveDialogFilters('a.svg')).toEqual([{ name: 'SVG', extensions: ['svg'] }]);
    expect(saveDialogFilters('notes')).toEqual([]);
    expect(saveDialogFilters('x.toolongext')).toEqual([]);
  });
});

describe('conversation search', () => {
  const msg = (id: string, text: string, tools: unknown[] = []) => ({ id, role: 'assistant' as const, status: 'done' as const, text, tools: tools as never });
  const plan = `# Plan for lifecycle\n\n${'Step details. '.repeat(10)}`;

  it('prefers what a write tool wrote over a reply that mentions the file', () => {
    const written = 'x'.repeat(90);
    const messages = [
      msg('1', 'intro', [{ toolCallId: 't', toolName: 'write_file', status: 'done', presentation: { targetPaths: ['docs/plan.md'], inputPreview: JSON.stringify({ content: written }) } }]),
      msg('2', `See docs/plan.md\n\n${plan}`),
    ];
    expect(searchConversation(messages, { path: 'docs/plan.md' })).toBe(written);
  });

  it('reads a truncated input preview leniently, with its escapes', () => {
    const content = `# Title\\n${'line\\t'.repeat(20)}`;
    const messages = [msg('1', '', [{ toolCallId: 't', toolName: 'edit', status: 'done', presentation: { targetPaths: ['a.md'], inputPreview: `{"path":"a.md","new_string":"${content}` } }])];
    expect(searchConversation(messages, { path: 'a.md' })).toBe(`# Title\n${'line\t'.repeat(20)}`);
  });

  it('takes a heading section of a reply that names the file, and finds the last SVG for a markup request', () => {
    expect(searchConversation([msg('1', `I wrote plan.md.\n\n${plan}`)], { path: '/x/plan.md' })).toBe(plan);
    const svg = '<svg viewBox="0 0 1 1"><rect/></svg>';
    expect(searchConversation([msg('1', `\`\`\`svg\n<svg>old</svg>\n\`\`\`\n\n\`\`\`svg\n${svg}\n\`\`\``)], { path: '.svg', markup: 'svg' })).toBe(svg);
    expect(searchConversation([msg('1', 'nothing here')], { path: 'missing.md' })).toBeNull();
  });
});
