import { describe, expect, it } from 'vitest';
import { ACK_STEP_BYTES, OutputAcknowledger } from '../../../src/surfaces/terminal/flowControl';
import { isUsableFolder, parseRecentDirs, rememberFolder, startFolder } from '../../../src/surfaces/terminal/folders';
import { appendPreview, EMPTY_PREVIEW_LOG, exitLine, plainText, PREVIEW_CHARS_LIMIT, PREVIEW_ENTRIES_LIMIT } from '../../../src/surfaces/terminal/previewLog';
import { isKnownGpu } from '../../../src/surfaces/terminal/renderer';
import { addSession, adoptFolder, EMPTY_SESSION_LIST, isCurrentTerminal, MAX_TERMINAL_SESSIONS, removeSession, restartSession, updateSession, type SessionList } from '../../../src/surfaces/terminal/sessions';

describe('start folder', () => {
  it.each([
    ['~', true],
    ['~/src', true],
    ['/home/me', true],
    ['C:\\work', true],
    ['d:/work', true],
    ['\\\\server\\share', true],
    ['~src', false],
    ['src/app', false],
    ['C:', false],
    ['', false],
  ])('%j usable: %s', (folder, usable) => {
    expect(isUsableFolder(folder)).toBe(usable);
  });

  it.each([
    ['the last folder first', '/last', '/project', '/last'],
    ['the project when the last is unusable', 'relative', '/project', '/project'],
    ['the project when there is no last', null, ' /project ', '/project'],
    ['home when neither is usable', 'x', '', '~'],
  ])('%s', (_name, last, project, expected) => {
    expect(startFolder(last, project)).toBe(expected);
  });
});

describe('recent folders', () => {
  it('keeps the newest first, no duplicates, at most five, and ignores unusable folders', () => {
    let recent: string[] = [];
    for (const dir of ['/a', '/b', '/c', '/a', 'nope', '/d', '/e', '/f']) recent = rememberFolder(recent, dir);
    expect(recent).toEqual(['/f', '/e', '/d', '/a', '/c']);
  });

  it.each([
    ['a stored list, order kept', '["/x","/y","/x","rel",3]', ['/x', '/y']],
    ['not a list', '{"a":1}', []],
    ['not JSON', '[/x', []],
    ['nothing stored', null, []],
  ])('reads %s', (_name, raw, expected) => {
    expect(parseRecentDirs(raw)).toEqual(expected);
  });
});

describe('terminal sessions', () => {
  const addN = (list: SessionList, n: number) => {
    for (let i = 0; i < n; i += 1) {
      const added = addSession(list, '/p', '/p');
      if (!added.ok) throw new Error('limit');
      list = added.list;
    }
    return list;
  };

  it('numbers sessions for the page life, adds after the active tab and activates the last one on close', () => {
    let list = addN(EMPTY_SESSION_LIST, 3);
    expect(list.sessions.map((s) => [s.id, s.name])).toEqual([['terminal-1', 'zsh1'], ['terminal-2', 'zsh2'], ['terminal-3', 'zsh3']]);
    list = { ...list, activeId: 'terminal-1' };
    list = addN(list, 1);
    expect(list.sessions.map((s) => s.id)).toEqual(['terminal-1', 'terminal-4', 'terminal-2', 'terminal-3']);
    expect(list.activeId).toBe('terminal-4');
    list = removeSession(list, 'terminal-4');
    expect(list.activeId).toBe('terminal-3');
    // A closed number is not reused.
    expect(addN(list, 1).activeId).toBe('terminal-5');
    // Closing another tab keeps the active one.
    expect(removeSession(list, 'terminal-1').activeId).toBe('terminal-3');
  });

  it('refuses the eleventh session and changes nothing', () => {
    const full = addN(EMPTY_SESSION_LIST, MAX_TERMINAL_SESSIONS);
    expect(addSession(full, '/p', '/p')).toEqual({ ok: false, reason: 'limit' });
  });

  it('restarts as a new generation and drops the old terminal id', () => {
    let list = addN(EMPTY_SESSION_LIST, 1);
    list = updateSession(list, 'terminal-1', { status: 'exited', ptyId: null });
    list = updateSession(list, 'terminal-1', { status: 'open', ptyId: 'pty-7', error: 'old' });
    const restarted = restartSession(list, 'terminal-1').sessions[0]!;
    expect(restarted).toMatchObject({ status: 'starting', ptyId: null, error: null, generation: 1 });
    expect(isCurrentTerminal(restarted, 'pty-7')).toBe(false);
    expect(updateSession(list, 'terminal-1', { status: 'open' })).toBe(list);
  });

  it('moves only sessions that have no terminal and no folder of their own to a new folder', () => {
    let list = addN(EMPTY_SESSION_LIST, 4);
    list = updateSession(list, 'terminal-1', { status: 'open', ptyId: 'pty-1' });
    list = updateSession(list, 'terminal-2', { status: 'error', error: 'refused' });
    list = updateSession(list, 'terminal-3', { ownFolder: true, cwd: '/mine' });
    const moved = adoptFolder(list, '/new', '/new');
    expect(moved.sessions.map((s) => s.cwd)).toEqual(['/p', '/new', '/mine', '/new']);
  });
});

