import { describe, expect, it } from 'vitest';
import {
  DRAFT_MAX_AGE_MS,
  draftsKey,
  historyMenu,
  PROMPT_HISTORY_KEY,
  readComposerDrafts,
  readPromptHistory,
  rememberPrompt,
  saveSessionSnapshot,
  sessionSnapshotOf,
} from '../../../src/surfaces/composer/composerStorage';

function memoryStorage() {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
    removeItem: (key: string) => void data.delete(key),
  };
}

describe('prompt history', () => {
  it('keeps 10 distinct trimmed prompts, newest first', () => {
    const storage = memoryStorage();
    for (let i = 0; i < 12; i += 1) rememberPrompt(storage, ` p${i} `);
    rememberPrompt(storage, 'p5');
    rememberPrompt(storage, '   ');
    const history = readPromptHistory(storage);
    expect(history).toHaveLength(10);
    expect(history.slice(0, 3)).toEqual(['p5', 'p11', 'p10']);
    expect(history.filter((p) => p === 'p5')).toHaveLength(1);
  });

  it('reads a corrupt value as empty and the menu adds the session prompts', () => {
    const storage = memoryStorage();
    storage.setItem(PROMPT_HISTORY_KEY, '{not json');
    expect(readPromptHistory(storage)).toEqual([]);
    expect(historyMenu(['b', 'a'], ['a', 'c', 'd'])).toEqual(['b', 'a', 'd', 'c']);
  });
});

describe('composer drafts', () => {
  const now = Date.parse('2026-12-14T12:00:00Z');

  it('saves, restores and forgets a session snapshot per host instance', () => {
    const storage = memoryStorage();
    saveSessionSnapshot(storage, 'local', { sessionId: 's1', text: 'half written', contextRefs: [{ kind: 'file', path: 'a' }, { kind: 'terminal' }], attachmentHints: [] }, now);
    expect(storage.data.has(draftsKey('local'))).toBe(true);
    const snapshot = sessionSnapshotOf(storage, 'local', 's1', now);
    expect(snapshot?.text).toBe('half written');
    expect(snapshot?.contextRefs).toEqual([{ kind: 'file', path: 'a' }]);
    expect(sessionSnapshotOf(storage, 'other-host', 's1', now)).toBeNull();
    saveSessionSnapshot(storage, 'local', { sessionId: 's1', text: '  ', contextRefs: [], attachmentHints: [] }, now);
    expect(sessionSnapshotOf(storage, 'local', 's1', now)).toBeNull();
  });

  it('stores nothing without an instance id, bounds snapshots and drops stale ones', () => {
    const storage = memoryStorage();
    saveSessionSnapshot(storage, null, { sessionId: 's', text: 'x', contextRefs: [], attachmentHints: [] }, now);
    expect(storage.data.size).toBe(0);
    for (let i = 0; i < 10; i += 1) saveSessionSnapshot(storage, 'local', { sessionId: `s${i}`, text: `t${i}`, contextRefs: [], attachmentHints: [] }, now + i);
    const drafts = readComposerDrafts(storage, 'local', now + 10)!;
    expect(drafts.sessionSnapshots.map((s) => s.sessionId)).toEqual(['s9', 's8', 's7', 's6', 's5', 's4', 's3', 's2']);
    expect(readComposerDrafts(storage, 'local', now + DRAFT_MAX_AGE_MS + 100)!.sessionSnapshots).toEqual([]);
  });

  it('ignores a record of another version and cuts long texts', () => {
    const storage = memoryStorage();
    storage.setItem(draftsKey('local'), JSON.stringify({ version: 2, hostInstanceId: 'local', drafts: [], sessionSnapshots: [{ sessionId: 'a', text: 'x', updatedAt: new Date(now).toISOString() }] }));
    expect(readComposerDrafts(storage, 'local', now)!.sessionSnapshots).toEqual([]);
    saveSessionSnapshot(storage, 'local', { sessionId: 'a', text: 'y'.repeat(20_000), contextRefs: [], attachmentHints: [] }, now);
    expect(sessionSnapshotOf(storage, 'local', 'a', now)!.text).toHaveLength(16_000);
  });
});
