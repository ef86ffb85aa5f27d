#!/usr/bin/env node
// A 5,000-line diff in the review's patch view (production build, Debian chromium headless):
// opened to painted (the first part, before "Show all"), the whole diff to painted, and the frame
// time p95 while scrolling through all of it. Prints medians.
// Usage: node ui/bench/diff-render.mjs [runs]
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, median, serveStatic } from './common.mjs';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] ?? 5);
const out = join(tmpdir(), 'tavro-diff-bench');
execFileSync('npx', ['vite', 'build', '--config', 'bench/vite.bench.config.mjs', '--outDir', out], {
  cwd: ui,
  stdio: 'inherit',
  env: { ...process.env, TAVRO_BENCH_PAGE: 'diff' },
});
const server = await serveStatic(out);
const browser = await launchChromium();
const results = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${server.url}bench/diff.html`);
    await page.waitForFunction(() => window.__benchResult, null, { timeout: 120_000 });
    results.push(await page.evaluate(() => window.__benchResult));
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
const f = (key) => median(results.map((r) => r[key])).toFixed(1);
console.log(`diff view (${results[0].lines}-line patch, production build, ${runs} runs, Debian chromium headless)`);
console.log(`opened to painted (first 1,500 lines): ${f('openedMs')} ms (median)`);
console.log(`"Show all" to painted (whole diff): ${f('allMs')} ms (median)`);
console.log(`scrolling the whole diff: frame time p95 ${f('scrollP95Ms')} ms, max ${f('scrollMaxMs')} ms (medians over ${results[0].scrollFrames} frames)`);
