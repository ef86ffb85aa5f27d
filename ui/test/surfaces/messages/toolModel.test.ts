import { describe, expect, it } from 'vitest';
import type { ToolCallLike, ToolPresentation } from '../../../src/surfaces/messages/types';
import {
  formatDuration,
  formatSize,
  shortenPath,
  toolActionLabel,
  toolActionVerb,
  toolActivityId,
  toolClusterKind,
  toolSummaryText,
  toolTimes,
  truncationInfo,
} from '../../../src/surfaces/messages/toolModel';

function tool(toolName: string, presentation: ToolPresentation = {}, status: ToolCallLike['status'] = 'done'): ToolCallLike {
  return { toolCallId: `t-${toolName}`, toolName, status, presentation };
}

describe('tool activity and grouping', () => {
  it.each([
    [tool('tavro_compact'), 'run.compacting', 'other'],
    [tool('mcp__github__search', {}, 'running'), 'mcp.call', 'other'],
    [tool('mcp__github__search', {}, 'error'), 'mcp.call.error', 'other'],
    [tool('mcp_gateway', { actionVerb: 'Listed' }), 'mcp.discovery', 'other'],
    [tool('tavro_toolbox', { actionVerb: 'Checked status' }), 'mcp.server.status', 'other'],
    [tool('skill_loader'), 'skill.use', 'other'],
    [tool('extension:foo'), 'extension.load', 'other'],
    [tool('run_tests', { kind: 'shell', command: 'npm test' }), 'test', 'command'],
    [tool('bash', { kind: 'shell', command: 'npx tsc --noEmit', actionVerb: 'Built' }), 'build', 'command'],
    [tool('spawn_process', { kind: 'process', command: 'sleep 10' }), 'process', 'read'],
    [tool('web_search', { kind: 'web' }), 'web.search', 'search'],
    [tool('web_fetch', { kind: 'web' }), 'web.fetch', 'web'],
    [tool('make_image', { kind: 'image' }), 'image', 'other'],
    [tool('render_video', { kind: 'video' }), 'video', 'other'],
    [tool('list_dir', { actionVerb: 'Explored', kind: 'filesystem' }), 'explore', 'search'],
    [tool('grep', { kind: 'filesystem' }), 'search', 'search'],
    [tool('read_file', { kind: 'filesystem' }), 'read', 'read'],
    [tool('apply_patch', { kind: 'filesystem' }), 'edit', 'edit'],
    [tool('bash', { kind: 'shell', command: 'rg foo src' }), 'shell', 'search'],
    [tool('bash', { kind: 'shell', command: 'ls src' }), 'shell', 'read'],
    [tool('bash', { kind: 'shell', command: 'echo x > f && ls' }), 'shell', 'command'],
    [tool('git_log', { kind: 'git' }), 'git', 'other'],
    [tool('browser_open', {}), 'browser', 'other'],
    [tool('spawn_agent', {}, 'running'), 'subagent.batch.running', 'subagent'],
    [tool('spawn_agent', {}, 'done'), 'subagent.batch.complete', 'subagent'],
    [tool('mystery', { kind: 'health' }), 'tool.other', 'other'],
    [tool('MultiEdit'), 'edit', 'edit'],
  ])('%#: %o → %s / %s', (t, activity, cluster) => {
    expect(toolActivityId(t)).toBe(activity);
    expect(toolClusterKind(t)).toBe(cluster);
  });

  it('follows a tool from running to finished', () => {
    expect(toolActivityId(tool('mcp__x__y', {}, 'running'))).toBe('mcp.call');
    expect(toolActivityId(tool('mcp__x__y', {}, 'done'))).toBe('mcp.call.done');
  });
});

describe('action verbs and labels', () => {
  it.each([
    ['goal_complete', {}, 'Goal Completed'],
    ['search_code', {}, 'Searched'],
    ['glob', {}, 'Explored'],
    ['view_file', {}, 'Read'],
    ['str_replace', {}, 'Edited'],
    ['bash', {}, 'Ran command'],
    ['custom_thing', { kind: 'process' }, 'Ran command'],
    ['custom_thing', { kind: 'video' }, 'Generated video'],
    ['do-the_thing', {}, 'do the thing'],
    ['foo', { actionVerb: 'Fetched' }, 'Fetched'],
  ] as [string, ToolPresentation, string][])('%s %o → %s', (name, p, verb) => {
    expect(toolActionVerb(tool(name, p))).toBe(verb);
  });

  it.each([
    [tool('bash', { kind: 'shell', command: 'ls' }), 'en', 'Bash'],
    [tool('spawn_agent', {}, 'error'), 'zh-CN', '委派失败'],
    [tool('spawn_agent', {}, 'error'), 'en', 'Delegation failed'],
    [tool('tavro_toolbox', { actionVerb: 'status check' }), 'en', 'MCP status'],
    [tool('weird', { actionVerb: 'Pondered' }), 'en', 'Pondered'],
  ] as [ToolCallLike, 'en' | 'zh-CN', string][])('%#: label %s', (t, locale, label) => {
    expect(toolActionLabel(t, locale)).toBe(label);
  });
});

