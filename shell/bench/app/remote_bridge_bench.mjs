// From the page of the real app: "host/status" round trips over the remote transport's path (the
// shell's native WebSocket to a listening stand-in host) against the live transport's path
// (host_request to the app's own host), 1 and 64 in flight, measured back to back in one run.
// Prints figures only.
//   node shell/bench/app/remote_bridge_bench.mjs <app binary>   (needs a display and a session bus)
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chooseLocalHostIfAsked } from '../../tests/app/appFixture.mjs';
import { WebDriverSession } from '../../tests/app/webdriver.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const binary = process.argv[2] ?? path.resolve('build/shell/tavro');
const home = mkdtempSync(path.join(os.tmpdir(), 'tavro-bench-remote-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share') };

const host = spawn(path.join(root, 'node_modules', '.bin', 'tsx'), ['host/src/index.ts', 'host', 'serve', '--listen', 'ws://127.0.0.1:0'], {
  cwd: root,
  stdio: ['ignore', 'ignore', 'pipe'],
  detached: true,
});
const url = await new Promise((resolve, reject) => {
  let text = '';
  host.stderr.on('data', (chunk) => {
    text += chunk;
    const found = /listening on (ws:\/\/\S+)/.exec(text);
    if (found) resolve(found[1]);
  });
  host.once('exit', (code) => reject(new Error(`the host exited (${code}): ${text}`)));
});

const app = await WebDriverSession.start({ binary, args: ['--automation'], env });
try {
  await chooseLocalHostIfAsked(app);
  await app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`, 60000);

  // One page-side harness for both paths, so each is timed by the same code. The page's clock is
  // coarse: with 1 in flight a sample is the mean of a batch of calls in a row.
  const run = (path, inFlight, total, batch) =>
    app.executeAsync(
      `const [path, url, inFlight, total, batch, done] = arguments;
       const bridge = window.__TAVRO__;
       let call;
       if (path === 'live') {
         call = () => bridge.invoke('host_request', { command: { v: 1, command: { type: 'host/status' }, clientPrincipalId: 'bench' }, timeoutMs: 10000 });
       } else {
         window.__benchWs ??= (async () => {
           const waiting = new Map();
           let greeted;
           const hello = new Promise((resolve) => (greeted = resolve));
           let id = null;
           await bridge.listen('websocket-message', (event) => {
             const message = event.payload ?? event;
             if (message.id !== id || message.type !== 'text') return;
             const frame = JSON.parse(message.data);
             if (frame.type === 'host/hello') greeted();
             else if (frame.type === 'response') { waiting.get(frame.requestId)?.(frame.response); waiting.delete(frame.requestId); }
           });
           id = (await bridge.invoke('websocket_connect', { url, timeoutMs: 15000 })).id;
           await bridge.invoke('websocket_send', { id, type: 'text', data: JSON.stringify({ type: 'client/hello', protocolVersion: 1, clientType: 'desktop', clientVersion: '0.0.0', clientId: 'bench', lastSeq: 0, capabilities: {} }) });
           await hello;
           let n = 0;
           return () => new Promise((resolve) => {
             const requestId = 'bench-' + ++n;
             waiting.set(requestId, resolve);
             bridge.invoke('websocket_send', { id, type: 'text', data: JSON.stringify({ type: 'command', requestId, command: { type: 'host/status', id: requestId } }) });
           });
         })();
         call = await window.__benchWs;
       }
       const lat = []; let sent = 0; let failed = 0;
       const once = async () => { try { const r = await call(); if (!r || !r.success) failed++; } catch { failed++; } };
       const t0 = performance.now();
       const lane = async () => {
         while (sent < total) {
           const n = Math.min(batch, total - sent);
           sent += n;
           const s = performance.now();
           for (let i = 0; i < n; i++) await once();
           lat.push((performance.now() - s) / n);
         }
       };
       await Promise.all(Array.from({ length: inFlight }, lane));
       const wall = performance.now() - t0;
       lat.sort((a, b) => a - b);
       const q = (p) => lat[Math.min(lat.length - 1, Math.floor(p * lat.length))];
       done({ perSecond: Math.round(total / (wall / 1000)), p50: q(0.5), p99: q(0.99), failed });`,
      path,
      url,
      inFlight,
      total,
      batch,
    );

  const fmt = (r) => `${r.perSecond} req/s, p50 ${r.p50.toFixed(3)} ms, p99 ${r.p99.toFixed(3)} ms, failed ${r.failed}`;
  await run('live', 8, 500, 1); // warm-up
  await run('remote', 8, 500, 1);
  for (const [inFlight, total, batch] of [
    [1, 4000, 20],
    [64, 8000, 1],
  ]) {
    console.log(`live (host_request),         ${String(inFlight).padStart(2)} in flight: ${fmt(await run('live', inFlight, total, batch))}`);
    console.log(`remote (native WebSocket),   ${String(inFlight).padStart(2)} in flight: ${fmt(await run('remote', inFlight, total, batch))}`);
  }
} finally {
  await app.close();
  try {
    process.kill(-host.pid, 'SIGKILL');
  } catch {
    // Already gone.
  }
}
