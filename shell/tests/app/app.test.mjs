// The real app end to end: shell + page + stand-in host (packaged tier),
// driven through WebKitWebDriver on a virtual display.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { chooseLocalHostIfAsked } from './appFixture.mjs';
import { WebDriverSession, waitFor } from './webdriver.mjs';

const binary = process.env.TAVRO_APP_BINARY;
assert.ok(binary, 'TAVRO_APP_BINARY must name the built app');

// A private home, so the app's data, notifications entry and terminals stay in the test's own folder.
const home = mkdtempSync(path.join(os.tmpdir(), 'tavro-app-home-'));
const project = path.join(home, 'project');
mkdirSync(project);
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share'), SHELL: '/bin/sh' };

let app;

function descendants(pid) {
  const out = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,args='], { encoding: 'utf8' });
  const rows = out.trim().split('\n').map((l) => l.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/)).filter(Boolean);
  const found = [];
  const walk = (parent) => {
    for (const [, p, pp, args] of rows) {
      if (Number(pp) === parent) {
        found.push({ pid: Number(p), args });
        walk(Number(p));
      }
    }
  };
  walk(pid);
  return found;
}

function appPid() {
  const out = execFileSync('pgrep', ['-f', '-n', `^${binary}( |$)`], { encoding: 'utf8' }).trim();
  return Number(out);
}

const invoke = (command, args) => app.invoke(command, args);

