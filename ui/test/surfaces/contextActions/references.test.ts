import { describe, expect, it } from 'vitest';
import {
  SHELF_LIMIT,
  addPending,
  chipText,
  consumePending,
  promptWithRefs,
  readContextRef,
  refHash,
  refKey,
  refLabel,
  replacePending,
  selectionLabel,
  type ContextRef,
} from '../../../src/surfaces/contextActions/references';
import { buildMenu, runnableEntries, type MenuCapabilities, type MenuEntry } from '../../../src/surfaces/contextActions/menus';
import { shownRefLabel } from '../../../src/surfaces/contextActions/refLabels';
import { canRunAction } from '../../../src/surfaces/contextActions/runAction';
import { quoteInto, targetToRef, type ContextTarget } from '../../../src/surfaces/contextActions/targets';

const PROJECT = 'project-0123456789abcdef01234567';

describe('reference identity', () => {
  it.each<[string, ContextRef, string]>([
    ['a file without lines', { kind: 'file', projectPath: '/p', relativePath: 'a.ts', label: '' }, 'file:/p:a.ts::'],
    ['a file range', { kind: 'file', projectPath: '/p', relativePath: 'a.ts', lineStart: 3, lineEnd: 9, label: 'a.ts' }, 'file:/p:a.ts:3:9'],
    ['a folder', { kind: 'folder', projectPath: '/p', relativePath: 'src', label: 'src' }, 'folder:/p:src'],
    ['a selection without a file', { kind: 'selection', snapshotText: 'abc', label: 'abc' }, `selection::::${refHash('abc')}`],
    ['a diff of two files', { kind: 'diff', projectPath: '/p', relativePaths: ['a', 'b'], snapshotText: 'x', label: 'Diff' }, `diff:/p:a,b:${refHash('x')}`],
    ['terminal output', { kind: 'terminal-output', snapshotText: 'out', label: 'T' }, `terminal:${refHash('out')}`],
    ['an error', { kind: 'error', title: 'Boom', detail: 'stack', label: 'Boom' }, `error:${refHash('Boom\nstack')}`],
    ['a message', { kind: 'main-message', sourceSessionId: 's1', messageId: 'm1', label: '' }, 'main-message:s1:m1'],
  ])('%s', (_name, ref, key) => {
    expect(refKey(ref)).toBe(key);
  });

  it('hashes as a signed 32-bit h*31+c in base 36 (the absolute value)', () => {
    expect(refHash('')).toBe('0');
    expect(refHash('a')).toBe((97).toString(36));
    // "polygenelubricants" wraps to Integer.MIN_VALUE in the Java string hash; its absolute value stays positive.
    expect(refHash('polygenelubricants')).toBe((2 ** 31).toString(36));
  });

  it('the same text from the same file and lines is one reference; from another file it is two', () => {
    const at = (relativePath: string): ContextRef => ({ kind: 'selection', snapshotText: 'same', label: 'same', relativePath, lineStart: 1, lineEnd: 2 });
    expect(refKey(at('a.ts'))).toBe(refKey(at('a.ts')));
    expect(refKey(at('a.ts'))).not.toBe(refKey(at('b.ts')));
  });

  it.each<[ContextRef, string]>([
    [{ kind: 'folder', projectPath: '/p', relativePath: '', label: ' ' }, '.'],
    [{ kind: 'selection', snapshotText: 'x', label: '' }, 'Selection'],
    [{ kind: 'diff', projectPath: '/p', relativePaths: [], snapshotText: '', label: '' }, 'Diff'],
    [{ kind: 'main-message', sourceSessionId: 's', messageId: 'm', label: '' }, 'Message'],
  ])('a blank label falls back to the default (%j)', (ref, label) => {
    expect(refLabel(ref)).toBe(label);
  });
});

describe('the shelf', () => {
  const file = (n: number): ContextRef => ({ kind: 'file', projectPath: '/p', relativePath: `f${n}.ts`, label: `f${n}.ts` });

  it('keeps one chip per identity and refuses a thirteenth', () => {
    let list = addPending([], file(1), 't1').list;
    const again = addPending(list, { ...file(1), label: 'other label' }, 't2');
    expect(again.result.outcome).toBe('present');
    expect(again.list).toHaveLength(1);
    for (let n = 2; n <= SHELF_LIMIT; n++) list = addPending(list, file(n), `t${n}`).list;
    const full = addPending(list, file(13), 't13');
    expect(full.result).toEqual({ outcome: 'cap' });
    expect(full.list).toHaveLength(SHELF_LIMIT);
  });

  it('consumes only the sent tokens, so a chip added while sending stays', () => {
    const first = addPending([], file(1), 'sent').list;
    const during = addPending(first, file(2), 'late').list;
    expect(consumePending(during, ['sent']).map((item) => item.token)).toEqual(['late']);
  });

  it('replace de-duplicates and cuts at the limit', () => {
    let n = 0;
    const list = replacePending([file(1), file(1), ...Array.from({ length: 20 }, (_, i) => file(i + 2))], () => `t${n++}`);
    expect(list).toHaveLength(SHELF_LIMIT);
    expect(new Set(list.map((item) => item.key)).size).toBe(SHELF_LIMIT);
  });
});

