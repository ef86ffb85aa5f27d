// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeHarness } from './harness';

describe('preview/resolve-path', () => {
  it('resolves against the session’s folder and names what it found or why not', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const resolve = (rawPath: string) => h.call<Record<string, unknown>>('preview/resolve-path', { input: { rawPath, sessionId } });
    const cases: [string, Record<string, unknown>][] = [
      ['./README.md', { status: 'resolved', target: { kind: 'project-file', relativePath: 'README.md' } }],
      ['~/.tavro/workspace/src/app.ts', { status: 'resolved', target: { kind: 'project-file', relativePath: 'src/app.ts' } }],
      ['app.ts', { status: 'resolved', target: { kind: 'project-file', relativePath: 'src/app.ts' } }],
      ['missing.md', { status: 'unresolved', reason: 'not-found' }],
      ['../outside.md', { status: 'unresolved', reason: 'invalid-path' }],
      ['', { status: 'unresolved', reason: 'empty-path' }],
      ['remote-asset:a1', { status: 'resolved', target: { kind: 'media', sessionId, assetId: 'a1' } }],
      ['/Users/mock/.tavro/skills/review/SKILL.md', { status: 'resolved', target: { kind: 'skill', skillId: 'review' } }],
      ['~/.tavro/settings.json', { status: 'resolved', target: { kind: 'trusted-config', relativePath: 'settings.json' } }],
      ['/Users/mock/Documents/notes.md', { status: 'resolved', target: { kind: 'local-file', absolutePath: '/Users/mock/Documents/notes.md' } }],
      ['/nowhere/else.md', { status: 'unresolved', reason: 'outside-domains' }],
    ];
    for (const [raw, want] of cases) expect([raw, await resolve(raw)]).toMatchObject([raw, want]);
  });
});
