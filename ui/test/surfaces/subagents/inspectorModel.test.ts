// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { newAssistantMessage } from '../../../src/state/messageOps';
import type { ChatMessage, SubagentStream } from '../../../src/state/types';
import { inspectorMessages, reloadKey } from '../../../src/surfaces/subagents/inspectorModel';
import { candidateGroups } from '../../../src/surfaces/subagents/candidateModel';
import { formatBytes, previewShown, readWorktreePreview } from '../../../src/surfaces/subagents/worktreeModel';

const loaded = (id: string, text: string, role: 'user' | 'assistant' = 'assistant'): ChatMessage => ({ ...newAssistantMessage(id, 0, { text, status: 'done' }), role });
const segment = (messageId: string, text: string) => ({ messageId, text, thinking: '', tools: [] });
const stream = (fields: Partial<SubagentStream>): SubagentStream => ({ childSessionId: 'c', current: null, segments: [], permissions: [], streaming: false, receivedEventIds: [], ...fields });

describe('inspector messages', () => {
  const cases: { name: string; loaded: ChatMessage[]; stream?: SubagentStream; shown: [string, string, string][] }[] = [
    { name: 'loaded only', loaded: [loaded('u', 'task', 'user'), loaded('a', 'answer')], shown: [['u', 'task', 'done'], ['a', 'answer', 'done']] },
    {
      name: 'a completed segment not yet loaded joins the list',
      loaded: [loaded('u', 'task', 'user')],
      stream: stream({ segments: [segment('a', 'done part')] }),
      shown: [['u', 'task', 'done'], ['a', 'done part', 'done']],
    },
    {
      name: 'a loaded segment is not shown twice',
      loaded: [loaded('u', 'task', 'user'), loaded('a', 'full text')],
      stream: stream({ segments: [segment('a', 'full')] }),
      shown: [['u', 'task', 'done'], ['a', 'full text', 'done']],
    },
    {
      name: 'the streamed message replaces its stale loaded copy',
      loaded: [loaded('u', 'task', 'user'), loaded('a', 'Work')],
      stream: stream({ streaming: true, current: newAssistantMessage('a', 0, { text: 'Working on it' }) }),
      shown: [['u', 'task', 'done'], ['a', 'Working on it', 'streaming']],
    },
    {
      name: 'after the stream a remainder with content and not loaded is kept',
      loaded: [loaded('u', 'task', 'user')],
      stream: stream({ current: newAssistantMessage('b', 0, { text: 'tail' }) }),
      shown: [['u', 'task', 'done'], ['b', 'tail', 'done']],
    },
    {
      name: 'after the stream an empty remainder is dropped',
      loaded: [loaded('u', 'task', 'user')],
      stream: stream({ current: newAssistantMessage('b', 0) }),
      shown: [['u', 'task', 'done']],
    },
  ];
  it.each(cases)('$name', ({ loaded: list, stream: live, shown }) => {
    expect(inspectorMessages(list, live).map((m) => [m.id, m.text, m.status])).toEqual(shown);
  });

  it('loads again only when a segment completes, also once the segment list is at its cap', () => {
    const live = stream({ streaming: true, current: newAssistantMessage('a', 0, { text: 'x' }) });
    expect(reloadKey(live)).toBe(reloadKey(stream({})));
    const capped = stream({ segments: [segment('1', ''), segment('2', '')] });
    const moved = stream({ segments: [segment('2', ''), segment('3', '')] });
    expect(reloadKey(moved)).not.toBe(reloadKey(capped));
  });
});

describe('worktree clean-up', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '2 KB'],
    [3 * 1024 * 1024, '3 MB'],
    [1.25 * 1024 ** 3, '1.3 GB'],
  ])('%d bytes read %s', (bytes, shown) => expect(formatBytes(bytes)).toBe(shown));

  it('reads the preview defensively and hides an empty one', () => {
    expect(readWorktreePreview(null)).toBeNull();
    const bad = readWorktreePreview({ totalBytes: -4, reclaimableCount: 'x', entries: 'no', foreign: [{ worktreePath: '/w' }, { branch: 'b' }] });
    expect(bad).toEqual({ totalBytes: 0, reclaimableBytes: 0, reclaimableCount: 0, entryCount: 0, foreignCount: 1 });
    expect(previewShown(bad)).toBe(true);
    expect(previewShown(readWorktreePreview({ entries: [], totalBytes: 0 }))).toBe(false);
  });
});

describe('candidate plans', () => {
  const candidate = (resultId: string, fields: Record<string, unknown> = {}) => ({
    resultId,
    deliveryIntent: 'candidate',
    candidateGroupId: 'g1',
    revision: 1,
    integrationStatus: 'pending',
    availability: { apply: { allowed: true } },
    ...fields,
  });
  it('groups candidates by their group, in generation order, and settles a group once one is adopted', () => {
    const groups = candidateGroups([candidate('b', { candidateGeneration: 2 }), candidate('a', { candidateGeneration: 1 }), candidate('x', { candidateGroupId: 'g0' }), { resultId: 'plain' }]);
    expect(groups.map((g) => [g.groupId, g.candidates.map((c) => c.resultId)])).toEqual([
      ['g0', ['x']],
      ['g1', ['a', 'b']],
    ]);
    expect(groups[1]!.candidates.every((c) => c.canAdopt)).toBe(true);
    const settled = candidateGroups([candidate('a'), candidate('b', { availability: { apply: { allowed: true } } })], new Set(['a']));
    expect(settled[0]!.adoptedId).toBe('a');
    expect(settled[0]!.candidates.map((c) => [c.resultId, c.adopted, c.canAdopt])).toEqual([
      ['a', true, false],
      ['b', false, false],
    ]);
  });
  it('a candidate the host does not allow to apply cannot be chosen; a repeated record counts once', () => {
    const groups = candidateGroups([candidate('a', { availability: { apply: { allowed: false, reason: 'needs-review' } } }), candidate('a')]);
    expect(groups[0]!.candidates).toHaveLength(1);
    expect(groups[0]!.candidates[0]!.canAdopt).toBe(false);
  });
});

describe('running terminal processes', () => {
  it('lists the jobs that still run, named by label, else command, else id', async () => {
    const { runningJobs } = await import('../../../src/surfaces/subagents/jobModel');
    expect(
      runningJobs([
        { jobId: 'a', state: 'running', command: 'npm run dev' },
        { jobId: 'b', status: 'running', label: 'Watcher', command: 'tsc -w' },
        { jobId: 'c', state: 'exited', command: 'make' },
        { jobId: 'd', state: 'running' },
        { state: 'running', command: 'no id' },
      ]),
    ).toEqual([
      { jobId: 'a', label: 'npm run dev' },
      { jobId: 'b', label: 'Watcher' },
      { jobId: 'd', label: 'd' },
    ]);
  });
});
