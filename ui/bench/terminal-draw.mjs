#!/usr/bin/env node
// A flood drawn by xterm alone, in WebKitGTK (the app's web engine, through its MiniBrowser) and
// in Debian chromium headless: the bench page pours `yes`-style output in 64 KiB chunks with the
// shell's output window and times it to the frame that shows the end marker. Each variant names
// a page query (see terminalBench.ts); prints MB/s per engine and variant, median of the runs.
// Usage: node ui/bench/terminal-draw.mjs [megabytes=2] [runs=3] [variant query ...]
//   (needs a display and a session bus for WebKitGTK: run under xvfb-run and dbus-run-session)
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor, WebDriverSession } from '../../shell/tests/app/webdriver.mjs';
import { launchChromium, median, serveStatic } from './common.mjs';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const megabytes = Number(process.argv[2] ?? 2);
const runs = Number(process.argv[3] ?? 3);
const variants = process.argv.length > 4 ? process.argv.slice(4) : ['mode=bare&unicode=0&links=0&search=0', 'mode=bare', 'mode=widget'];
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const out = join(tmpdir(), 'tavro-terminal-bench');
execFileSync('npx', ['vite', 'build', '--config', 'bench/vite.bench.config.mjs', '--outDir', out], {
  cwd: ui,
  stdio: 'inherit',
  env: { ...process.env, TAVRO_BENCH_PAGE: 'terminal' },
});
const server = await serveStatic(out);
const pageUrl = (variant) => `${server.url}bench/terminal.html?mb=${megabytes}&${variant}`;

async function inWebKit(variant) {
  const browser = await WebDriverSession.start({ binary: MINIBROWSER, args: ['--automation'], browserName: 'MiniBrowser' });
  try {
    await browser.command('POST', '/url', { url: pageUrl(variant) });
    return await waitFor(() => browser.execute('return window.__benchResult ?? null;'), 1_800_000, 'the end of the flood');
  } finally {
    await browser.command('DELETE', '').catch(() => undefined);
    browser.driver.kill();
  }
}

async function inChromium(browser, variant) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(pageUrl(variant));
    await page.waitForFunction(() => window.__benchResult, null, { timeout: 1_800_000, polling: 200 });
    return await page.evaluate(() => window.__benchResult);
  } finally {
    await page.close();
  }
}

const chromium = await launchChromium();
try {
  for (const variant of variants) {
    for (const [engine, run] of [['WebKitGTK', inWebKit], ['chromium', (v) => inChromium(chromium, v)]]) {
      const figures = [];
      for (let i = 0; i < runs; i += 1) figures.push((await run(variant)).mbPerS);
      console.log(`${engine.padEnd(9)} ${variant.padEnd(44)} ${megabytes} MB: ${median(figures).toFixed(2)} MB/s (median of ${runs}: ${figures.map((f) => f.toFixed(2)).join(', ')})`);
    }
  }
} finally {
  await chromium.close();
  await server.close();
}
