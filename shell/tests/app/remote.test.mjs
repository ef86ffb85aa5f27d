// Attaching the app to a host that already runs elsewhere: the stand-in host listens on a
// WebSocket with a token, the person connects from the connect wall, and a prompt streams over
// the remote connection. The token goes to the desktop's Secret Service, never to a file of the
// profile. A host that is killed and started again is found again by itself; one started with a
// new token is attached again from the settings card; one that no longer knows this computer
// sends the person back to the connect wall.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { startApp, waitForHostReady } from './appFixture.mjs';
import { Key } from './webdriver.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const tsx = path.join(root, 'node_modules', '.bin', 'tsx');
const TOKEN = 'door-token-7Qx';
const ROTATED_TOKEN = 'rotated-token-9Vw4';
const FRESH_TOKEN = 'fresh-token-2Kp8';
const APP_ID = 'app.tavrowin.desktop';

let app;
let home;
let host;
let port;
let keyring;
const hostData = mkdtempSync(path.join(os.tmpdir(), 'tavro-remote-host-'));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port: free } = server.address();
      server.close(() => resolve(free));
    });
  });
}

/** The stand-in host listening on the test's port; resolves once it says it listens. */
function startListeningHost({ token = TOKEN, data = hostData } = {}) {
  const child = spawn(tsx, ['host/src/index.ts', 'host', 'serve', '--listen', `ws://127.0.0.1:${port}`], {
    cwd: root,
    // The token travels in the environment, out of the process list.
    env: { ...process.env, TAVRO_HOST_TOKEN: token, TAVRO_HOST_DATA_DIR: data },
    stdio: ['ignore', 'ignore', 'pipe'],
    // Its own process group: tsx runs the host in a child of its own, and a kill must reach both.
    detached: true,
  });
  let stderr = '';
  // What the host logged so far: who connected, and which sessions each client watches.
  child.log = () => stderr;
  return new Promise((resolve, reject) => {
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      if (stderr.includes('listening on ')) resolve(child);
    });
    child.once('exit', (code) => reject(new Error(`the host exited (${code}): ${stderr}`)));
  });
}

/**
 * gnome-keyring with an unlocked login keyring, on the session bus the app will use; its own home
 * keeps its files apart from the app's profile. Resolves once it answers.
 */
async function startKeyring() {
  const keyringHome = mkdtempSync(path.join(os.tmpdir(), 'tavro-remote-keyring-'));
  const env = { ...process.env, HOME: keyringHome, XDG_DATA_HOME: path.join(keyringHome, 'data') };
  const child = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end('journey-password');
  // Asked before it owns its name, the bus would start a second daemon without a login keyring.
  const owned = () =>
    execFileSync(
      'dbus-send',
      ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
      { encoding: 'utf8', timeout: 5000 },
    ).includes('boolean true');
  for (let i = 0; i < 100 && !owned(); i++) await new Promise((resolve) => setTimeout(resolve, 100));
  execFileSync('secret-tool', ['store', '--label=probe', 'tavro-journey', 'probe'], { input: '1', stdio: ['pipe', 'ignore', 'inherit'], timeout: 10000 });
  return child;
}

/** Every file under `dir` that holds `text`. */
function filesHolding(dir, text) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...filesHolding(full, text));
    else if (entry.isFile() && statSync(full).size < 64 * 1024 * 1024 && readFileSync(full).includes(text)) found.push(full);
  }
  return found;
}

/** Replaces what a text field holds, typing as a person does. */
async function fillField(placeholderOrLabel, css, text) {
  await app.click(await app.find(css));
  await app.keys(Key.Control, 'a');
  await app.typeIntoFocused(text);
}

before(async () => {
  port = await freePort();
  keyring = await startKeyring();
  host = await startListeningHost();
  ({ app, home } = await startApp({ name: 'remote', hostChoice: null }));
});

