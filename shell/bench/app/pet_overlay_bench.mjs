// What the desktop pet costs while nothing happens: the real app is started in a private home,
// left alone with the pet hidden, then with the pet shown from the settings (idle, then running
// so that it animates), then hidden again. For each phase it prints the CPU share (from the
// processes' /proc/<pid>/stat ticks) and the PSS (from /proc/<pid>/smaps_rollup), with its
// anonymous part, of the app and of each of its web processes. The host child is left out: it is
// not the overlay's cost.
// Prints figures only.
//   node shell/bench/app/pet_overlay_bench.mjs <app binary> [seconds per phase=20]   (needs a display and a session bus)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chooseLocalHostIfAsked } from '../../tests/app/appFixture.mjs';
import { Key, WebDriverSession, waitFor } from '../../tests/app/webdriver.mjs';

const binary = process.argv[2] ?? path.resolve('build/shell/tavro');
const seconds = Number(process.argv[3] ?? 20);
const settleMs = 3000;
const home = mkdtempSync(path.join(os.tmpdir(), 'tavro-bench-pet-'));
mkdirSync(path.join(home, 'project'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share'), SHELL: '/bin/sh' };
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function read(file) {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return null; // the process ended
  }
}

/** utime + stime of a process, in ticks; null once it has gone. */
function cpuTicks(pid) {
  const stat = read(`/proc/${pid}/stat`);
  if (!stat) return null;
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

/** PSS and its anonymous part (what the process holds itself, steadier than PSS when other
 * programs share its libraries), in KiB; nulls once the process has gone. */
function memoryKiB(pid) {
  const rollup = read(`/proc/${pid}/smaps_rollup`);
  const field = (name) => {
    const match = rollup && new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup);
    return match ? Number(match[1]) : null;
  };
  return { pss: field('Pss'), anon: field('Pss_Anon') };
}

function childrenOf(pid) {
  const tasks = readdirSync(`/proc/${pid}/task`, { withFileTypes: false });
  return tasks.flatMap((tid) => (read(`/proc/${pid}/task/${tid}/children`) ?? '').trim().split(/\s+/).filter(Boolean).map(Number));
}

/** The app and its WebKit processes, named by role. */
function appProcesses(appPid) {
  const found = [{ pid: appPid, name: 'app' }];
  const walk = (pid) => {
    for (const child of childrenOf(pid)) {
      const comm = (read(`/proc/${child}/comm`) ?? '').trim();
      if (/^WebKit/i.test(comm)) found.push({ pid: child, name: comm });
      if (!/^node/.test(comm)) walk(child);
    }
  };
  walk(appPid);
  return found;
}

/** CPU share and PSS of each process over `seconds` of wall time. */
async function measure(appPid) {
  const processes = appProcesses(appPid);
  const before = new Map(processes.map((p) => [p.pid, cpuTicks(p.pid)]));
  const started = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  return processes.map((p) => {
    const end = cpuTicks(p.pid);
    const start = before.get(p.pid);
    const cpu = end === null || start === null ? null : (end - start) / ticksPerSecond / wall;
    return { ...p, cpu, ...memoryKiB(p.pid) };
  });
}

function report(label, rows, overlayPid) {
  const total = rows.reduce(
    (sum, r) => ({ cpu: sum.cpu + (r.cpu ?? 0), pss: sum.pss + (r.pss ?? 0), anon: sum.anon + (r.anon ?? 0) }),
    { cpu: 0, pss: 0, anon: 0 },
  );
  const mib = (kib) => (kib === null ? '     -' : `${(kib / 1024).toFixed(1).padStart(6)} MiB`);
  console.log(`${label}:`);
  for (const r of rows) {
    const cpu = r.cpu === null ? '  gone' : `${(r.cpu * 100).toFixed(2).padStart(6)} %`;
    console.log(`  ${`${r.name} ${r.pid}${r.pid === overlayPid ? ' (overlay)' : ''}`.padEnd(34)} CPU ${cpu}   PSS ${mib(r.pss)}   anonymous ${mib(r.anon)}`);
  }
  console.log(`  ${'all'.padEnd(34)} CPU ${(total.cpu * 100).toFixed(2).padStart(6)} %   PSS ${mib(total.pss)}   anonymous ${mib(total.anon)}`);
}

// A window may go between the search and the question about it; xdotool's complaint is noise.
const quiet = { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] };

function overlayOnScreen() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'tavro'], quiet)
      .trim()
      .split('\n')
      .filter(Boolean)
      .some((id) => {
        const width = Number(/WIDTH=(\d+)/.exec(execFileSync('xdotool', ['getwindowgeometry', '--shell', id], quiet))?.[1] ?? 0);
        return width > 0 && width < 400;
      });
  } catch {
    return false; // xdotool exits 1 while nothing matches
  }
}

async function togglePetFromSettings(app, shown) {
  await app.keys(Key.Control, ',');
  await app.clickText('桌宠', { within: '[data-testid="settings-overlay"]' });
  await app.waitForText('显示桌面宠物');
  await app.click(await app.find('[data-testid="pet-visible"]'));
  await waitFor(() => overlayOnScreen() === shown, 20000, shown ? 'the pet overlay' : 'the overlay hidden');
  await app.keys(Key.Escape);
}

const app = await WebDriverSession.start({ binary, args: ['--automation'], env });
try {
  await chooseLocalHostIfAsked(app);
  await app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`, 60000);
  const [appPid] = app.appPids();
  if (!appPid) throw new Error('the app process was not found');
  console.log(`${seconds} s per phase after ${settleMs / 1000} s to settle; CPU as a share of one core`);

  await sleep(settleMs);
  report('pet hidden', await measure(appPid));

  const webBefore = new Set(appProcesses(appPid).map((p) => p.pid));
  await togglePetFromSettings(app, true);
  await sleep(settleMs);
  const overlayPid = appProcesses(appPid).find((p) => !webBefore.has(p.pid) && /WebProces/.test(p.name))?.pid;
  report('pet shown, idle', await measure(appPid), overlayPid);

  // The pet as it is during a run: the running row animates and the bubble is up.
  await app.execute(
    `const T = window.__TAVRO__;
     return T.invoke('host_request', { command: { v: 1, command: { type: 'pet/get-active' }, clientPrincipalId: 'bench' }, timeoutMs: 5000 })
       .then((r) => T.emitTo('pet-overlay', 'pet-state-push', { pet: { ...r.data.pet, state: 'running' } }));`,
  );
  await sleep(settleMs);
  report('pet shown, running', await measure(appPid), overlayPid);

  await togglePetFromSettings(app, false);
  await sleep(settleMs);
  report('pet hidden again', await measure(appPid));
} finally {
  await app.close();
}