describe('summaries', () => {
  it.each([
    ['comment line', { kind: 'shell', command: '# Install deps\nnpm ci' }, 'Install deps'],
    ['echo banner', { kind: 'shell', command: 'echo "=== Running checks ==="\nnpm test' }, 'Running checks'],
    ['first line', { kind: 'shell', command: 'npm ci\nnpm test' }, 'npm ci'],
    ['leading cd dropped', { kind: 'shell', command: 'cd /work/app && npm run build' }, 'npm run build'],
    ['cut at 48', { kind: 'shell', command: `echo ${'x'.repeat(80)}` }, `echo ${'x'.repeat(42)}…`],
    ['plain summary', { summary: 'Read   the\nconfig' }, 'Read the config'],
  ] as [string, ToolPresentation, string][])('%s', (_name, p, summary) => {
    expect(toolSummaryText(tool('bash', p))).toBe(summary);
  });

  it('names an MCP call by its tool and first argument', () => {
    const t = tool('mcp__github__search_issues', { inputPreview: JSON.stringify({ query: 'label:bug   is:open' }) });
    expect(toolSummaryText(t)).toBe('github / search_issues · label:bug is:open');
    const gateway = tool('mcp__gw__call', { displayName: 'MCP gateway', summary: 'Docs lookup' });
    expect(toolSummaryText(gateway)).toBe('Docs lookup');
  });
});

describe('pills, times and partial output', () => {
  it('shortens long paths keeping the file name', () => {
    const long = '/home/someone/projects/very/deep/folder/structure/src/components/Button.tsx';
    const short = shortenPath(long);
    expect(short.length).toBe(52);
    expect(short.endsWith('…/Button.tsx')).toBe(true);
    const name = `/x/${'n'.repeat(60)}.ts`;
    expect(shortenPath(name).startsWith('…')).toBe(true);
    expect(shortenPath(name).length).toBe(52);
  });

  it.each([
    [250, '250ms'],
    [1234, '1.2s'],
    [9999, '10.0s'],
    [12_400, '12s'],
  ])('formats %d ms as %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it('subtracts queue time and shows it only from one second', () => {
    expect(toolTimes(tool('x', { durationMs: 3000, queuedMs: 1200 }))).toEqual({ queued: 1200, run: 1800 });
    expect(toolTimes(tool('x', { durationMs: 3000, queuedMs: 500 }))).toEqual({ queued: null, run: 2500 });
  });

  it.each([[3 * 1024 * 1024, '3MB'], [51_200, '50KB'], [900, '900B']])('sizes %d as %s', (n, s) => {
    expect(formatSize(n)).toBe(s);
  });

  it.each([
    [
      'read with lines and byte limit',
      tool('read_file', { kind: 'filesystem', output: { truncated: true, truncation: { shownLines: { start: 1, end: 200 }, totalLines: 900, reason: 'byte-limit', limitBytes: 51_200 } } }),
      'en',
      'Partial · L1–L200 / 900 lines',
      'The file is long; only part of its content is shown. The file was not modified. (50KB limit)',
    ],
    [
      'read whose first line is too long',
      tool('read_file', { kind: 'filesystem', output: { truncated: true, truncation: { firstLineExceedsLimit: true, limitBytes: 51_200 } } }),
      'zh-CN',
      '部分内容 · 单行超过 50KB',
      '单行内容超过 50KB限制，未展示完整内容；文件未修改。',
    ],
    [
      'web fetch',
      tool('web_fetch', { kind: 'web', output: { truncated: true, truncation: { reason: 'byte-limit', limitBytes: 102_400 } } }),
      'en',
      'Partial · 100KB',
      'The web response was too large; only a partial result is shown.',
    ],
  ] as [string, ToolCallLike, 'en' | 'zh-CN', string, string][])('%s', (_name, t, locale, tag, notice) => {
    expect(truncationInfo(t, locale)).toEqual({ tag, notice });
  });

  it('has no partial tag for complete output', () => {
    expect(truncationInfo(tool('read_file', { output: { text: 'x' } }), 'en')).toBeNull();
  });
});
