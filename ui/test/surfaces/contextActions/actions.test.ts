import { describe, expect, it, vi } from 'vitest';
import { composerDrop, WORKSPACE_PATH_TYPE } from '../../../src/surfaces/contextActions/composerDrop';
import { runAction, type ActionEnv } from '../../../src/surfaces/contextActions/runAction';
import { pathChipTarget, type ContextTarget } from '../../../src/surfaces/contextActions/targets';
import { sideChatInputFor } from '../../../src/surfaces/sideChat/sideChatFlow';

describe('path chips', () => {
  it.each<[string, string, string | null, { relativePath: string; absolutePath: string; label: string }]>([
    ['an absolute path inside the project', '/w/app/src/a.ts', '/w/app', { relativePath: 'src/a.ts', absolutePath: '/w/app/src/a.ts', label: 'a.ts' }],
    ['a relative path is taken from the project folder', './src/a.ts', '/w/app/', { relativePath: 'src/a.ts', absolutePath: '/w/app/src/a.ts', label: 'a.ts' }],
    ['a path outside the project keeps itself for both', '/etc/hosts', '/w/app', { relativePath: '/etc/hosts', absolutePath: '/etc/hosts', label: 'hosts' }],
    ['a sibling folder that shares the prefix is outside', '/w/app2/x.ts', '/w/app', { relativePath: '/w/app2/x.ts', absolutePath: '/w/app2/x.ts', label: 'x.ts' }],
  ])('%s', (_name, path, project, expected) => {
    expect(pathChipTarget(path, project)).toMatchObject(expected);
  });
});

describe('running actions through their handlers', () => {
  const env = (over: Partial<ActionEnv> = {}): ActionEnv & { notices: string[] } => {
    const notices: string[] = [];
    return { shelf: null, notices, notify: (level, key, params) => notices.push(`${level}:${key}${params ? JSON.stringify(params) : ''}`), copy: async () => true, ...over };
  };
  const file: ContextTarget = pathChipTarget('/w/app/src/a.ts', '/w/app');

  it('open goes to the preview with the file name as title; reveal reports each outcome', async () => {
    const openPath = vi.fn();
    await runAction('open', file, env({ openPath }));
    expect(openPath).toHaveBeenCalledWith({ absolutePath: '/w/app/src/a.ts', relativePath: 'src/a.ts', title: 'a.ts' });
    const outcomes = ['ok', 'not-desktop', 'not-local', 'missing', 'failed'] as const;
    const seen = [];
    for (const outcome of outcomes) {
      const e = env({ reveal: async () => outcome });
      await runAction('reveal', file, e);
      seen.push(e.notices.join());
    }
    expect(seen).toEqual(['', 'error:reveal.notDesktop', 'info:hint.remote', 'info:reveal.missing{"path":"/w/app/src/a.ts"}', 'error:reveal.failed']);
  });

  it('apply-to-file copies the code, opens its file when it has one, and says which', async () => {
    const openPath = vi.fn();
    const code: ContextTarget = { surface: 'code-block', selectedText: 'x = 1', label: 'ts', projectPath: '/w/app', relativePath: 'src/a.ts' };
    const withPath = env({ openPath });
    await runAction('apply-to-file', code, withPath);
    expect(withPath.notices).toEqual(['info:notice.appliedOpened{"path":"src/a.ts"}']);
    const bare = env({ openPath });
    await runAction('apply-to-file', { surface: 'code-block', selectedText: 'x', label: 'ts' }, bare);
    expect(bare.notices).toEqual(['info:notice.applied']);
    const failed = env({ copy: async () => false });
    await runAction('apply-to-file', code, failed);
    expect(failed.notices).toEqual(['error:notice.copyFailed']);
  });

  it('fork reports a failure with the host text; a side chat starts from the message or the active session', async () => {
    const message: ContextTarget = { surface: 'message-assistant', sessionId: 's1', messageId: 'm1', text: 't', label: 'Assistant response', capabilities: { canRetry: false, canFork: true, canSideChat: true } };
    const forking = env({ fork: async () => 'session busy' });
    await runAction('fork', message, forking);
    expect(forking.notices).toEqual(['error:notice.forkFailed{"error":"session busy"}']);
    const openSideChat = vi.fn();
    await runAction('side-chat', message, env({ openSideChat }));
    expect(openSideChat).toHaveBeenCalledWith(message);
    // What the side chat starts from: a message carries itself, a terminal selection its output in the active session.
    expect(sideChatInputFor(message, null)).toEqual({ sourceSessionId: 's1', sourceMessageId: 'm1', refs: [{ kind: 'main-message', sourceSessionId: 's1', messageId: 'm1', label: 'Assistant response' }] });
    expect(sideChatInputFor({ surface: 'terminal-selection', selectedText: 'boom', label: 'Terminal selection' }, 's2')).toEqual({ sourceSessionId: 's2', refs: [{ kind: 'terminal-output', snapshotText: 'boom', label: 'Terminal selection' }] });
    expect(sideChatInputFor({ surface: 'terminal-selection', selectedText: 'boom', label: 'Terminal selection' }, null)).toBeNull();
  });
});

describe('drops onto the composer', () => {
  const data = (entries: Record<string, string>) => (type: string) => entries[type] ?? '';
  it.each<[string, Record<string, string>, string | null, unknown]>([
    ['a tree row with a project is a file reference', { [WORKSPACE_PATH_TYPE]: '{"absolutePath":"/w/app/a.ts","relativePath":"a.ts"}' }, '/w/app', { kind: 'ref', ref: { kind: 'file', projectPath: '/w/app', relativePath: 'a.ts', label: 'a.ts' } }],
    ['a tree row without a project is its absolute path as text', { [WORKSPACE_PATH_TYPE]: '{"absolutePath":"/w/app/a.ts","relativePath":"a.ts"}' }, null, { kind: 'text', text: '/w/app/a.ts' }],
    ['a broken tree row is ignored', { [WORKSPACE_PATH_TYPE]: '{' }, '/w/app', null],
    ['a path-like line of text', { 'text/plain': 'src/a.ts' }, null, { kind: 'text', text: 'src/a.ts' }],
    ['a relative path', { 'text/plain': '../x' }, null, { kind: 'text', text: '../x' }],
    ['prose with a slash is not a path', { 'text/plain': 'either / or' }, null, null],
    ['two lines are not a path', { 'text/plain': '/a\n/b' }, null, null],
  ])('%s', (_name, entries, project, expected) => {
    expect(composerDrop(data(entries), project)).toEqual(expected);
  });
});
