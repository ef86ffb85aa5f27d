// A person hides the desktop pet and closes the app straight away: the next start keeps it hidden.
// Settings a page stores just before the app quits must reach the disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

import { binary, startApp, waitForHostReady } from './appFixture.mjs';
import { Key, WebDriverSession, alive, waitFor } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
let app;

after(async () => {
  await app?.close();
});

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

function windows() {
  try {
    return xdotool('search', '--onlyvisible', '--class', 'tavro')
      .split('\n')
      .filter(Boolean)
      .map((id) => ({ id, width: Number(/WIDTH=(\d+)/.exec(xdotool('getwindowgeometry', '--shell', id))?.[1] ?? 0) }));
  } catch {
    return []; // xdotool exits 1 while nothing matches
  }
}

const overlayShown = () => windows().some((w) => w.width > 0 && w.width < 400);

/** Clicks the main window's close button, as far as the app can tell, and waits until the app has exited. */
async function closeMainWindow() {
  const main = windows().find((w) => w.width >= 400);
  assert.ok(main, 'the main window is on screen');
  const pids = app.appPids();
  execFileSync('python3', [path.join(here, 'closeWindow.py'), main.id]);
  await waitFor(() => !pids.some(alive), 20000, 'the app to exit after its window closed');
}

async function openCompanion() {
  await app.keys(Key.Control, ',');
  await app.clickText('桌宠', { within: '[data-testid="settings-overlay"]' });
  await app.waitForText('显示桌面宠物');
}

async function restart(env) {
  await app.close();
  app = await WebDriverSession.start({ binary, args: ['--automation'], env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  await waitForHostReady(app);
}

test('the pet hidden just before the app is closed stays hidden on the next start', async () => {
  const started = await startApp({ name: 'pet-quit' });
  app = started.app;
  await openCompanion();
  const toggle = await app.find('[data-testid="pet-visible"]');
  await app.click(toggle);
  await waitFor(overlayShown, 20000, 'the pet overlay');
  // Shown long enough that the first choice is on disk; the one that matters comes next.
  await new Promise((resolve) => setTimeout(resolve, 1500));

  await app.click(toggle);
  await app.waitForTruthy(`localStorage.getItem('tavro.desktop.petOverlayVisible') === 'false'`, 10000);
  await closeMainWindow();

  await restart(started.env);
  // The page restores the overlay right after it starts; give it the time it takes.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  assert.equal(await app.execute(`return localStorage.getItem('tavro.desktop.petOverlayVisible');`), 'false');
  assert.equal(overlayShown(), false);
});
