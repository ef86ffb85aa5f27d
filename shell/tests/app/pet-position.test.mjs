// A person shows the desktop pet, and the desktop (not the pet's own drag) moves its window
// elsewhere; after a restart of the app the pet comes back where it was left.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, test } from 'node:test';

import { binary, startApp, waitForHostReady } from './appFixture.mjs';
import { Key, WebDriverSession, waitFor } from './webdriver.mjs';

let app;

after(async () => {
  await app?.close();
});

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

function geometry(id) {
  const fields = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', id)
      .split('\n')
      .map((line) => line.split('='))
      .map(([key, value]) => [key, Number(value)]),
  );
  return { x: fields.X, y: fields.Y, width: fields.WIDTH, height: fields.HEIGHT };
}

/** The overlay's X window and where it is, once it is on screen (the main window is wider). */
function overlay(timeoutMs = 20000) {
  return waitFor(
    () => {
      try {
        const ids = xdotool('search', '--onlyvisible', '--class', 'tavro').split('\n').filter(Boolean);
        for (const id of ids) {
          const g = geometry(id);
          if (g.width > 0 && g.width < 400) return { id, ...g };
        }
      } catch {
        // xdotool exits 1 while nothing matches
      }
      return null;
    },
    timeoutMs,
    'the pet overlay window',
  );
}

/** Waits until the overlay has stopped changing (the page sizes it to the pet once the sheet is in). */
async function settledOverlay() {
  let last = await overlay();
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 700));
    const now = await overlay();
    if (now.x === last.x && now.y === last.y && now.width === last.width && now.height === last.height) return now;
    last = now;
  }
}

test('the pet moved by the desktop comes back at that place after a restart', async () => {
  const started = await startApp({ name: 'pet-position' });
  app = started.app;
  await app.keys(Key.Control, ',');
  await app.clickText('桌宠', { within: '[data-testid="settings-overlay"]' });
  await app.waitForText('显示桌面宠物');
  await app.click(await app.find('[data-testid="pet-visible"]'));
  const shown = await settledOverlay();
  await app.keys(Key.Escape);

  const target = { x: shown.x + 317, y: shown.y + 211 };
  xdotool('windowmove', shown.id, String(target.x), String(target.y));
  await waitFor(async () => {
    const now = await overlay();
    return now.x === target.x && now.y === target.y;
  }, 10000, 'the overlay at its new place');
  // Long enough for the page to hear of the move and for the storage to reach the disk.
  await new Promise((resolve) => setTimeout(resolve, 1500));

  await app.close();
  app = await WebDriverSession.start({ binary, args: ['--automation'], env: started.env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  await waitForHostReady(app);
  const back = await settledOverlay();
  assert.deepEqual({ x: back.x, y: back.y }, target);
});
