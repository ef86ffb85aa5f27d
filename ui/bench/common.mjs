// Shared helpers of the page benchmarks: a static file server over a build folder, the Debian
// chromium with the flags the end-to-end tests use, and the build-open-collect loop of a bench page.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.otf': 'font/otf',
  '.wasm': 'application/wasm',
};

/** Serves `root` on a free loopback port; resolves to { url, close }. */
export function serveStatic(root) {
  const base = resolve(root);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = normalize(join(base, path));
    if (!file.startsWith(base)) {
      res.writeHead(403).end();
      return;
    }
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      ok({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

export async function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

/**
 * Builds one bench page (`bench/<name>.html`, production mode) into its own folder, opens it
 * `runs` times in Debian chromium (with `query` appended to its address) and returns each run's
 * `window.__benchResult`. Page errors are
 * printed as they come.
 */
export async function runBenchPage(name, runs, { timeoutMs = 120_000, query = '' } = {}) {
  const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
  const out = join(tmpdir(), `tavro-${name}-bench`);
  execFileSync('npx', ['vite', 'build', '--config', 'bench/vite.bench.config.mjs', '--outDir', out], {
    cwd: ui,
    stdio: 'inherit',
    env: { ...process.env, TAVRO_BENCH_PAGE: name },
  });
  const server = await serveStatic(out);
  const browser = await launchChromium();
  const results = [];
  try {
    for (let i = 0; i < runs; i += 1) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.goto(`${server.url}bench/${name}.html${query}`);
      await page.waitForFunction(() => window.__benchResult, null, { timeout: timeoutMs });
      results.push(await page.evaluate(() => window.__benchResult));
      if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
      await page.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
  return results;
}
