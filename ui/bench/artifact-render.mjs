#!/usr/bin/env node
// A 100 KiB HTML artifact fence (production build, Debian chromium headless): from its last byte
// (the closing fence of a streaming reply) to the finished artifact's frame painted. Outside the
// shell the document travels as a data URL rather than through the artifact scheme. Prints the median.
// Usage: node ui/bench/artifact-render.mjs [runs]
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { kib, launchChromium, median, serveStatic } from './common.mjs';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] ?? 5);
const out = join(tmpdir(), 'tavro-artifact-bench');
execFileSync('npx', ['vite', 'build', '--config', 'bench/vite.bench.config.mjs', '--outDir', out], {
  cwd: ui,
  stdio: 'inherit',
  env: { ...process.env, TAVRO_BENCH_PAGE: 'artifact' },
});
const server = await serveStatic(out);
const browser = await launchChromium();
const results = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${server.url}bench/artifact.html`);
    await page.waitForFunction(() => window.__benchResult, null, { timeout: 60_000 });
    results.push(await page.evaluate(() => window.__benchResult));
    if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
const last = results.at(-1);
console.log(`artifact settle (${kib(last.sourceBytes)} HTML fence, frame ${Math.round(last.height)} px tall, ${runs} runs, Debian chromium headless)`);
console.log(`last byte of the fence to its frame painted: ${median(results.map((r) => r.settleMs)).toFixed(0)} ms (median)`);
console.log(`  runs: ${results.map((r) => r.settleMs.toFixed(0)).join(', ')} ms`);
