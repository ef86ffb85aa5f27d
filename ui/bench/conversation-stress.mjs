#!/usr/bin/env node
// The conversation under the mock host's render-stress marker (500 history messages and a
// 100,000-character streamed reply), in a production build served by `vite preview`: the longest
// main-thread task, frame times while the reply streams, and keystroke-to-paint latency in the
// composer meanwhile. Prints figures only.
// With --profile the build carries source maps and a Chromium trace of the run names what filled
// each of the longest tasks (tracing slows the page: its figures are not comparable then).
// Usage: node ui/bench/conversation-stress.mjs [--no-build] [--profile] [--trace-out file.json]
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './common.mjs';
import { TRACE_CATEGORIES, printLongTaskCauses, printSteadyCosts, threadTimeLongTasks } from './long-task-profile.mjs';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const port = 4179;
const base = `http://127.0.0.1:${port}/`;
const profile = process.argv.includes('--profile');
const traceOutAt = process.argv.indexOf('--trace-out');
const traceOut = traceOutAt > 0 ? process.argv[traceOutAt + 1] : null;
const traceIn = process.argv.includes('--trace-in') ? process.argv[process.argv.indexOf('--trace-in') + 1] : null;
if (traceIn) {
  // Re-reads a saved trace against the current build's source maps.
  const saved = JSON.parse(readFileSync(traceIn, 'utf8'));
  await printLongTaskCauses(saved, { distDir: join(ui, 'dist') });
  await printSteadyCosts(saved, { distDir: join(ui, 'dist') });
  process.exit(0);
}
if (!process.argv.includes('--no-build')) execFileSync('npx', ['vite', 'build', ...(profile ? ['--sourcemap'] : [])], { cwd: ui, stdio: 'ignore' });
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

const browser = await launchChromium();
try {
  await waitForServer();
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(base);
  await page.waitForSelector('[data-testid="host-status"][data-ready="true"]');
  await page.click('[data-testid="new-session"]');
  await page.waitForSelector('[data-testid="composer-input"]:not([disabled])');
  // The driver's own page script is compiled on its first use (over 100 ms of main thread):
  // use every call the measured loop makes once before measuring, so that cost is not the page's.
  await page.locator('[data-testid="run-status-footer"]').count();
  await page.locator('[data-testid="composer-input"]').press('a');
  await page.locator('[data-testid="composer-input"]').fill('');
  await page.evaluate(() => {
    const w = window;
    w.__bench = { longest: 0, longTasks: 0, frames: [], keys: [], recording: false };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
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
    document.addEventListener(
      'keydown',
      (event) => {
        if (!w.__bench.recording || event.key === 'Enter') return;
        const start = event.timeStamp;
        requestAnimationFrame(() => setTimeout(() => w.__bench.keys.push(performance.now() - start), 0));
      },
      true,
    );
  });
  const composer = page.locator('[data-testid="composer-input"]');
  await composer.fill('__TAVRO_RENDER_STRESS__ bench');
  // Without --profile only the task tree is traced (cheap): it gives the tasks' thread times.
  await browser.startTracing(page, { categories: profile ? TRACE_CATEGORIES : ['toplevel'] });
  const started = Date.now();
  await composer.press('Enter');
  await page.waitForSelector('[data-testid="run-status-footer"]');
  await page.evaluate(() => {
    window.__bench.recording = true;
  });
  let typed = 0;
  for (;;) {
    const live = await page.locator('[data-testid="run-status-footer"]').count();
    if (live === 0 || Date.now() - started > 600_000) break;
    await composer.press(typed % 20 === 19 ? 'Backspace' : 'a');
    typed += 1;
    await page.waitForTimeout(250);
  }
  const streamedMs = Date.now() - started;
  const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
  if (traceOut) writeFileSync(traceOut, JSON.stringify(trace));
  const byThread = threadTimeLongTasks(trace);
  const result = await page.evaluate(() => {
    window.__bench.recording = false;
    return window.__bench;
  });
  const replyChars = await page.locator('[data-testid="message-assistant"]').last().evaluate((el) => el.textContent.length);
  const mounted = await page.locator('.transcript-turn-window-item').count();
  console.log('conversation-stress (render-stress marker: 500 history messages + 100,000-character reply)');
  console.log(`  run wall time              ${(streamedMs / 1000).toFixed(1)} s`);
  console.log(`  reply characters shown     ${replyChars}`);
  console.log(`  mounted turn items at end  ${mounted}`);
  console.log(`  long tasks                 ${result.longTasks}, longest ${result.longest.toFixed(0)} ms`);
  if (byThread) console.log(`  by thread time             ${byThread.count} over 50 ms, longest ${byThread.longestMs.toFixed(0)} ms (wall time minus time spent waiting for a core)`);
  console.log(`  frame time                 p50 ${percentile(result.frames, 50).toFixed(1)} ms, p95 ${percentile(result.frames, 95).toFixed(1)} ms (${result.frames.length} frames)`);
  // A frame that took longer than one and a half refreshes is a dropped one; p95 alone hides how many.
  const dropped = result.frames.filter((ms) => ms > 25).length;
  console.log(`  dropped frames (> 25 ms)   ${dropped} (${((100 * dropped) / Math.max(1, result.frames.length)).toFixed(1)} %)`);
  console.log(`  keystroke-to-paint         p50 ${percentile(result.keys, 50).toFixed(1)} ms, p95 ${percentile(result.keys, 95).toFixed(1)} ms (${result.keys.length} keys)`);
  console.log('  targets                    no task over 50 ms, frame p95 ≤ 16.7 ms');
  if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
  if (profile) {
    console.log('causes of the longest tasks (traced run: the figures above include tracing overhead)');
    await printLongTaskCauses(trace, { distDir: join(ui, 'dist') });
    console.log('while the reply streams');
    await printSteadyCosts(trace, { distDir: join(ui, 'dist') });
  }
} finally {
  await browser.close();
  try {
    process.kill(-preview.pid);
  } catch {
    // already gone
  }
}
