// A person opens the browser tab of the right panel, goes to an address, clicks and types into
// the mirrored page and restarts a failed browser session — the stand-in host's simulated
// browser names the last input it received in the page title, which the tab shows.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { Key, waitFor } from './webdriver.mjs';

let app;

before(async () => {
  ({ app } = await startApp({ name: 'browser' }));
});

after(async () => {
  await app?.close();
});

/** The size the shown frame image decoded to (0 while none is shown or it failed to decode). */
function shownFrameWidth() {
  return app.execute(`const img = document.querySelector('[data-testid="browser-frame"]'); return img && img.complete ? img.naturalWidth : 0;`);
}

async function goTo(address) {
  await app.click(await app.waitForText('输入网址或 localhost:3000'));
  await app.keys(Key.Control, 'a');
  await app.typeIntoFocused(`${address}\uE007`);
}

test('navigate, act on the mirrored page and restart a failed session', async () => {
  await app.keys(Key.Control, '4');
  await app.waitForText('New tab', { timeoutMs: 20000 });
  // The mirror's frames are JPEG images the web view decodes.
  await waitFor(async () => (await shownFrameWidth()) === 160, 15000, 'a decoded frame');

  await goTo('example.com');
  await app.waitForText('example.com');
  assert.equal(await app.execute(`return document.querySelector('[data-testid="browser-address"]').value;`), 'https://example.com/');

  await app.click(await app.find('[data-testid="browser-frame"]'));
  await app.waitForText('mouse up', { exact: false });
  await app.typeIntoFocused('hello');
  await app.waitForText('example.com · typed "hello"');

  await goTo('crash.mock.test');
  await app.waitForText('浏览器会话失败。');
  await app.clickText('重启');
  await app.waitForText('New tab', { timeoutMs: 20000 });
  assert.equal(await app.findByText('浏览器会话失败。'), null);
  await waitFor(async () => (await shownFrameWidth()) === 160, 15000, 'a frame after the restart');
});
