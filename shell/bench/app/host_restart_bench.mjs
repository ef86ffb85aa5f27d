// From the page of the real app: the host is killed and the page times how
// long it takes until the supervisor's "restarted" status reaches it, and
// until a host_request is answered again. Prints figures only.
//   node shell/bench/app/host_restart_bench.mjs <app binary> [kills=5]   (needs a display and a session bus)
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chooseLocalHostIfAsked } from '../../tests/app/appFixture.mjs';
import { WebDriverSession } from '../../tests/app/webdriver.mjs';

const binary = process.argv[2] ?? path.resolve('build/shell/tavro');
const kills = Number(process.argv[3] ?? 5);
const home = mkdtempSync(path.join(os.tmpdir(), 'tavro-bench-home-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share') };

function hostPid() {
  const app = Number(execFileSync('pgrep', ['-f', '-n', `^${binary}( |$)`], { encoding: 'utf8' }).trim());
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,args='], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((l) => l.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/))
    .filter(Boolean);
  const host = rows.find(([, , ppid, args]) => Number(ppid) === app && args.includes('host-serve.mjs'));
  return host ? Number(host[1]) : null;
}

const app = await WebDriverSession.start({ binary, args: ['--automation'], env });
try {
  await chooseLocalHostIfAsked(app);
  await app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`, 60000);
  const toRestarted = [];
  const toAnswer = [];
  for (let i = 0; i < kills; i++) {
    const pid = hostPid();
    if (!pid) throw new Error('no host child found');
    // The page arms its listener, then records the wall-clock times of the
    // "restarted" status and of the first answered request after it.
    await app.execute(
      `window.__restartBench = null;
       const T = window.__TAVRO__;
       const unlisten = T.listen('host-status', async (e) => {
         if (e.payload.state !== 'restarted') return;
         unlisten();
         const restartedAt = Date.now();
         for (;;) {
           try {
             const r = await T.invoke('host_request', { command: { v: 1, command: { type: 'host/status' }, clientPrincipalId: 'bench' }, timeoutMs: 5000 });
             if (r && r.success) break;
           } catch {}
           await new Promise((r) => setTimeout(r, 5));
         }
         window.__restartBench = { restartedAt, answeredAt: Date.now() };
       });`,
    );
    const killedAt = Date.now();
    process.kill(pid, 'SIGKILL');
    const { restartedAt, answeredAt } = await app.waitForTruthy('window.__restartBench', 30000);
    toRestarted.push(restartedAt - killedAt);
    toAnswer.push(answeredAt - killedAt);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`host killed ${kills} times (the supervisor waits 500 ms before its first attempt):`);
  console.log(`  kill → "restarted" at the page:        median ${median(toRestarted)} ms (${toRestarted.join(', ')})`);
  console.log(`  kill → first answered host_request:    median ${median(toAnswer)} ms (${toAnswer.join(', ')})`);
} finally {
  await app.close();
}
