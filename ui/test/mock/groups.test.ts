// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeHarness } from './harness';

/** Every command the mock host answers, by handler group (families expanded to the vocabulary). */
const ANSWERED: Record<string, string[]> = {
  account: ['auth/status', 'auth/login', 'auth/respond', 'auth/cancel', 'auth/claim', 'auth/logout', 'auth/quota', 'auth/reset-quota', 'auth/refresh-catalog'],
  context: ['session/context-get'],
  host: ['host/ping', 'host/status', 'host/list-dir', 'web/search-log-list', 'web/search-log-clear', 'usage/get-rollup', 'usage/get-session', 'usage/list-recent', 'host/pairing-status', 'host/pairing-create-code', 'host/pairing-list-devices', 'host/pairing-revoke-device'],
  'session reading': ['session/list', 'session/list-page', 'session/create', 'session/resume', 'session/transcript-page', 'session/user-message-index', 'session/transcript-window', 'session/messages', 'session/foreground-run', 'session/export', 'session/tool-output'],
  'run control': ['session/queued-turn-submit', 'session/queued-turn-list', 'session/queued-turn-edit', 'session/queued-turn-cancel', 'session/queued-turn-reorder', 'session/replace-run', 'session/prompt', 'session/pause', 'session/resume-run', 'session/abort', 'session/steer', 'run/intervention-submit', 'run/intervention-edit', 'run/idle-loop-dismiss', 'run/intervention-cancel', 'session/compact', 'session/compact-export', 'session/compact-abort', 'session/compaction-settings', 'session/set-auto-compaction', 'session/set-composer-profile'],
  'session management': ['session/pin', 'session/unpin', 'session/rename', 'session/archive', 'session/unarchive', 'session/delete', 'session/duplicate', 'session/fork', 'session/lineage', 'session/model-context-summary', 'session/search', 'session/cold-storage-status', 'session/cold-storage-plan', 'session/cold-storage-execute', 'session/cold-storage-restore', 'session/cold-storage-import', 'session/cold-storage-reconcile', 'session/pack-list', 'session/branch-list', 'session/branch-switch', 'session/truncate-from'],
  workspace: ['project/open', 'project/list', 'project/remove', 'project/trust', 'project/permissions-list', 'project/permissions-revoke', 'project/list-dir', 'project/read-file', 'speech/transcribe', 'media/save-begin', 'media/save-chunk', 'media/save-finish', 'media/save-abort', 'media/save', 'media/read', 'media/list', 'media/delete', 'preview/read-trusted-text', 'preview/export-local-file', 'preview/read-local-file', 'git/status', 'git/diff-summary', 'git/diff-file', 'git/log-graph', 'git/branch-list', 'git/branch-create', 'git/checkout', 'git/commit', 'git/stage', 'git/unstage', 'git/stash', 'pty/open', 'pty/write', 'pty/resize', 'pty/close', 'pty/list', 'browser/start', 'browser/stop', 'browser/restart', 'browser/reload', 'browser/navigate', 'browser/back', 'browser/forward', 'browser/new-tab', 'browser/select-tab', 'browser/close-tab', 'browser/dialog', 'browser/pick-at', 'browser/capture', 'browser/screenshot', 'browser/input', 'browser/resize'],
  catalogue: ['theme/list', 'theme/get-active', 'theme/set-active', 'pet/list', 'pet/get-active', 'pet/set-active', 'pet/delete', 'pet/scan-local', 'pet/install-local', 'pet/install-local-batch', 'pet/install-registry', 'pet/store-query', 'pet/cancel', 'skills/list', 'skills/read', 'skills/install', 'skills/uninstall', 'skills/set_enabled', 'skills/store-list', 'extensions/list', 'extensions/install', 'extensions/uninstall', 'extensions/set_enabled', 'extensions/apply', 'extensions/ensure-bundled', 'plugins/list', 'plugins/install', 'plugins/uninstall', 'plugins/registry/list', 'plugins/secrets/collect', 'prompts/list', 'prompts/set_enabled', 'extension/ui_resolve', 'extension/ui_surface_get', 'job/list', 'job/logs', 'job/stop', 'job/get', 'job/start', 'job/wait', 'mcp/status', 'mcp/get', 'mcp/save', 'mcp/validate', 'mcp/start', 'mcp/stop', 'mcp/remove', 'mcp/list_tools', 'mcp/registry-list', 'mcp/registry-install-draft', 'session/set-mcp-servers', 'marketplace/search', 'marketplace/catalog-list', 'marketplace/installed-list', 'marketplace/package-install', 'marketplace/package-remove'],
  settings: ['permission/resolve', 'config/get', 'permissions/get-rules', 'permissions/set-rules', 'settings/get', 'web/search-route-preview', 'settings/apply', 'secrets/set', 'secrets/get', 'models/discover', 'models/test', 'models/test-connection', 'models/image-test', 'models/image-catalog/search', 'models/catalog/status', 'models/catalog/sync'],
  agents: ['session/list-children', 'subagent/continue', 'subagent/worktree-action', 'subagent/worktree-gc-preview', 'subagent/worktree-gc', 'plan/get', 'plan/abort', 'plan/set-status', 'plan/approve', 'plan/clear', 'plan/execute', 'plan/set', 'plan/update-step', 'cron/list', 'cron/upsert', 'cron/delete', 'cron/run', 'hooks/list', 'hooks/set', 'todo/get', 'todo/set', 'walkthrough/list', 'walkthrough/generate', 'walkthrough/cancel'],
  knowledge: ['knowledge/bases/list', 'knowledge/bases/add', 'knowledge/bases/rename', 'knowledge/bases/remove', 'knowledge/search', 'knowledge/open-source', 'knowledge/wiki/overview', 'knowledge/wiki/concept', 'knowledge/wiki/distill', 'knowledge/test-connection', 'knowledge/embedding-models/discover', 'session/set-knowledge-bases'],
  cards: ['doccards/generate', 'doccards/generation-status', 'flashcards/decks', 'flashcards/list', 'flashcards/create', 'flashcards/delete', 'flashcards/study/catalog'],
  voice: ['voice/live/status', 'voice/live/settings-schema', 'voice/live/apply-settings', 'voice/live/set-provider-key', 'voice/live/start', 'voice/live/rebind', 'voice/live/set-muted', 'voice/live/set-intended-session', 'voice/live/report-event', 'voice/live/end'],
};

