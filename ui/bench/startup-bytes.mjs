#!/usr/bin/env node
// Bytes the main page loads before its first paint, from a production build served locally, and
// whether any heavy renderer (Mermaid, KaTeX, Shiki) is among them; then the build's size on disk
// and the modules it ships more than once (the same name under two hashes). Prints figures; never fails
// on a number. Usage: node ui/bench/startup-bytes.mjs [runs] [built page folder]   (builds ui/dist
// when missing; another folder compares an earlier build in the same run)
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { kib, launchChromium, median, serveStatic } from './common.mjs';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] ?? 5);
const dist = process.argv[3] ?? join(ui, 'dist');
const HEAVY = /mermaid|katex|shiki|cytoscape|dagre|elk|onig|wasm/i;

if (!process.argv[3] && !existsSync(join(dist, 'index.html'))) {
  execFileSync('npx', ['vite', 'build'], { cwd: ui, stdio: 'inherit' });
}

const server = await serveStatic(dist);
const browser = await launchChromium();
const totals = [];
const paints = [];
let lastList = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0, null, { timeout: 15_000 });
    const result = await page.evaluate(() => {
      const fcp = performance.getEntriesByName('first-contentful-paint')[0].startTime;
      const nav = performance.getEntriesByType('navigation')[0];
      const resources = performance
        .getEntriesByType('resource')
        .filter((r) => r.responseEnd <= fcp)
        .map((r) => ({ name: new URL(r.name).pathname, bytes: r.encodedBodySize || r.transferSize }));
      return { fcp, doc: nav.encodedBodySize || nav.transferSize, resources };
    });
    const total = result.doc + result.resources.reduce((n, r) => n + r.bytes, 0);
    totals.push(total);
    paints.push(result.fcp);
    lastList = result.resources;
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}

console.log(`page start-up (production build, ${runs} runs, Debian chromium headless)`);
for (const r of lastList.sort((a, b) => b.bytes - a.bytes)) console.log(`  ${kib(r.bytes).padStart(12)}  ${r.name}`);
console.log(`start-up bytes before first paint: ${kib(median(totals))} (median; index.html included)`);
console.log(`first contentful paint: ${median(paints).toFixed(0)} ms (median)`);
const heavy = lastList.filter((r) => HEAVY.test(r.name));
console.log(`heavy renderers loaded before first paint: ${heavy.length === 0 ? 'none' : heavy.map((r) => r.name).join(', ')}`);

// The same module built twice (for the page and for a worker) has one name and two hashes.
const files = readdirSync(dist, { recursive: true }).map((f) => join(dist, f)).filter((f) => statSync(f).isFile());
const byName = new Map();
for (const file of files) {
  const stem = file.replace(/-[A-Za-z0-9_-]{8}(\.[a-z0-9]+)$/, '$1');
  byName.set(stem, [...(byName.get(stem) ?? []), statSync(file).size]);
}
const twice = [...byName.entries()].filter(([, sizes]) => sizes.length > 1);
const diskBytes = files.reduce((n, f) => n + statSync(f).size, 0);
const extraBytes = twice.reduce((n, [, sizes]) => n + sizes.reduce((a, b) => a + b, 0) - Math.max(...sizes), 0);
console.log(`built page on disk: ${(diskBytes / 1024 / 1024).toFixed(1)} MiB in ${files.length} files`);
console.log(`modules shipped more than once: ${twice.length} (${kib(extraBytes)} in the extra copies)`);
