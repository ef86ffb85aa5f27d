import { describe, expect, it } from 'vitest';
import { filterLoaded, readRailWidth, type DirEntry } from '../../../src/surfaces/files/fileTreeModel';

describe('file tree rules', () => {
  it.each<[string | null, number]>([
    [null, 220],
    ['', 220],
    ['300', 300],
    ['90', 160],
    ['900', 500],
    ['wide', 220],
  ])('a stored rail width of %j reads as %i', (stored, width) => {
    expect(readRailWidth({ getItem: () => stored })).toBe(width);
  });

  it('the filter keeps matching loaded entries and the folders on the way to them', () => {
    const entry = (relativePath: string, kind: DirEntry['kind'] = 'file'): DirEntry => ({ name: relativePath.split('/').pop()!, kind, relativePath });
    const loaded = new Map([
      ['', [entry('src', 'directory'), entry('README.md')]],
      ['src', [entry('src/lib', 'directory'), entry('src/app.ts')]],
      ['src/lib', [entry('src/lib/Index.ts')]],
    ]);
    expect(filterLoaded(loaded, '  ')).toBeNull();
    expect([...filterLoaded(loaded, 'index')!].sort()).toEqual(['src', 'src/lib', 'src/lib/Index.ts']);
    expect(filterLoaded(loaded, 'nothing')!.size).toBe(0);
  });
});
