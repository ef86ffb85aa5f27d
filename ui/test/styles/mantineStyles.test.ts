import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// The page loads the UI kit's styles component by component: a component taken into use without
// its stylesheet would render unstyled, and nothing else would say so.
const ui = join(__dirname, '../..');
const kitStyles = join(ui, '../node_modules/@mantine/core/styles');
const sheet = readFileSync(join(ui, 'src/styles/mantine.css'), 'utf8');
const imported = [...sheet.matchAll(/@import '@mantine\/core\/styles\/([\w-]+)\.css';/g)].map((m) => m[1]);

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

function componentsInUse(): Set<string> {
  const used = new Set<string>();
  for (const file of sources(join(ui, 'src'))) {
    for (const [, names] of readFileSync(file, 'utf8').matchAll(/import\s*\{([^}]*)\}\s*from\s*'@mantine\/core'/g)) {
      for (const name of (names ?? '').split(',')) {
        const bare = name.trim().replace(/^type\s+/, '').split(/\s+as\s+/)[0];
        if (bare && !name.trim().startsWith('type ')) used.add(bare);
      }
    }
  }
  return used;
}

describe('the UI kit stylesheet', () => {
  it('has the styles of every kit component the page uses', () => {
    const used = componentsInUse();
    expect(used.size).toBeGreaterThan(0);
    const missing = [...used].filter((name) => existsSync(join(kitStyles, `${name}.css`)) && !imported.includes(name));
    expect(missing).toEqual([]);
  });

  it('keeps the global styles first and the kit sheet order', () => {
    expect(imported.slice(0, 3)).toEqual(['baseline', 'default-css-variables', 'global']);
    const full = readFileSync(join(kitStyles, '../styles.css'), 'utf8');
    const positions = imported.map((name) => full.indexOf(readFileSync(join(kitStyles, `${name}.css`), 'utf8').trim().slice(0, 300)));
    expect(positions.every((p) => p >= 0)).toBe(true);
    expect(positions).toEqual([...positions].sort((a, b) => a - b));
  });
});