describe('shell preview output', () => {
  it('drops the oldest entries past 999 entries', () => {
    let log = EMPTY_PREVIEW_LOG;
    for (let i = 0; i < PREVIEW_ENTRIES_LIMIT + 2; i += 1) log = appendPreview(log, `${i};`, 't');
    expect(log.entries).toHaveLength(PREVIEW_ENTRIES_LIMIT);
    expect(log.entries[0]!.data).toBe('2;');
    expect(log.chars).toBe(log.entries.reduce((n, e) => n + e.data.length, 0));
  });

  it('keeps at most 512,000 characters, the end of a single huge entry included', () => {
    let log = appendPreview(EMPTY_PREVIEW_LOG, 'a'.repeat(300_000), 't');
    log = appendPreview(log, 'b'.repeat(300_000), 't');
    expect(log.entries.map((e) => e.data[0])).toEqual(['b']);
    log = appendPreview(log, `${'c'.repeat(PREVIEW_CHARS_LIMIT)}END`, 't');
    expect(log.chars).toBe(PREVIEW_CHARS_LIMIT);
    expect(log.entries).toHaveLength(1);
    expect(log.entries[0]!.data.endsWith('END')).toBe(true);
    expect(appendPreview(log, '', 't')).toBe(log);
  });

  it.each([
    [0, '\n[Shell exited with code 0]\n'],
    [null, '\n[Shell exited]\n'],
  ])('exit line for code %s', (code, line) => {
    expect(exitLine(code)).toBe(line);
  });

  it('shows text without colours and cursor controls', () => {
    expect(plainText('\u001b[1;32mok\u001b[0m\r\n\u001b]0;title\u0007$ \u0007')).toBe('ok\r\n$ ');
  });
});

describe('output acknowledgement', () => {
  it('sends in steps and never for old or unnumbered output', () => {
    const sent: number[] = [];
    const ack = new OutputAcknowledger((upTo) => sent.push(upTo));
    for (const end of [100, ACK_STEP_BYTES - 1, null, ACK_STEP_BYTES + 50, 10, ACK_STEP_BYTES * 2, ACK_STEP_BYTES * 3 + 60]) ack.drawnUpTo(end);
    expect(sent).toEqual([ACK_STEP_BYTES + 50, ACK_STEP_BYTES * 3 + 60]);
  });
});

describe('terminal renderer', () => {
  it.each([
    ['llvmpipe (LLVM 15.0.6, 256 bits)', false],
    ['Google SwiftShader', false],
    ['Apple GPU', false],
    ['', false],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', true],
    ['AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)', true],
  ])('%j is a known GPU: %s', (name, gpu) => {
    expect(isKnownGpu(name)).toBe(gpu);
  });
});