async function waitForLog(pattern, timeoutMs = 10000) {
  for (const until = Date.now() + timeoutMs; Date.now() < until; await new Promise((resolve) => setTimeout(resolve, 200))) {
    if (pattern.test(host.log())) return;
  }
  assert.fail(`the host never logged ${pattern}; it logged:\n${host.log()}`);
}

/** Kills the listening host and the runner it started. */
function killHost(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // Already gone.
  }
}

after(async () => {
  await app?.close();
  if (host) killHost(host);
  keyring?.kill('SIGTERM');
});

test('the person attaches to a listening host from the connect wall, and a prompt streams over it', async () => {
  await app.waitForText('选择 Host', { timeoutMs: 30000 });
  await app.clickText('连接已有 Host');
  await app.waitForText('连接到 Host');
  await fillField('endpoint', '[data-testid="host-gate-endpoint"]', `ws://127.0.0.1:${port}`);
  // A wrong token is refused by the host and said so under the form.
  await fillField('token', '[data-testid="host-gate-token"]', 'wrong');
  await app.clickText('连接');
  await app.waitForText('Host rejected the connection (4003)', { exact: false, timeoutMs: 20000 });
  await fillField('token', '[data-testid="host-gate-token"]', TOKEN);
  await app.clickText('连接');
  await waitForHostReady(app, 30000);
  assert.equal(await app.execute(`return document.querySelector('[data-testid="host-status"]').dataset.transport;`), 'remote');

  // Page storage holds the endpoint, never the token.
  const stored = await app.execute(`return JSON.stringify(Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])));`);
  assert.ok(stored.includes(`ws://127.0.0.1:${port}`), 'the endpoint is remembered');
  assert.ok(!stored.includes(TOKEN), 'the token is not in page storage');
  // It is in the Secret Service under the app's own attribute, and in no file of the profile.
  const kept = execFileSync('secret-tool', ['lookup', 'tavro-app', APP_ID, 'name', `remote-host-token:ws://127.0.0.1:${port}`], { encoding: 'utf8', timeout: 10000 });
  assert.equal(kept, TOKEN);
  assert.deepEqual(filesHolding(home, TOKEN), []);

  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`hello remote${Key.Enter}`);
  await app.waitForText('You said: hello remote', { exact: false, within: '[data-testid="message-assistant"]', timeoutMs: 30000 });
  // The host was told the session on screen is the one to stream live.
  await waitForLog(/client \S+ watches \[[^\]]+\] \(revision [1-9]/);
});

