// A person shows the desktop pet from the settings, watches it follow a run, moves it, and finds
// it where they left it after restarting the app; a setting saved in the panel reaches the host.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, test } from 'node:test';

import { binary, startApp, waitForHostReady } from './appFixture.mjs';
import { Key, WebDriverSession, waitFor } from './webdriver.mjs';

let app;
let env;

after(async () => {
  await app?.close();
});

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

/** The overlay's X window, once it is mapped (the overlay window has an empty title). */
function overlayWindow(timeoutMs = 20000) {
  return waitFor(
    () => {
      try {
        const ids = xdotool('search', '--onlyvisible', '--class', 'tavro').split('\n').filter(Boolean);
        const small = ids.find((id) => {
          const { width } = geometry(id);
          return width > 0 && width < 400;
        });
        return small ?? null;
      } catch {
        return null;
      }
    },
    timeoutMs,
    'the pet overlay window',
  );
}

function geometry(id) {
  const fields = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', id)
      .split('\n')
      .map((line) => line.split('='))
      .map(([key, value]) => [key, Number(value)]),
  );
  return { x: fields.X, y: fields.Y, width: fields.WIDTH, height: fields.HEIGHT };
}

/** True while a small window of the app (the overlay; the main window is wider) is on the screen. */
function overlayShown() {
  try {
    return xdotool('search', '--onlyvisible', '--class', 'tavro')
      .split('\n')
      .filter(Boolean)
      .some((id) => geometry(id).width < 400);
  } catch {
    return false;
  }
}

async function openCompanion() {
  await app.keys(Key.Control, ',');
  await app.clickText('桌宠', { within: '[data-testid="settings-overlay"]' });
  await app.waitForText('显示桌面宠物');
}

/** Reads what the overlay page shows: its state attribute and bubble, in the overlay's own browsing context. */
async function overlayState() {
  const handles = await app.command('GET', '/window/handles');
  const main = await app.command('GET', '/window');
  for (const handle of handles) {
    if (handle === main) continue;
    await app.command('POST', '/window', { handle });
    try {
      const seen = await app.execute(`const root = document.querySelector('[data-testid="pet-overlay-root"]'); return root ? { state: root.dataset.state, bubble: document.querySelector('[data-testid="pet-bubble"]')?.dataset.kind ?? null } : null;`);
      if (seen) return seen;
    } finally {
      await app.command('POST', '/window', { handle: main });
    }
  }
  return null;
}

test('show the pet, see it follow a run, move it and find it there after a restart', async () => {
  ({ app, env } = await startApp({ name: 'pet' }));
  await openCompanion();
  await app.click(await app.find('[data-testid="pet-visible"]'));
  const overlay = await overlayWindow();

  // The pet follows a run: working while it streams, done when it completes.
  await app.keys(Key.Escape);
  await app.clickText('新建会话', { within: '[data-testid="session-list"]' });
  await app.keys(Key.Control, 'l');
  await app.typeIntoFocused('a fairly long reply for the pet to watch');
  await app.keys(Key.Enter);
  await waitFor(async () => (await overlayState())?.state === 'running', 20000, 'the pet running');
  await waitFor(async () => {
    const seen = await overlayState();
    return seen?.state === 'review' && seen.bubble === 'complete';
  }, 30000, 'the pet done');

  // Moved on the screen (as a window manager does at the end of a drag), the place is saved.
  xdotool('windowmove', '--sync', overlay, '321', '234');
  await app.waitForTruthy(`JSON.parse(localStorage.getItem('tavro.desktop.petOverlayPosition') ?? 'null')?.x === 321`, 10000);

  await app.close();
  app = await WebDriverSession.start({ binary, args: ['--automation'], env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  await waitForHostReady(app);
  const again = await overlayWindow();
  await waitFor(() => {
    const { x, y } = geometry(again);
    return x === 321 && y === 234;
  }, 10000, 'the overlay at its saved place');

  // Hidden from the panel, it stays hidden after the next restart.
  await openCompanion();
  await app.click(await app.find('[data-testid="pet-visible"]'));
  await app.waitForTruthy(`localStorage.getItem('tavro.desktop.petOverlayVisible') === 'false'`, 10000);
  await app.close();
  app = await WebDriverSession.start({ binary, args: ['--automation'], env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  await waitForHostReady(app);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(overlayShown(), false);
});

test('a setting saved in the panel reaches the host and is shown again on reopening', async () => {
  await app.keys(Key.Control, ',');
  await app.clickText('会话', { within: '.tavro-settings-nav' });
  const field = await app.find('[data-testid="field-execution.maxConcurrentRuns"]');
  await app.click(field);
  await app.keys(Key.Control, 'a');
  await app.typeIntoFocused('5');
  const save = await app.find('[data-testid="settings-form-session-1"] [data-testid="settings-save"]');
  await app.click(save);
  await app.waitForText('已保存在本地');
  await app.clickText('返回工作区');
  await app.keys(Key.Control, ',');
  await app.clickText('会话', { within: '.tavro-settings-nav' });
  await app.waitForTruthy(`document.querySelector('[data-testid="field-execution.maxConcurrentRuns"]')?.value === '5'`, 10000);
});
