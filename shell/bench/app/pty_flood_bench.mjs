// From the page of the real app: a terminal floods its output while the page
// counts the `pty_data` events that reach it and types keys into the same
// terminal. Prints the rate at which output arrives at the page, the echo
// time of a keystroke (idle, then during the flood) and the page's frame gaps
// during the flood. Prints figures only.
//   node shell/bench/app/pty_flood_bench.mjs <app binary> [megabytes=20]   (needs a display and a session bus)
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chooseLocalHostIfAsked } from '../../tests/app/appFixture.mjs';
import { WebDriverSession } from '../../tests/app/webdriver.mjs';

const binary = process.argv[2] ?? path.resolve('build/shell/tavro');
const megabytes = Number(process.argv[3] ?? 20);
const home = mkdtempSync(path.join(os.tmpdir(), 'tavro-bench-home-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share'), SHELL: '/bin/sh' };

const app = await WebDriverSession.start({ binary, args: ['--automation'], env });
try {
  await chooseLocalHostIfAsked(app);
  await app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`, 60000);
  await app.command('POST', '/timeouts', { script: 900000 });

  const result = await app.executeAsync(
    `const [cwd, megabytes, done] = arguments;
     const T = window.__TAVRO__;
     const fail = (what) => (e) => done({ error: what + ': ' + String(e) + ' (' + bytes + ' bytes in ' + events + ' events so far; tail ' + JSON.stringify(tail) + ')' });
     let id = null;
     let tail = '';            // the end of the output so far, for markers split across events
     let bytes = 0, events = 0;
     let firstAt = 0, lastAt = 0;
     const waiters = [];       // [marker, resolve]
     const unlisten = T.listen('pty_data', (e) => {
       const p = e.payload;
       if (p.pty_id !== id) return;
       const now = performance.now();
       if (!firstAt) firstAt = now;
       lastAt = now;
       bytes += p.data.length;
       events += 1;
       const joined = tail + p.data;
       for (let i = waiters.length - 1; i >= 0; i--) {
         if (joined.includes(waiters[i][0])) { waiters[i][1](now); waiters.splice(i, 1); }
       }
       tail = joined.slice(-64);
     });
     const seen = (marker, ms) => new Promise((resolve, reject) => {
       waiters.push([marker, resolve]);
       setTimeout(() => reject(new Error('not seen within ' + ms + ' ms: ' + marker)), ms);
     });
     // A keystroke the terminal echoes; the time until its echo reaches the page.
     let keys = 0;
     const echo = async () => {
       const marker = '#k' + (++keys) + '#';
       const sent = performance.now();
       const arrived = seen(marker, 120000);
       await T.invoke('pty_write', { ptyId: id, data: marker });
       return (await arrived) - sent;
     };
     const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
     const stats = (xs) => {
       const s = [...xs].sort((a, b) => a - b);
       const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
       return { n: s.length, p50: q(0.5), p95: q(0.95), max: s[s.length - 1] };
     };
     (async () => {
       id = (await T.invoke('pty_open', { cwd, cols: 120, rows: 40 })).pty_id;
       await sleep(500);
       const idle = [];
       for (let i = 0; i < 10; i++) idle.push(await echo());
       // Clear the typed keys, then flood. printf's octal escapes keep the
       // end marker out of the echoed command line.
       await T.invoke('pty_write', { ptyId: id, data: '\\u0015' });
       const ended = seen('FLOOD_END', 600000);
       bytes = 0; events = 0; firstAt = 0;
       const started = performance.now();
       await T.invoke('pty_write', { ptyId: id, data: 'yes 0123456789abcdefghijklmnopqrstuvwxyz | head -c ' + megabytes * 1000000 + "; printf '\\\\106LOOD_END\\\\n'\\n" });
       // Frame gaps while the flood runs.
       const gaps = [];
       let flooding = true, lastFrame = performance.now();
       const frame = (t) => { gaps.push(t - lastFrame); lastFrame = t; if (flooding) requestAnimationFrame(frame); };
       requestAnimationFrame(frame);
       const during = [];
       let endedAt = 0;
       ended.then((t) => { endedAt = t; flooding = false; });
       await sleep(300);
       while (!endedAt) {
         during.push(await echo());
         await sleep(200);
       }
       const floodBytes = bytes, floodEvents = events;
       const seconds = (endedAt - started) / 1000;
       unlisten();
       await T.invoke('pty_close', { ptyId: id });
       done({ idle: stats(idle), during: stats(during), gaps: stats(gaps.slice(1)), bytes: floodBytes, events: floodEvents,
              seconds, firstByteMs: firstAt - started });
     })().catch(fail('flood'));`,
    home,
    megabytes,
  );
  if (result.error) throw new Error(result.error);

  const ms = (s) => `p50 ${s.p50.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms, max ${s.max.toFixed(1)} ms (n=${s.n})`;
  console.log(`terminal flood of ${megabytes} MB (${result.bytes} bytes with the terminal's line ends):`);
  console.log(`  pty_data at the page: ${(result.bytes / result.seconds / 1e6).toFixed(1)} MB/s, ` +
    `${Math.round(result.events / result.seconds)} events/s, ${Math.round(result.bytes / result.events)} bytes/event, ` +
    `${result.seconds.toFixed(2)} s`);
  console.log(`  keystroke echo, idle:          ${ms(result.idle)}`);
  console.log(`  keystroke echo, during flood:  ${ms(result.during)}`);
  console.log(`  frame gaps during flood:       ${ms(result.gaps)}`);
} finally {
  await app.close();
}
