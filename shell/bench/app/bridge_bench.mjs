// From the page of the real app: host_request round trips through the bridge to
// the stand-in host (1 and 64 in flight), cold start to "host ready", and the
// memory of every app process (shell, web processes, host). Prints figures only.
//   node shell/bench/app/bridge_bench.mjs <app binary>   (needs a display and a session bus)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chooseLocalHostIfAsked } from '../../tests/app/appFixture.mjs';
import { WebDriverSession } from '../../tests/app/webdriver.mjs';

const binary = process.argv[2] ?? path.resolve('build/shell/tavro');
const home = mkdtempSync(path.join(os.tmpdir(), 'tavro-bench-home-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share') };

function pss(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(text.match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

function tree(root) {
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid='], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((l) => l.trim().split(/\s+/).map(Number));
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [p, pp] of rows) if (pp === out[i]) out.push(p);
  return out;
}

const started = performance.now();
const app = await WebDriverSession.start({ binary, args: ['--automation'], env });
try {
  await chooseLocalHostIfAsked(app);
  await app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`, 60000);
  const readyMs = performance.now() - started;

  // The page's clock is coarse (WebKit rounds performance.now() to limit timing attacks), so a
  // latency sample is the mean of a batch of calls long enough to span many clock ticks: with 1 in
  // flight each lane times `batch` calls in a row, with 64 in flight each call is timed alone (its
  // latency is many ticks long). The clock's own step is measured and printed beside the figures.
  const run = (inFlight, total, batch) =>
    app.executeAsync(
      `const [inFlight, total, batch, done] = arguments;
       let tick = Infinity;
       for (let i = 0, last = performance.now(); i < 200000 && tick > 0.001; i++) {
         const now = performance.now();
         if (now > last) { tick = Math.min(tick, now - last); last = now; }
       }
       const lat = []; let sent = 0; let failed = 0;
       const call = async () => {
         try { const r = await window.__TAVRO__.invoke('host_request', { command: { v: 1, command: { type: 'host/status' }, clientPrincipalId: 'bench' }, timeoutMs: 10000 }); if (!r.success) failed++; }
         catch { failed++; }
       };
       const t0 = performance.now();
       const one = async () => {
         while (sent < total) {
           const n = Math.min(batch, total - sent);
           sent += n;
           const s = performance.now();
           for (let i = 0; i < n; i++) await call();
           lat.push((performance.now() - s) / n);
         }
       };
       Promise.all(Array.from({ length: inFlight }, one)).then(() => {
         const wall = performance.now() - t0;
         lat.sort((a, b) => a - b);
         const q = (p) => lat[Math.min(lat.length - 1, Math.floor(p * lat.length))];
         done({ perSecond: Math.round(total / (wall / 1000)), p50: q(0.5), p99: q(0.99), failed, tick, batch });
       });`,
      inFlight,
      total,
      batch,
    );

  await run(8, 500, 1); // warm-up
  const one = await run(1, 4000, 20);
  const many = await run(64, 8000, 1);
  await new Promise((r) => setTimeout(r, 3000)); // let the app settle before reading memory
  const pid = Number(execFileSync('pgrep', ['-f', '-n', `^${binary}( |$)`], { encoding: 'utf8' }).trim());
  const pids = tree(pid);
  const totalPss = pids.reduce((sum, p) => sum + pss(p), 0);
  // The app's own processes (shell, web, network) against the floor; the host (a separate program
  // the app starts) apart.
  const comm = (p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim();
    } catch {
      return '?';
    }
  };
  const isApp = (p) => p === pid || /^WebKit(Web|Network)Pro/.test(comm(p));
  const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
  const appPss = pids.filter(isApp).reduce((sum, p) => sum + pss(p), 0);
  const perProcess = pids.map((p) => `${comm(p)} ${mib(pss(p))}`).join(', ');

  const fmt = (r) =>
    `${r.perSecond} req/s, p50 ${r.p50.toFixed(3)} ms, p99 ${r.p99.toFixed(3)} ms, failed ${r.failed}` +
    ` (page clock step ${r.tick.toFixed(3)} ms; ${r.batch > 1 ? `a sample is the mean of ${r.batch} calls in a row` : 'each call timed'})`;
  console.log(`page → shell → host → page, 1 in flight:  ${fmt(one)}`);
  console.log(`page → shell → host → page, 64 in flight: ${fmt(many)}`);
  console.log(`cold start to "host ready" (WebDriver session included): ${readyMs.toFixed(0)} ms`);
  console.log(`idle memory, PSS of ${pids.length} app processes (shell, web, network, host): ${mib(totalPss)}`);
  console.log(`idle memory without the host (shell, web, network): ${mib(appPss)}; each: ${perProcess}`);
} finally {
  await app.close();
}
