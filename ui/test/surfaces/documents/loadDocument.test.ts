import { describe, expect, it } from 'vitest';
import type { HostResponse } from '../../../src/host/protocol';
import { loadDocument, type DocumentReader } from '../../../src/surfaces/documents/loadDocument';

type Answer = { data?: unknown; error?: string };
const ok = (data: unknown): Answer => ({ data });
const fail = (error: string): Answer => ({ error });

/** A host that answers each command from a table and records what was asked, in order. */
function reader(answers: Record<string, Answer | ((c: Record<string, unknown>) => Answer)>, extra: Partial<DocumentReader> = {}) {
  const asked: string[] = [];
  const r: DocumentReader = {
    supports: (type) => type in answers,
    request: async (command) => {
      asked.push(command.type);
      const a = answers[command.type];
      const answer = typeof a === 'function' ? a(command) : (a ?? fail('unsupported'));
      return { type: 'response', command: command.type, success: answer.error === undefined, data: answer.data, error: answer.error } as HostResponse;
    },
    projectPath: '/p/app',
    sessionId: 's1',
    remote: false,
    messages: [],
    ...extra,
  };
  return { r, asked };
}

const recorded = { id: 'm', role: 'assistant' as const, status: 'done' as const, text: `Wrote docs/plan.md\n\n# Plan\n\n${'A step of the plan. '.repeat(6)}` };

