#!/usr/bin/env node
// Two conversation panes streaming at once, in a production build served by `vite preview` on
// the mock host: frame times and the longest main-thread task while both replies stream.
// Prints figures only.
// Usage: node ui/bench/two-panes.mjs [--no-build] [--rounds n]
import { execFileSync, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './common.mjs';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const port = 4183;
const base = `http://127.0.0.1:${port}/`;
const roundsAt = process.argv.indexOf('--rounds');
const rounds = roundsAt > 0 ? Math.max(1, Number(process.argv[roundsAt + 1]) || 3) : 3;
if (!process.argv.includes('--no-build')) execFileSync('npx', ['vite', 'build'], { cwd: ui, stdio: 'ignore' });
const preview = spawn('npx', ['vite', 'preview', '--bypass-lock', '--host', '127.0.0.1', '--port', String(port), '--strictPort'], { cwd: ui, stdio: 'ignore', detached: true });

async function waitForServer() {
  for (let i = 0; i < 100; i += 1) {
    try {
      if ((await fetch(base)).ok) return;
    } catch {
      // not up yet
    }
    await new Promise((ok) => setTimeout(ok, 200));
  }
  throw new Error('vite preview did not start');
}

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const PRIMARY = '[data-pane-id="conversation-pane-primary"]';
const SECOND = '[data-pane-id]:not([data-pane-id="conversation-pane-primary"])';

const browser = await launchChromium();
try {
  await waitForServer();
  const page = await browser.newPage({ viewport: { width: 1400, height: 860 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(base);
  await page.waitForSelector('[data-testid="host-status"][data-ready="true"]');
  await page.click('[data-testid="new-session"]');
  await page.waitForSelector(`${PRIMARY} [data-testid="composer-input"]:not([disabled])`);
  await page.locator(`${PRIMARY} [data-testid="composer-input"]`).click();
  await page.keyboard.press('Control+d');
  await page.click(`${SECOND} [data-testid="pane-open-here"]`);
  await page.waitForSelector(`${SECOND} [data-testid="composer-input"]:not([disabled])`);
  await page.evaluate(() => {
    const w = window;
    w.__bench = { longest: 0, longTasks: 0, frames: [], recording: false };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (!w.__bench.recording) continue;
        w.__bench.longTasks += 1;
        w.__bench.longest = Math.max(w.__bench.longest, entry.duration);
      }
    }).observe({ type: 'longtask', buffered: false });
    let last = performance.now();
    const tick = (now) => {
      if (w.__bench.recording) w.__bench.frames.push(now - last);
      last = now;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const streaming = () => page.locator('[data-testid="composer-stop"]').count();
  const started = Date.now();
  for (let round = 0; round < rounds; round += 1) {
    for (const pane of [SECOND, PRIMARY]) {
      const input = page.locator(`${pane} [data-testid="composer-input"]`);
      await input.fill(`a fairly long reply, round ${round + 1}`);
      await input.press('Enter');
    }
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="composer-stop"]').length === 2);
    await page.evaluate(() => {
      window.__bench.recording = true;
    });
    while ((await streaming()) > 0 && Date.now() - started < 300_000) await page.waitForTimeout(100);
    await page.evaluate(() => {
      window.__bench.recording = false;
    });
  }
  const result = await page.evaluate(() => window.__bench);
  const answers = await page.locator('[data-testid="message-assistant"]').count();
  console.log(`two-panes (two panes streaming a long mock reply at once, ${rounds} rounds, 1400 × 860)`);
  console.log(`  wall time                  ${((Date.now() - started) / 1000).toFixed(1)} s, ${answers} answers shown`);
  console.log(`  long tasks while streaming ${result.longTasks}, longest ${result.longest.toFixed(0)} ms`);
  console.log(`  frame time                 p50 ${percentile(result.frames, 50).toFixed(1)} ms, p95 ${percentile(result.frames, 95).toFixed(1)} ms (${result.frames.length} frames)`);
  const dropped = result.frames.filter((ms) => ms > 25).length;
  console.log(`  dropped frames (> 25 ms)   ${dropped} (${((100 * dropped) / Math.max(1, result.frames.length)).toFixed(1)} %)`);
  console.log('  targets                    no task over 50 ms, frame p95 ≤ 16.7 ms');
  if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
} finally {
  await browser.close();
  try {
    process.kill(-preview.pid);
  } catch {
    // already gone
  }
}
