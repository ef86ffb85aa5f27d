import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync, existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

import { filePetStore } from '../src/pet_store.ts';

const homes: string[] = [];
function home(): string {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'pet-store-'));
  homes.push(dir);
  return dir;
}
afterEach(() => {
  for (const dir of homes.splice(0)) rmSync(dir, { recursive: true, force: true });
});

function pack(dir: string, manifest: Record<string, unknown>, sheet: string | null = 'PNG') {
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'pet.json'), JSON.stringify(manifest));
  if (sheet !== null) writeFileSync(path.join(dir, 'spritesheet.png'), sheet);
}

describe('companion packs on disk', () => {
  it('writes the bundled pet on first use and keeps the active pet across restarts', () => {
    const h = home();
    const store = filePetStore(h);
    const [bundled] = store.list();
    expect(bundled).toMatchObject({ id: 'tavro-default', source: 'bundled', active: true, valid: true, manifest: { cellWidth: 48, cellHeight: 52, cols: 4, rows: 7 } });
    expect(readFileSync(bundled!.spritesheetAbsolutePath).subarray(1, 4).toString()).toBe('PNG');

    pack(path.join(h, 'src', 'fox'), { displayName: 'Fox' });
    expect(store.install('~/src/fox')).toEqual({ petId: 'fox', path: path.join(h, '.tavro', 'pets', 'fox') });
    store.setActiveId('fox');
    expect(filePetStore(h).activeId()).toBe('fox');
    expect(filePetStore(h).list().map((p) => [p.id, p.active])).toEqual([['fox', true], ['tavro-default', false]]);
  });

  it('scans a folder of packs, refuses broken ones with their reasons and never copies links', () => {
    const h = home();
    const store = filePetStore(h);
    const src = path.join(h, 'many');
    pack(path.join(src, 'owl'), { displayName: 'Owl' });
    pack(path.join(src, 'broken'), { cols: 0 }, null);
    mkdirSync(path.join(src, 'not-a-pack'));
    symlinkSync('/etc/passwd', path.join(src, 'owl', 'leak'));
    expect(store.scan(src)).toEqual([
      { sourcePath: path.join(src, 'broken'), petId: 'broken', displayName: 'broken', valid: false, issues: ['spritesheet spritesheet.png is missing', 'cols must be a whole number from 1 to 32'] },
      { sourcePath: path.join(src, 'owl'), petId: 'owl', displayName: 'Owl', valid: true, issues: [] },
    ]);
    expect(() => store.install(path.join(src, 'broken'))).toThrow('spritesheet spritesheet.png is missing; cols must be a whole number from 1 to 32');
    expect(() => store.install(path.join(src, 'not-a-pack'))).toThrow('holds no pet.json');
    store.install(path.join(src, 'owl'));
    expect(existsSync(path.join(h, '.tavro', 'pets', 'owl', 'leak'))).toBe(false);
    expect(() => store.install(path.join(src, 'owl'))).toThrow('owl is already installed');
    store.remove('owl');
    expect(store.list().map((p) => p.id)).toEqual(['tavro-default']);
  });
});
