// The terminal dock of the real app, as a person uses it: a flood drawn by the dock's
// terminal widget, then keystroke-to-echo while another terminal of the dock floods.
// Throughput counts from the Enter that starts the flood to the frame whose rows show its
// end marker; an echo counts from the key's keydown in the page to the mutation of the rows
// that shows the typed character, and to the start of the frame that paints that mutation (a
// row drawn in an animation frame is painted by that frame; one drawn in a task waits for the
// next). Prints figures only.
//   node shell/bench/app/terminal_dock_bench.mjs <app binary> [megabytes=20]   (needs a display and a session bus)
import path from 'node:path';

import { Key, waitFor } from '../../tests/app/webdriver.mjs';

// The fixture reads the binary from the environment when it loads.
process.env.TAVRO_APP_BINARY = path.resolve(process.argv[2] ?? 'build/shell/tavro');
const { startApp } = await import('../../tests/app/appFixture.mjs');
const megabytes = Number(process.argv[3] ?? 20);
const { app } = await startApp({ name: 'terminal-bench' });

// The visible rows of the dock's shown terminal.
const rowsText = `[...document.querySelectorAll('[data-testid="terminal-slot"] .xterm-rows > div')].map((r) => r.textContent.replace(/\\u00a0/g, ' ').trimEnd()).join('\\n')`;

async function waitForRows(pattern, timeoutMs = 30000) {
  return waitFor(async () => (pattern.test(await app.execute(`return ${rowsText};`)) ? true : null), timeoutMs, `${pattern} in the terminal`);
}

async function focusTerminal() {
  await app.click(await app.find('[data-testid="terminal-slot"] .xterm'));
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return `p50 ${q(0.5).toFixed(1)} ms, p95 ${q(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms (n=${s.length})`;
};

try {
  await app.command('POST', '/timeouts', { script: 900000 });
  await app.keys(Key.Control, 'k');
  await app.typeIntoFocused('terminal');
  await app.keys(Key.Enter);
  await waitForRows(/[#$] ?$/m);
  await focusTerminal();

  // Throughput: the page times the flood from the Enter that starts it to the end marker on screen.
  await app.typeIntoFocused('clear');
  await app.execute(
    `const rows = () => ${rowsText};
     const bench = (window.__benchFlood = { started: 0, ms: null });
     const start = (e) => {
       // WebDriver's typed line end reaches the page as the key "\\n", not "Enter".
       if (e.key !== 'Enter' && e.key !== '\\n') return;
       bench.started = performance.now();
       document.removeEventListener('keydown', start, { capture: true });
     };
     document.addEventListener('keydown', start, { capture: true });
     const look = () => (/^FLOOD_END$/m.test(rows()) ? (bench.ms = performance.now() - bench.started) : requestAnimationFrame(look));
     requestAnimationFrame(look);`,
  );
  // printf's octal escape keeps the end marker out of the echoed command line; the flood ends
  // inside a line, so the marker starts a line of its own.
  await app.typeIntoFocused(`; yes 0123456789abcdefghijklmnopqrstuvwxyz | head -c ${megabytes * 1000000}; printf '\\n\\106LOOD_END\\n'\n`);
  const floodMs = await waitFor(() => app.execute(`return window.__benchFlood.ms;`), 1800000, 'the end of the flood');
  // A flood timed from the page's start would pass for a fast one.
  if (!(await app.execute(`return window.__benchFlood.started > 0;`))) throw new Error('the Enter that starts the flood was never seen');
  console.log(`terminal dock flood of ${megabytes} MB drawn by the widget in ${(floodMs / 1000).toFixed(2)} s: ${(megabytes / (floodMs / 1000)).toFixed(2)} MB/s`);

  // Echo: terminal 1 floods without end while keys are typed into terminal 2.
  await app.typeIntoFocused('clear; yes 0123456789abcdefghijklmnopqrstuvwxyz\n');
  await app.clickText('新建终端会话');
  await app.waitForText('zsh2', { within: '[data-testid="right-panel"]' });
  await waitForRows(/[#$] ?$/m);
  await focusTerminal();
  await app.execute(
    `const slot = document.querySelector('[data-testid="terminal-slot"]');
     // Joined without line ends: the typed text may wrap onto the next row.
     const rows = () => ${rowsText}.replace(/\\n/g, '');
     const bench = (window.__benchEcho = { typed: '', sentAt: 0, waiting: false, times: [], frames: [], painting: 0 });
     // Rows drawn inside an animation frame's callback are painted by that frame; the observer's
     // callback runs right after the drawing callback, before the flag drops.
     const frame = { inside: false, start: 0, next: [] };
     const ask = window.requestAnimationFrame.bind(window);
     window.requestAnimationFrame = (callback) => ask((time) => {
       frame.inside = true;
       try { callback(time); } finally { queueMicrotask(() => { frame.inside = false; }); }
     });
     const tick = () => {
       frame.start = performance.now();
       for (const resolve of frame.next.splice(0)) resolve(frame.start);
       ask(tick);
     };
     ask(tick);
     document.addEventListener('keydown', (e) => {
       if (e.key.length !== 1) return;
       bench.typed += e.key; bench.sentAt = performance.now(); bench.waiting = true;
     }, { capture: true });
     new MutationObserver(() => {
       if (!bench.waiting || !rows().includes(bench.typed)) return;
       const sentAt = bench.sentAt;
       bench.waiting = false;
       bench.times.push(performance.now() - sentAt);
       if (frame.inside) bench.frames.push(frame.start - sentAt);
       else {
         bench.painting += 1;
         frame.next.push((start) => { bench.frames.push(start - sentAt); bench.painting -= 1; });
       }
     }).observe(slot, { subtree: true, childList: true, characterData: true });`,
  );
  const keys = 'q1w2e3r4t5y6u7i8o9p0asdfghjklzxc';
  for (const key of keys) {
    await app.typeIntoFocused(key);
    await waitFor(() => app.execute(`return !window.__benchEcho.waiting && window.__benchEcho.painting === 0;`), 30000, `echo of ${key}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const echoes = await app.execute(`return window.__benchEcho.times;`);
  console.log(`keystroke to echo on screen while another terminal floods: ${stats(echoes)}`);
  const frames = await app.execute(`return window.__benchEcho.frames;`);
  console.log(`keystroke to the frame that paints its echo while another terminal floods: ${stats(frames)}`);
  await app.keys(Key.Control, 'u');
  await app.clickText('zsh1', { within: '[data-testid="right-panel"]' });
  await focusTerminal();
  await app.keys(Key.Control, 'c');
} finally {
  await app.close();
}