describe('targets to references', () => {
  it('a selection of 10,000 characters keeps its first 8,000', () => {
    const ref = targetToRef({ surface: 'selection', selectedText: 'x'.repeat(10_000), label: 'x' });
    expect(ref).toMatchObject({ kind: 'selection' });
    expect((ref as { snapshotText: string }).snapshotText).toHaveLength(8000);
  });

  it('a selection with a project, a file and a start line is a file range; a flashcard keeps it a selection', () => {
    const target: ContextTarget = { surface: 'selection', selectedText: 'code', label: 'code', projectPath: '/p', relativePath: 'a.ts', lineStart: 4, lineEnd: 6 };
    expect(targetToRef(target)).toEqual({ kind: 'file', projectPath: '/p', relativePath: 'a.ts', lineStart: 4, lineEnd: 6, label: 'a.ts' });
    expect(targetToRef(target, true)).toMatchObject({ kind: 'selection', snapshotText: 'code', relativePath: 'a.ts', lineStart: 4 });
  });

  it.each<[string, ContextTarget, Partial<ContextRef> | null]>([
    ['a blank selection gives nothing', { surface: 'selection', selectedText: '  ', label: '' }, null],
    ['a message', { surface: 'message-user', sessionId: 's', messageId: 'm', text: 'hi', label: 'User message', capabilities: { canRetry: true, canFork: false, canSideChat: false } }, { kind: 'main-message', sourceSessionId: 's', messageId: 'm' }],
    ['a diff row', { surface: 'diff-row', projectPath: '/p', relativePath: 'a.ts', snapshotText: '+x', label: 'a.ts' }, { kind: 'diff', relativePaths: ['a.ts'], snapshotText: '+x' }],
    ['a tool card', { surface: 'tool-card', toolCallId: 't', toolName: 'bash', outputText: 'out', label: 'bash' }, { kind: 'terminal-output', snapshotText: 'out' }],
    ['an error', { surface: 'error', title: 'Boom', detail: 'trace', label: 'Boom' }, { kind: 'error', title: 'Boom', detail: 'trace' }],
  ])('%s', (_name, target, expected) => {
    const ref = targetToRef(target);
    if (expected === null) expect(ref).toBeNull();
    else expect(ref).toMatchObject(expected);
  });

  it.each([
    ['', 'selection'],
    ['.a { display: none; }', 'selection'],
    ['  first   line \nsecond', 'first line'],
    ['y'.repeat(60), `${'y'.repeat(47)}…`],
  ])('selection label of %j', (text, label) => {
    expect(selectionLabel(text)).toBe(label);
  });

  it('quoting a two-line message appends two quoted lines after a blank line', () => {
    expect(quoteInto('draft  \n', 'one\ntwo')).toBe('draft\n\n> one\n> two');
    expect(quoteInto('', 'only')).toBe('> only');
  });
});

