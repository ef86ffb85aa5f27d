import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// The page loads the UI kit's styles component by component: a component taken into use without
// its stylesheet would render unstyled, and nothing else would say so.
const ui = join(__dirname, '../..');
const kitStyles = join(ui, '../node_modules/@mantine/core/styles');
const sheetImports = (name: string) =>
  [...readFileSync(join(ui, 'src/styles', name), 'utf8').matchAll(/@import '@mantine\/core\/styles\/([\w-]+)\.css';/g)].map((m) => m[1]!);
// The first screen's sheet, and the ones that come with the surfaces showing dialogs, inputs and
// buttons, or popovers, menus and tooltips.
const imported = sheetImports('mantine.css');
const lateSheets = ['mantineDialogs.css', 'mantinePopups.css'].map((name) => ({ name, components: sheetImports(name) }));
const late = lateSheets.flatMap((sheet) => sheet.components);

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The kit components each source file takes into use. */
function componentsByFile(): Map<string, Set<string>> {
  const byFile = new Map<string, Set<string>>();
  for (const file of sources(join(ui, 'src'))) {
    const used = new Set<string>();
    for (const [, names] of readFileSync(file, 'utf8').matchAll(/import\s*\{([^}]*)\}\s*from\s*'@mantine\/core'/g)) {
      for (const name of (names ?? '').split(',')) {
        const bare = name.trim().replace(/^type\s+/, '').split(/\s+as\s+/)[0];
        if (bare && !name.trim().startsWith('type ')) used.add(bare);
      }
    }
    if (used.size > 0) byFile.set(file, used);
  }
  return byFile;
}

function componentsInUse(): Set<string> {
  return new Set([...componentsByFile().values()].flatMap((names) => [...names]));
}

describe('the UI kit stylesheet', () => {
  it('has the styles of every kit component the page uses', () => {
    const used = componentsInUse();
    expect(used.size).toBeGreaterThan(0);
    const missing = [...used].filter((name) => existsSync(join(kitStyles, `${name}.css`)) && !imported.includes(name) && !late.includes(name));
    expect(missing).toEqual([]);
  });

  it('has each later sheet imported wherever a component styled only by it is used, and no component in two sheets', () => {
    const withoutSheet = lateSheets.flatMap((sheet) =>
      [...componentsByFile()]
        .filter(([file, names]) => [...names].some((name) => sheet.components.includes(name)) && !readFileSync(file, 'utf8').includes(`styles/${sheet.name}'`))
        .map(([file]) => `${file} needs ${sheet.name}`),
    );
    expect(withoutSheet).toEqual([]);
    const all = [...imported, ...late];
    expect(all.filter((name, i) => all.indexOf(name) !== i)).toEqual([]);
  });

  it('keeps the global styles first and the kit sheet order', () => {
    // The kit's variables are written by the page's provider, not read from a sheet.
    expect(imported.slice(0, 2)).toEqual(['baseline', 'global']);
    const full = readFileSync(join(kitStyles, '../styles.css'), 'utf8');
    for (const sheet of [imported, ...lateSheets.map((late) => late.components)]) {
      const positions = sheet.map((name) => full.indexOf(readFileSync(join(kitStyles, `${name}.css`), 'utf8').trim().slice(0, 300)));
      expect(positions.every((p) => p >= 0)).toBe(true);
      expect(positions).toEqual([...positions].sort((a, b) => a - b));
    }
  });
});