before(async () => {
  app = await WebDriverSession.start({ binary, args: ['--automation'], env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  await chooseLocalHostIfAsked(app);
  // Bridge events are recorded from here on so the tests can look at them.
  await app.execute(`
    window.__appTestEvents = [];
    for (const name of ['host-log', 'host-status', 'pty_data', 'pty_exit']) {
      window.__TAVRO__.listen(name, (e) => window.__appTestEvents.push({ name, payload: e.payload }));
    }`);
});

after(async () => {
  await app?.close();
});

test('the page starts the host and reports it ready', async () => {
  await app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`, 60000);
  const running = await invoke('host_is_running');
  assert.deepEqual(running, { ok: true, value: true });
  const pid = appPid();
  assert.ok(descendants(pid).some((c) => c.args.includes('host-serve.mjs')), 'the packaged host runs as a child of the app');
});

test('a prompt streams the reply into the transcript', async () => {
  await app.click(await app.find('[data-testid="new-session"]'));
  await app.waitForTruthy(`(() => { const c = document.querySelector('[data-testid="composer-input"]'); return c && !c.disabled; })()`);
  const composer = await app.find('[data-testid="composer-input"]');
  await app.click(composer);
  await app.type(composer, 'hello from the app test\uE007');
  const reply = await app.waitForTruthy(
    `[...document.querySelectorAll('[data-testid="message-assistant"]')].map((m) => m.textContent).find((t) => t && t.includes('hello from the app test'))`,
    30000,
  );
  assert.match(reply, /hello from the app test/);
});

test('a terminal opens in a project folder and echoes a command', async () => {
  const opened = await invoke('pty_open', { cwd: project, cols: 100, rows: 30 });
  assert.ok(opened.ok, opened.error);
  const id = opened.value.pty_id;
  assert.match(id, /pty-\d+$/);
  assert.ok((await invoke('pty_write', { ptyId: id, data: 'echo "tavro-$((6*7))"; pwd\n' })).ok);
  const output = await app.waitForTruthy(
    `(() => { const t = window.__appTestEvents.filter((e) => e.name === 'pty_data' && e.payload.pty_id === ${JSON.stringify(id)}).map((e) => e.payload.data).join('');
              return t.includes('tavro-42') && t.includes(${JSON.stringify(project)}) ? t : null; })()`,
    15000,
  );
  assert.match(output, /tavro-42/);
  assert.ok((await invoke('pty_close', { ptyId: id })).ok);
});

test('an artifact document renders in its frame', async () => {
  const id = 'app-test-artifact-0001';
  const put = await invoke('artifact_document_put', { id, html: '<!doctype html><title>artifact</title><p id="x">made by an agent</p>' });
  assert.deepEqual(put, { ok: true, value: null });
  const loaded = await app.executeAsync(
    `const [id, done] = arguments;
     const frame = document.createElement('iframe');
     frame.src = 'tavro-artifact://localhost/' + id;
     frame.onload = () => done('loaded');
     frame.onerror = () => done('error');
     document.body.appendChild(frame);`,
    id,
  );
  assert.equal(loaded, 'loaded');
  // The frame is another origin, so the page cannot read it; the driver can.
  await app.switchToFrame(await app.find(`iframe[src$="${id}"]`));
  try {
    assert.equal(await app.execute(`return document.getElementById('x')?.textContent`), 'made by an agent');
    // The bridge is not offered to the artifact's frame.
    assert.equal(await app.execute(`return typeof window.__TAVRO__`), 'undefined');
  } finally {
    await app.switchToParentFrame();
  }
});

test('the pet overlay toggles, shows and hides without taking the focus', async () => {
  const windows = async () => (await invoke('window_list')).value;
  assert.deepEqual(await invoke('pet_overlay_hide'), { ok: true, value: null }); // nothing to hide is fine
  assert.deepEqual(await invoke('pet_overlay_toggle'), { ok: true, value: true });
  assert.ok((await windows()).includes('pet-overlay'));
  assert.equal(await app.execute('return document.hasFocus()'), true, 'the main page keeps the focus');
  assert.deepEqual(await invoke('pet_overlay_toggle'), { ok: true, value: false });
  assert.ok(!(await windows()).includes('pet-overlay'), 'toggling off destroys the window');
  assert.deepEqual(await invoke('pet_overlay_show', { x: 40 }), { ok: true, value: null });
  assert.ok((await windows()).includes('pet-overlay'));
  assert.deepEqual(await invoke('pet_overlay_hide'), { ok: true, value: null });
  assert.deepEqual(await invoke('pet_overlay_hide'), { ok: true, value: null });
  assert.deepEqual(await invoke('show_main_window'), { ok: true, value: null });
});

test('a killed host shows reconnecting and recovers', async () => {
  const host = descendants(appPid()).find((c) => c.args.includes('host-serve.mjs'));
  assert.ok(host, 'host child found');
  process.kill(host.pid, 'SIGKILL');
  await app.waitForTruthy(`window.__appTestEvents.some((e) => e.name === 'host-status' && e.payload.state === 'reconnecting')`, 15000);
  await app.waitForTruthy(`window.__appTestEvents.some((e) => e.name === 'host-status' && e.payload.state === 'restarted')`, 20000);
  await waitFor(async () => (await invoke('host_is_running')).value === true, 15000, 'host running again');
  const status = await app.executeAsync(
    `const done = arguments[0];
     window.__TAVRO__.invoke('host_request', { command: { type: 'host/status' }, timeoutMs: 5000 }).then(done, (e) => done({ error: String(e) }));`,
  );
  assert.equal(status.success, true);
});

test('closing the window writes the shutdown report and leaves no child behind', async () => {
  const pid = appPid();
  const children = descendants(pid);
  assert.ok(children.length > 0);
  // Wait for the report inside the page, then ask the window to close: the
  // report must reach the page before the window goes.
  const reportWait = app.executeAsync(
    `const done = arguments[0];
     window.__TAVRO__.listen('host-log', (e) => {
       if (String(e.payload.message).startsWith('ShutdownReport: ')) done(e.payload);
     });
     window.__TAVRO__.invoke('window_close', {}).catch(() => {});`,
  );
  const report = await reportWait;
  const body = JSON.parse(report.message.slice('ShutdownReport: '.length));
  assert.equal(typeof report.pendingRequestCount, 'number');
  assert.equal(body.sidecarAlive, true);
  assert.ok(['graceful', 'abnormal', 'forced'].includes(body.sidecarDisposition), body.sidecarDisposition);
  assert.deepEqual(body.ptySessions, []);
  await waitFor(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }, 20000, 'the app to exit');
  // The host is stopped before the window closes; WebKit's helper processes
  // follow their parent out once its connection drops.
  const alive = (child) => {
    try {
      process.kill(child.pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  const host = children.find((c) => c.args.includes('host-serve.mjs'));
  assert.ok(host && !alive(host), 'the host is gone when the app has exited');
  await waitFor(() => children.every((c) => !alive(c)), 10000, `children to exit: ${children.filter(alive).map((c) => c.args).join(', ')}`);
});
