#!/usr/bin/env node
// Time to render a 200-message mixed transcript (prose, lists, tables, callouts, code, math,
// diagrams, tool cards) in a production build: the first commit, and the settle once every code
// block is highlighted, every formula typeset and every diagram drawn. Prints medians.
// Usage: node ui/bench/transcript-render.mjs [runs]
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, median, serveStatic } from './common.mjs';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] ?? 5);
execFileSync('npx', ['vite', 'build', '--config', 'bench/vite.bench.config.mjs'], { cwd: ui, stdio: 'inherit' });
const server = await serveStatic(join(tmpdir(), 'tavro-transcript-bench'));
const browser = await launchChromium();
const results = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${server.url}bench/transcript.html`);
    await page.waitForFunction(() => window.__benchResult, null, { timeout: 120_000 });
    results.push(await page.evaluate(() => window.__benchResult));
    if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
const last = results.at(-1);
console.log(`transcript render (200 messages, production build, ${runs} runs, Debian chromium headless)`);
console.log(`  content: ${last.codeBlocks} code blocks (${last.highlighted} highlighted), ${last.math} formulas, ${last.diagrams} diagrams`);
console.log(`first commit: ${median(results.map((r) => r.commitMs)).toFixed(0)} ms (median)`);
console.log(`settled (highlight, math, diagrams): ${median(results.map((r) => r.settleMs)).toFixed(0)} ms (median)`);
console.log(
  `  of which done by: formulas ${median(results.map((r) => r.mathMs)).toFixed(0)} ms, diagrams ${median(results.map((r) => r.diagramsMs)).toFixed(0)} ms, ` +
    `highlighting ${median(results.map((r) => r.highlightMs)).toFixed(0)} ms (medians)`,
);
