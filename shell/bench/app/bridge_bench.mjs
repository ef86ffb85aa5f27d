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

  const run = (inFlight, total) =>
    app.executeAsync(
      `const [inFlight, total, done] = arguments;
       const lat = []; let sent = 0; let failed = 0;
       const t0 = performance.now();
       const one = async () => {
         while (sent < total) {
           sent++;
           const s = performance.now();
           try { const r = await window.__TAVRO__.invoke('host_request', { command: { v: 1, command: { type: 'host/status' }, clientPrincipalId: 'bench' }, timeoutMs: 10000 }); if (!r.success) failed++; }
           catch { failed++; }
           lat.push(performance.now() - s);
         }
       };
       Promise.all(Array.from({ length: inFlight }, one)).then(() => {
         const wall = performance.now() - t0;
         lat.sort((a, b) => a - b);
         const q = (p) => lat[Math.min(lat.length - 1, Math.floor(p * lat.length))];
         done({ perSecond: Math.round(total / (wall / 1000)), p50: q(0.5), p99: q(0.99), failed });
       });`,
      inFlight,
      total,
    );

  await run(8, 500); // warm-up
  const one = await run(1, 1000);
  const many = await run(64, 8000);
  await new Promise((r) => setTimeout(r, 3000)); // let the app settle before reading memory
  const pid = Number(execFileSync('pgrep', ['-f', '-n', `^${binary}( |$)`], { encoding: 'utf8' }).trim());
  const pids = tree(pid);
  const totalPss = pids.reduce((sum, p) => sum + pss(p), 0);

  const fmt = (r) => `${r.perSecond} req/s, p50 ${r.p50.toFixed(2)} ms, p99 ${r.p99.toFixed(2)} ms, failed ${r.failed}`;
  console.log(`page → shell → host → page, 1 in flight:  ${fmt(one)}`);
  console.log(`page → shell → host → page, 64 in flight: ${fmt(many)}`);
  console.log(`cold start to "host ready" (WebDriver session included): ${readyMs.toFixed(0)} ms`);
  console.log(`idle memory, PSS of ${pids.length} app processes (shell, web, network, host): ${(totalPss / 1024).toFixed(1)} MiB`);
} finally {
  await app.close();
}