describe('loading a document', () => {
  it('reads a project file as the current disk version', async () => {
    const { r } = reader({ 'project/read-file': ok({ content: '# Hi' }) });
    expect(await loadDocument({ path: 'README.md' }, r)).toMatchObject({ status: 'ready', provenance: 'project-current', content: '# Hi', title: 'README' });
  });

  it('a missing project file: searches the project, tries the local path, then shows the recorded copy labelled', async () => {
    const { r, asked } = reader(
      {
        'project/read-file': fail('No such file'),
        'project/find-file': ok({ matches: [] }),
        'preview/read-local-file': ok({ status: 'unavailable', reason: 'not-found' }),
      },
      { messages: [recorded] },
    );
    const state = await loadDocument({ path: 'docs/plan.md' }, r);
    expect(asked).toEqual(['project/read-file', 'project/find-file', 'preview/read-local-file']);
    expect(state).toMatchObject({ status: 'ready', provenance: 'transcript', warning: 'warning.transcriptNotDisk' });
    expect(state.status === 'ready' && state.content.startsWith('# Plan')).toBe(true);
  });

  it.each([
    ['one match elsewhere is read instead', ok({ matches: [{ relativePath: 'pkg/docs/plan.md' }] }), { status: 'ready', displayRef: 'pkg/docs/plan.md' }],
    ['two matches are ambiguous', ok({ matches: [{ relativePath: 'a/docs/plan.md' }, { relativePath: 'b/docs/plan.md' }] }), { status: 'unavailable', reason: 'ambiguous-file' }],
    ['a gone project folder', fail('project-root-missing'), { status: 'unavailable', reason: 'project-root-missing' }],
  ])('%s', async (_name, found, want) => {
    const { r } = reader({
      'project/read-file': (c) => (c.relativePath === 'pkg/docs/plan.md' ? ok({ content: 'found' }) : fail('No such file')),
      'project/find-file': found,
    });
    expect(await loadDocument({ path: 'docs/plan.md' }, r)).toMatchObject(want);
  });

  it('images over 8 MiB are too large; other binaries cannot be previewed', async () => {
    const big = reader({ 'project/read-file': ok({ isBinary: true, mimeHint: 'image/png', byteSize: 12 * 1024 * 1024 }) });
    expect(await loadDocument({ path: 'a.png' }, big.r)).toMatchObject({ status: 'unavailable', reason: 'too-large', byteSize: 12582912, maxBytes: 8388608 });
    const bin = reader({ 'project/read-file': ok({ isBinary: true, mimeHint: 'application/zip' }) });
    expect(await loadDocument({ path: 'a.zip' }, bin.r)).toMatchObject({ status: 'unavailable', reason: 'binary', fileType: 'ZIP' });
  });

  it('a remote host does not read this machine’s paths', async () => {
    const { r, asked } = reader({ 'preview/read-local-file': ok({ status: 'ready', kind: 'text', content: 'x' }) }, { remote: true });
    expect(await loadDocument({ path: '/home/me/notes.md' }, r)).toMatchObject({ status: 'unavailable', reason: 'remote-local-path-denied' });
    expect(asked).toEqual([]);
  });

  it('a local file outside the project; an unreadable one falls back to the conversation only when asked to', async () => {
    const text = reader({ 'preview/read-local-file': ok({ status: 'ready', kind: 'text', content: 'notes', truncated: true }) });
    expect(await loadDocument({ path: '/home/me/notes.md' }, text.r)).toMatchObject({ provenance: 'project-current', warning: 'warning.textTruncated', localPath: '/home/me/notes.md' });
    const gone = { 'preview/read-local-file': ok({ status: 'unavailable', reason: 'not-found' }) };
    const plain = reader(gone, { messages: [{ ...recorded, text: recorded.text.replace('docs/plan.md', '/home/me/plan.md') }] });
    expect(await loadDocument({ path: '/home/me/plan.md' }, plain.r)).toMatchObject({ status: 'unavailable', reason: 'not-found' });
    expect(await loadDocument({ path: '/home/me/plan.md', transcriptFallback: true }, plain.r)).toMatchObject({ provenance: 'transcript', warning: 'warning.transcript' });
  });

  it('the host resolver comes first: its target picks the read, a miss goes to the conversation, then its reason', async () => {
    const resolvedTo = (target: Record<string, unknown>) => ok({ status: 'resolved', target, attempts: [] });
    const project = reader({ 'preview/resolve-path': resolvedTo({ kind: 'project-file', relativePath: 'pkg/README.md' }), 'project/read-file': (c) => ok({ content: `read ${String(c.relativePath)}` }) });
    expect(await loadDocument({ path: 'README.md' }, project.r)).toMatchObject({ provenance: 'project-current', content: 'read pkg/README.md' });
    expect(project.asked).toEqual(['preview/resolve-path', 'project/read-file']);

    const skill = reader({ 'preview/resolve-path': resolvedTo({ kind: 'skill', skillId: 'review' }), 'skills/read': (c) => ok({ content: `skill ${String(c.skillId)}` }) });
    expect(await loadDocument({ path: '/x/skills/review/SKILL.md' }, skill.r)).toMatchObject({ provenance: 'current-resource', content: 'skill review' });

    const unresolved = (reason: string) => ok({ status: 'unresolved', reason, attempts: [] });
    const recovered = reader({ 'preview/resolve-path': unresolved('not-found') }, { messages: [recorded] });
    expect(await loadDocument({ path: 'docs/plan.md' }, recovered.r)).toMatchObject({ provenance: 'transcript', warning: 'warning.transcriptNotDisk' });
    for (const [reason, suggestion] of [['outside-domains', 'suggest.outsideDomains'], ['ambiguous-file', 'suggest.ambiguous'], ['not-found', 'suggest.notFound']] as const) {
      const { r } = reader({ 'preview/resolve-path': unresolved(reason) });
      expect(await loadDocument({ path: 'elsewhere.md' }, r)).toMatchObject({ status: 'unavailable', reason, suggestion });
    }

    // A failed or unreadable answer counts as no resolver: the page routes the path itself.
    for (const answer of [fail('unsupported command'), ok({ status: 'maybe' })]) {
      const { r, asked } = reader({ 'preview/resolve-path': answer, 'project/read-file': ok({ content: '# Hi' }) });
      expect(await loadDocument({ path: 'README.md' }, r)).toMatchObject({ status: 'ready', content: '# Hi' });
      expect(asked).toEqual(['preview/resolve-path', 'project/read-file']);
    }
  });

  it('a read tool’s output is shown first and stays when the file itself cannot be read', async () => {
    const shown: string[] = [];
    const { r } = reader({ 'project/read-file': fail('No such file'), 'project/find-file': ok({ matches: [] }), 'preview/read-local-file': ok({ status: 'unavailable', reason: 'not-found' }) });
    const tool = { toolCallId: 't', toolName: 'read_file', output: 'line one', truncated: true };
    const state = await loadDocument({ path: 'gone.ts', tool }, r, (s) => shown.push(s.status));
    expect(shown).toEqual(['ready']);
    expect(state).toMatchObject({ provenance: 'tool-snapshot', content: 'line one', warning: 'warning.toolTruncated' });
  });

  it('content given with the request is shown as is; a request without a path says so', async () => {
    const { r } = reader({});
    expect(await loadDocument({ path: 'x.md', content: 'given' }, r)).toMatchObject({ provenance: 'inline', content: 'given' });
    expect(await loadDocument({ path: '' }, r)).toMatchObject({ status: 'unavailable', reason: 'no-path' });
  });
});
