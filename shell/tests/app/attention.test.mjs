// A desktop notification clicked by the user reaches the real page: the
// shell emits "attention://activate" to the main window and the page takes
// the user to the session the notification was about.
import assert from 'node:assert/strict';

import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { desktopCall, notifications, startFakeDesktop, stopFakeDesktop } from './fakeDesktop.mjs';
import { chooseLocalHostIfAsked } from './appFixture.mjs';
import { WebDriverSession, waitFor } from './webdriver.mjs';

const binary = process.env.TAVRO_APP_BINARY;
assert.ok(binary, 'TAVRO_APP_BINARY must name the built app');

const home = mkdtempSync(path.join(os.tmpdir(), 'tavro-app-attention-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share'), SHELL: '/bin/sh' };

let desktop;
let app;



const invoke = (command, args) => app.invoke(command, args);

const activeSession = () => app.execute(`return document.querySelector('.tavro-session-row.is-active')?.dataset.sessionId ?? null`);

/** A new session, named by its first prompt so that the sidebar lists it. */
async function newSession(prompt) {
  const known = await app.execute(`return [...document.querySelectorAll('[data-testid="session-item"]')].map((e) => e.dataset.sessionId)`);
  await app.click(await app.find('[data-testid="new-session"]'));
  await app.waitForTruthy(`(() => { const c = document.querySelector('[data-testid="composer-input"]'); return c && !c.disabled; })()`);
  const composer = await app.find('[data-testid="composer-input"]');
  await app.click(composer);
  await app.type(composer, `${prompt}\uE007`);
  return waitFor(
    async () => {
      const id = await activeSession();
      return id && !known.includes(id) ? id : null;
    },
    20000,
    'the new session to be listed and active',
  );
}

before(async () => {
  desktop = await startFakeDesktop(env);
  app = await WebDriverSession.start({ binary, args: ['--automation'], env });
  await chooseLocalHostIfAsked(app);
  await app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`, 60000);
  await app.execute(`
    window.__activations = [];
    window.__TAVRO__.listen('attention://activate', (e) => window.__activations.push(e.payload));`);
});

after(async () => {
  await app?.close();
  stopFakeDesktop(desktop);
});

test('a notification click activates its session in the page', async () => {
  const first = await newSession('first session');
  const second = await newSession('second session');
  assert.notEqual(first, second);
  assert.equal(await activeSession(), second);

  const delivered = await invoke('attention_deliver', {
    input: { identifier: `run-done:${first}`, threadId: first, title: 'Run finished', body: 'Your <b>agent</b> is done', sessionId: first, attentionKey: 'run-done-1', sound: false },
  });
  assert.deepEqual(delivered, { ok: true, value: 'delivered' });
  const shown = await waitFor(() => notifications().at(-1), 5000, 'the Notify call');
  assert.equal(shown.summary, 'Run finished');

  desktopCall('InvokeAction', String(shown.id), 'default');

  const activation = await app.waitForTruthy(`window.__activations[0]`, 10000);
  assert.deepEqual(activation, { sessionId: first, attentionKey: 'run-done-1' });
  await waitFor(async () => (await activeSession()) === first, 10000, 'the clicked session to become active');
  // The page took the record when it handled the click, so nothing is left pending.
  assert.deepEqual(await invoke('attention_take_pending_activation'), { ok: true, value: null });
});

test('a click on a notification without a valid session carries nothing to the page', async () => {
  const current = await activeSession();
  const deliver = (input) => invoke('attention_deliver', { input: { threadId: '', body: '', sound: true, ...input } });
  assert.deepEqual(await deliver({ identifier: 'no-target', title: 'Heads up', sessionId: 'has a space', attentionKey: 'k' }), { ok: true, value: 'delivered' });
  assert.deepEqual(await deliver({ identifier: 'marker', title: 'Marker', sessionId: current, attentionKey: 'marker-1' }), { ok: true, value: 'delivered' });
  const byTitle = (title) => notifications().find((c) => c.summary === title);
  const invalid = await waitFor(() => byTitle('Heads up'), 5000, 'the first Notify call');
  const marker = await waitFor(() => byTitle('Marker'), 5000, 'the second Notify call');
  const seen = await app.execute(`return window.__activations.length`);
  // Clicks arrive in order, so once the marker's activation is in, the invalid click has been handled.
  desktopCall('InvokeAction', String(invalid.id), 'default');
  desktopCall('InvokeAction', String(marker.id), 'default');
  await app.waitForTruthy(`window.__activations.length > ${seen}`, 10000);
  assert.deepEqual(await app.execute(`return window.__activations.slice(${seen})`), [{ sessionId: current, attentionKey: 'marker-1' }]);
  assert.equal(await activeSession(), current);
});