describe('handler groups', () => {
  it.each(Object.entries(ANSWERED))('the %s group answers each of its commands', async (_group, types) => {
    const h = makeHarness();
    for (const type of types) {
      const response = await h.send(type, {});
      expect(response.error ?? '', type).not.toMatch(/^mock client does not implement/);
      expect(response.id).toMatch(/^t-/);
      expect(response.command).toBe(type);
    }
  });

  it('saves settings by domain revision and refuses a stale one', async () => {
    const h = makeHarness();
    const { snapshot } = await h.call<{ snapshot: { revision: number; domainRevisions: Record<string, number>; config: Record<string, unknown> } }>('settings/get');
    expect(snapshot.config).toMatchObject({ hostMode: 'sdk', providers: [], artifact: { enabled: true, triggerMode: 'automatic', maxBytes: 102400 } });
    const mutation = { kind: 'replace-domain', domain: 'thinking', value: { level: 'high' } };
    const input = { expectedRevision: snapshot.revision, mutations: [mutation], expectedDomainRevisions: { thinking: snapshot.domainRevisions.thinking } };
    const saved = await h.call<{ snapshot: { revision: number; domainRevisions: Record<string, number> } }>('settings/apply', { input });
    expect(saved.snapshot.revision).toBe(snapshot.revision + 1);
    expect(h.pushesOfType('settings/updated')).toEqual([{ type: 'settings/updated', revision: snapshot.revision + 1, domains: ['thinking'] }]);
    expect(await h.send('settings/apply', { input })).toMatchObject({ success: false, problem: { code: 'settings-revision-conflict' } });
    for (const bad of [{ kind: 'replace-domain', domain: 'mcp', value: {} }, { kind: 'replace-domain', domain: 'nope', value: 1 }, { kind: 'patch', domain: 'web', value: {} }]) {
      expect((await h.send('settings/apply', { input: { ...input, mutations: [bad], expectedDomainRevisions: {} } })).success).toBe(false);
    }
  });

  it('uploads 1000000 bytes in chunks and refuses a wrong order or overflow', async () => {
    const h = makeHarness();
    const b64 = (bytes: number) => 'A'.repeat((bytes / 3) * 4);
    const begin = await h.call<{ uploadId: string; chunkMaxBytes: number }>('media/save-begin', { input: { mimeType: 'image/png', byteSize: 1000000, source: 'paste' } });
    expect(begin.chunkMaxBytes).toBe(524288);
    const chunk = (chunkIndex: number, base64Data: string) => h.send('media/save-chunk', { input: { uploadId: begin.uploadId, chunkIndex, base64Data } });
    expect(await chunk(1, b64(3))).toMatchObject({ success: false });
    expect((await chunk(0, b64(393216))).success).toBe(true);
    expect((await chunk(1, b64(393216))).success).toBe(true);
    expect(await chunk(2, b64(213570))).toMatchObject({ success: false, error: 'media chunks exceed the announced size' });
    expect((await chunk(2, `${b64(213567)}AA==`)).success).toBe(true);
    const { asset } = await h.call<{ asset: { id: string; byteSize: number } }>('media/save-finish', { input: { uploadId: begin.uploadId } });
    expect(asset.byteSize).toBe(1000000);
    expect(await h.send('media/save-begin', { input: { mimeType: 'image/png', byteSize: 0 } })).toMatchObject({ error: 'media payload is empty' });
    expect(await h.send('media/save-begin', { input: { mimeType: 'application/x-sh', byteSize: 10 } })).toMatchObject({ success: false });
  });

  it.each(['../outside', 'src/../../etc/passwd', '/etc/passwd'])('keeps project file reads inside the project (%s)', async (relativePath) => {
    const h = makeHarness();
    await h.call('project/open', { path: '/work/demo' });
    const response = await h.send('project/read-file', { projectPath: '/work/demo', relativePath });
    expect(response.success).toBe(false);
    expect(response.error).toMatch(/escapes the project/);
  });

  it('opens projects untrusted until trusted, and reads their files', async () => {
    const h = makeHarness();
    expect(await h.call('project/open', { path: '/work/demo/' })).toMatchObject({ trusted: false, project: { path: '/work/demo', displayName: 'demo' } });
    expect(await h.call('project/trust', { path: '/work/demo' })).toMatchObject({ trusted: true });
    expect(await h.call('project/list')).toMatchObject({ projects: [{ path: '/work/demo', trust: 'trusted' }] });
    const file = await h.call<{ text: string }>('project/read-file', { projectPath: '/work/demo', relativePath: 'src/app.ts', previewRange: { startLine: 1, endLine: 1 } });
    expect(file.text).toBe('export function start(): void {');
  });

  it('echoes typed input in a host terminal and reports its exit', async () => {
    const h = makeHarness();
    const { ptyId } = await h.call<{ ptyId: string }>('pty/open', { input: { cwd: '/work/demo' } });
    h.clock.advance(0);
    await h.call('pty/write', { ptyId, data: 'ls\r' });
    await h.call('pty/write', { ptyId, data: 'echo  a b\npwd\n' });
    await h.call('pty/write', { ptyId, data: 'exit\r' });
    const output = h.pushesOfType('pty/output').map((push) => push.data).join('');
    expect(output).toBe(
      'mock shell in /work/demo\r\n$ ls\r\nmock shell: commands do not run in the mock host (ls)\r\n$ echo  a b\r\na b\r\n$ pwd\r\n/work/demo\r\n$ exit\r\n',
    );
    expect(h.pushesOfType('pty/exit')).toEqual([{ type: 'pty/exit', ptyId, exitCode: 0 }]);
    expect(await h.send('pty/write', { ptyId, data: 'x' })).toMatchObject({ success: false });
  });

  it('never returns a stored secret in the clear', async () => {
    const h = makeHarness();
    await h.call('secrets/set', { providerId: 'p', secret: 'sk-supersecretvalue1234' });
    const read = await h.call('secrets/get', { providerId: 'p' });
    expect(JSON.stringify(read)).not.toContain('supersecret');
    expect(read).toEqual({ providerId: 'p', hasSecret: true, hint: '••••1234' });
  });
});