test('a listening host that is killed and started again is found again, and the next prompt streams once', async () => {
  killHost(host);
  // The drop is seen when the socket closes, at the latest by the heartbeat (30 s + 10 s).
  await app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'false'`, 60000);
  // While nothing listens, the redials do not bring the badge back.
  const seen = new Set();
  for (const until = Date.now() + 3000; Date.now() < until; ) {
    seen.add(await app.execute(`return document.querySelector('[data-testid="host-status"]').dataset.ready;`));
  }
  assert.deepEqual([...seen], ['false']);
  host = await startListeningHost();
  // The page redials by itself and is admitted with the device credential it was given.
  await waitForHostReady(app, 30000);

  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`after the restart${Key.Enter}`);
  await app.waitForText('You said: after the restart', { exact: false, within: '[data-testid="message-assistant"]', timeoutMs: 30000 });
  // Caught up without duplicates: the reply is on screen once.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const replies = await app.execute(
    `return [...document.querySelectorAll('[data-testid="message-assistant"]')].filter((el) => el.innerText.includes('You said: after the restart')).length;`,
  );
  assert.equal(replies, 1);
});

/** The page's own client id, as the host's log names it. */
function pageClientId() {
  return app.execute(`return localStorage.getItem('tavro.desktop.remote-client-id');`);
}

/** Sends a prompt in a new session and waits for its reply, once. */
async function promptStreams(text) {
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`${text}${Key.Enter}`);
  await app.waitForText(`You said: ${text}`, { exact: false, within: '[data-testid="message-assistant"]', timeoutMs: 30000 });
}

test('a host started again with a new token is attached with it from the Remote Host card at once', async () => {
  killHost(host);
  await app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'false'`, 60000);
  host = await startListeningHost({ token: ROTATED_TOKEN });
  const id = await pageClientId();
  // The device credential it was given still admits the page, under its old token.
  await waitForLog(new RegExp(`client ${id} connected by device credential`), 30000);
  await waitForHostReady(app, 30000);

  // The composer holds the keyboard, where only the palette's shortcut works: open it from there.
  await app.keys(Key.Control, 'k');
  await app.typeIntoFocused('打开设置');
  await app.clickText('打开设置', { within: '[data-testid="command-palette"]' });
  const card = '[data-testid="remote-host-card"]';
  await app.waitForText('远程 Host', { within: card });
  await app.waitForText('已连接 · 远程 Host', { within: card });
  await app.waitForText(`已保存的令牌：••••••••${TOKEN.slice(-4)}（留空则继续使用）`, { within: card });
  assert.equal(await app.execute(`return document.querySelector('[data-testid="remote-host-endpoint"]').value;`), `ws://127.0.0.1:${port}`);

  // A wrong token is tested and refused; the page stays on its connection.
  await fillField('token', '[data-testid="remote-host-token"]', 'not-the-token');
  await app.clickText('连接', { within: card });
  await app.waitForText('Host rejected the connection (4003)', { exact: false, within: card, timeoutMs: 20000 });
  assert.equal(await app.execute(`return document.querySelector('[data-testid="host-status"]').dataset.ready;`), 'true');

  const before = host.log();
  await fillField('token', '[data-testid="remote-host-token"]', ROTATED_TOKEN);
  await app.clickText('连接', { within: card });
  await app.waitForText('hostInstanceId: ', { exact: false, within: card, timeoutMs: 20000 });
  // The page's own client, not only the test, comes back with the new token.
  for (const until = Date.now() + 15000; Date.now() < until && !host.log().slice(before.length).includes(`client ${id} connected by token`); ) {
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.ok(host.log().slice(before.length).includes(`client ${id} connected by token`), `the page never reconnected with the new token:\n${host.log().slice(before.length)}`);
  await app.waitForText('已连接 · 远程 Host', { within: card, timeoutMs: 20000 });
  await app.waitForText(`已保存的令牌：••••••••${ROTATED_TOKEN.slice(-4)}（留空则继续使用）`, { within: card });
  const kept = execFileSync('secret-tool', ['lookup', 'tavro-app', APP_ID, 'name', `remote-host-token:ws://127.0.0.1:${port}`], { encoding: 'utf8', timeout: 10000 });
  assert.equal(kept, ROTATED_TOKEN);
  assert.deepEqual(filesHolding(home, ROTATED_TOKEN), []);

  await app.clickText('返回工作区');
  await waitForHostReady(app, 30000);
  await promptStreams('after the new token');
});

test('a host that no longer knows this computer sends the person to the connect wall, where a token attaches again', async () => {
  killHost(host);
  // A fresh data folder: the device credential the page holds means nothing to this host.
  host = await startListeningHost({ token: FRESH_TOKEN, data: mkdtempSync(path.join(os.tmpdir(), 'tavro-remote-host-fresh-')) });
  await app.waitForText('Host rejected the connection (4004): Host does not know this device', { within: '[data-testid="host-gate"]', timeoutMs: 60000 });
  await app.waitForText('连接到 Host');
  assert.equal(await app.execute(`return document.querySelector('[data-testid="host-gate-endpoint"]').value;`), `ws://127.0.0.1:${port}`);
  await fillField('token', '[data-testid="host-gate-token"]', FRESH_TOKEN);
  await app.clickText('连接', { within: '[data-testid="host-gate"]' });
  await waitForHostReady(app, 30000);
  await promptStreams('on the fresh host');
});
