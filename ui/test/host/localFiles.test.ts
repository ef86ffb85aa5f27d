import { afterEach, describe, expect, it } from 'vitest';
import { fileNameFromLocalPath, parentDirectoryOf, resolveLocalFileAbsolutePath, revealLocalFileInFolder } from '../../src/host/localFiles';
import { FakeShell } from '../helpers/fakeShell';

afterEach(() => FakeShell.uninstall());

describe('local paths from the transcript', () => {
  it.each([
    ['src/main.ts', '/home/me/app', '/home/me/app/src/main.ts'],
    ['./src/main.ts', '/home/me/app/', '/home/me/app/src/main.ts'],
    ['/etc/hosts', '/home/me/app', '/etc/hosts'],
    ['file:///home/me/My%20Notes/a.md', null, '/home/me/My Notes/a.md'],
    ['file:///C:/Users/me/a.txt', null, 'C:/Users/me/a.txt'],
    ['~/notes.txt', '/home/me/app', '~/notes.txt'],
    ['src/main.ts', null, 'src/main.ts'],
  ])('%s in project %s is %s', (path, project, absolute) => expect(resolveLocalFileAbsolutePath(path, project)).toBe(absolute));

  it.each([
    ['/home/me/a.txt', '/home/me', 'a.txt'],
    ['/a.txt', '/', 'a.txt'],
    ['a.txt', '.', 'a.txt'],
    ['C:/a.txt', 'C:/', 'a.txt'],
    ['/home/me/dir/', '/home/me', 'dir'],
    ['/', '/', 'file'],
  ])('%s lies in %s and is named %s', (path, parent, name) => {
    expect(parentDirectoryOf(path)).toBe(parent);
    expect(fileNameFromLocalPath(path)).toBe(name);
  });
});

describe('revealing a file', () => {
  const shell = (existing: string[]) => {
    const fake = new FakeShell();
    const revealed: string[] = [];
    fake.on('path_exists_locally', (args) => existing.includes(String((args as { path: string }).path)));
    fake.on('reveal_in_file_manager', (args) => void revealed.push(String((args as { path: string }).path)));
    fake.install();
    return revealed;
  };

  it('needs the desktop app', async () => {
    expect(await revealLocalFileInFolder('/home/me/a.txt')).toBe('not-desktop');
  });

  it.each([
    ['an existing file is shown', ['/home/me/a.txt', '/home/me'], 'ok', ['/home/me/a.txt']],
    ['a missing file in an existing folder', ['/home/me'], 'missing', []],
    ['a path from another machine', [], 'not-local', []],
  ])('%s', async (_name, existing, outcome, revealed) => {
    const calls = shell(existing);
    expect(await revealLocalFileInFolder('/home/me/a.txt')).toBe(outcome);
    expect(calls).toEqual(revealed);
  });

  it('reports a shell failure as failed', async () => {
    const fake = new FakeShell();
    fake.on('path_exists_locally', () => true);
    fake.on('reveal_in_file_manager', () => {
      throw 'file manager gone';
    });
    fake.install();
    expect(await revealLocalFileInFolder('/home/me/a.txt')).toBe('failed');
  });
});