describe('chips and sending', () => {
  it.each<[ContextRef, { main: string; kind: string; lines?: number }]>([
    [{ kind: 'file', projectPath: '/p', relativePath: 'src/a.ts', lineStart: 3, lineEnd: 5, label: 'src/a.ts' }, { main: 'a.ts:3-5', kind: 'lines', lines: 3 }],
    [{ kind: 'file', projectPath: '/p', relativePath: 'src/a.ts', lineStart: 3, label: 'src/a.ts' }, { main: 'a.ts:3', kind: 'lines', lines: 1 }],
    [{ kind: 'selection', snapshotText: 'x', label: 'Some words' }, { main: 'Some words', kind: 'selection' }],
    [{ kind: 'terminal-output', snapshotText: 'x', label: 'Terminal selection' }, { main: 'Terminal selection', kind: 'terminal' }],
    [{ kind: 'diff', projectPath: '/p', relativePaths: ['a'], snapshotText: 'x', label: 'a' }, { main: 'a', kind: 'diff' }],
  ])('chip of %j', (ref, chip) => {
    expect(chipText(ref)).toEqual(chip);
  });

  it('over a remote host a reference it would refuse travels as text; locally everything goes as it is', () => {
    const local: ContextRef = { kind: 'file', projectPath: '/home/me/app', relativePath: 'a.ts', label: 'a.ts' };
    const remote: ContextRef = { kind: 'file', projectPath: PROJECT, relativePath: 'a.ts', label: 'a.ts' };
    const escaping: ContextRef = { kind: 'folder', projectPath: PROJECT, relativePath: '../x', label: 'x' };
    const diff: ContextRef = { kind: 'diff', projectPath: '/p', relativePaths: ['a'], snapshotText: '+1', label: 'a' };
    expect(promptWithRefs('hi', [local, diff], false)).toEqual({ text: 'hi', contextRefs: [local, diff] });
    expect(promptWithRefs('hi', [local, remote, escaping, diff], true)).toEqual({ text: 'hi\n\na.ts\n\nx', contextRefs: [remote, diff] });
    const error: ContextRef = { kind: 'error', title: 'T', detail: 'd'.repeat(70_000), label: 'L' };
    expect(promptWithRefs('', [error], true).text).toBe(`L\nT\n${'d'.repeat(70_000)}`);
  });

  it.each<[ContextRef, string, string]>([
    [{ kind: 'main-message', sourceSessionId: 's', messageId: 'm', label: 'Assistant response' }, '助手回复', 'Assistant response'],
    [{ kind: 'main-message', sourceSessionId: 's', messageId: 'm', label: '' }, '消息', 'Message'],
    [{ kind: 'terminal-output', snapshotText: 'x', label: 'Terminal selection' }, '终端选区', 'Terminal selection'],
    [{ kind: 'selection', snapshotText: 'x', label: 'selection' }, '选区', 'selection'],
    [{ kind: 'diff', projectPath: '/p', relativePaths: [], snapshotText: 'x', label: '' }, '差异', 'Diff'],
    // A label taken from the content is the content's, even when it reads like one of ours.
    [{ kind: 'selection', snapshotText: 'Diff', label: 'Diff' }, 'Diff', 'Diff'],
    [{ kind: 'diff', projectPath: '/p', relativePaths: ['Terminal'], snapshotText: 'x', label: 'Terminal' }, 'Terminal', 'Terminal'],
  ])('a chip of %j reads %s in Chinese and %s in English, and the sent label stays', (ref, zh, en) => {
    const label = ref.label;
    expect(chipText(ref, (r) => shownRefLabel(r, 'zh-CN')).main).toBe(zh);
    expect(chipText(ref, (r) => shownRefLabel(r, 'en')).main).toBe(en);
    expect(promptWithRefs('hi', [ref], false).contextRefs[0]?.label).toBe(label);
  });

  it('reads stored references of the older { kind, path } form and drops what is not a reference', () => {
    expect(readContextRef({ kind: 'file', path: 'src/a.ts' })).toEqual({ kind: 'file', projectPath: '', relativePath: 'src/a.ts', label: 'src/a.ts' });
    expect(readContextRef({ kind: 'terminal' })).toBeNull();
    expect(readContextRef({ kind: 'selection' })).toBeNull();
  });
});

describe('menus', () => {
  const caps: MenuCapabilities = { hasProject: true, canReveal: false, sideChatAvailable: true, applyAvailable: true, openChangedFilesAvailable: true, canSendPreset: false, canSaveAs: false };
  const actions = (entries: MenuEntry[]) => entries.map((entry) => (entry.type === 'item' ? `${entry.action}${entry.disabled ? `(${entry.disabled})` : ''}` : entry.type === 'separator' ? '—' : 'more'));
  const message = (streaming: boolean): ContextTarget => ({
    surface: 'message-user',
    sessionId: 's',
    messageId: 'm',
    text: 't',
    label: 'User message',
    capabilities: { canRetry: !streaming, canFork: false, canSideChat: !streaming },
  });

  it.each<[string, ContextTarget, MenuCapabilities, string[]]>([
    ['a selection without an active chat', { surface: 'selection', selectedText: 'x', label: 'x' }, caps, ['generate-flashcard(noChat)', 'add-to-chat', 'side-chat', '—', 'copy']],
    ['a user message while idle', message(false), caps, ['copy', 'quote-in-composer', '—', 'retry', 'truncate-after', 'side-chat', '—', 'add-to-chat', 'open-changed-files']],
    ['a user message while a run streams', message(true), caps, ['copy', 'quote-in-composer', '—', 'truncate-after', '—', 'add-to-chat', 'open-changed-files']],
    ['a diff row', { surface: 'diff-row', projectPath: '/p', relativePath: 'a', snapshotText: '', label: 'a' }, { ...caps, applyAvailable: false }, ['open(unavailable)', 'add-to-chat', 'explain', 'review', 'ask-about']],
    ['a file without a project', { surface: 'file-tree-file', projectPath: null, relativePath: 'a', absolutePath: '/a', label: 'a' }, { ...caps, hasProject: false }, ['add-to-chat(unavailable)', 'ask-about(unavailable)', '—', 'open', 'reveal(remote)', '—', 'copy-relative-path(unavailable)', 'copy-absolute-path']],
  ])('%s', (_name, target, capabilities, expected) => {
    expect(actions(buildMenu(target, capabilities))).toEqual(expected);
  });

  it('drops the actions this window cannot run without leaving separators at the ends or twice', () => {
    const entries = runnableEntries(buildMenu(message(false), caps), (action) => canRunAction(action, {}));
    expect(actions(entries)).toEqual(['copy', 'quote-in-composer', '—', 'add-to-chat']);
  });
});
