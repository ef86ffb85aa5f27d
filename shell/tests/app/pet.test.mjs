// A person shows the desktop pet from the settings and finds it again after restarting the
// app, hides it and finds it hidden after the next; a setting saved in the panel reaches the host;
// the pet on the desktop follows a run the person starts: at work while it runs, done after, and
// comes back on the same spot after a restart even though its bubble was showing.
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

test('the pet shown from the panel comes back after a restart; hidden, it stays hidden', async () => {
  ({ app, env } = await startApp({ name: 'pet' }));
  await openCompanion();
  await app.click(await app.find('[data-testid="pet-visible"]'));
  await overlayWindow();

  await app.keys(Key.Escape);

  // Shown, it comes back with the app.
  await app.close();
  app = await WebDriverSession.start({ binary, args: ['--automation'], env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  await waitForHostReady(app);
  await overlayWindow();

  // Hidden from the panel, it stays hidden after the next restart.
  await openCompanion();
  await app.click(await app.find('[data-testid="pet-visible"]'));
  await app.waitForTruthy(`localStorage.getItem('tavro.desktop.petOverlayVisible') === 'false'`, 10000);
  await waitFor(() => !overlayShown(), 10000, 'the overlay hidden');
  await app.close();
  app = await WebDriverSession.start({ binary, args: ['--automation'], env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  await waitForHostReady(app);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const small = xdotool('search', '--onlyvisible', '--class', 'tavro').split('\n').filter(Boolean).map((id) => ({ id, ...geometry(id), name: xdotool('getwindowname', id) }));
  assert.equal(overlayShown(), false, JSON.stringify(small));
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
  await app.keys(Key.Escape);
  await app.waitForTruthy(`!document.querySelector('[data-testid="settings-overlay"]')`, 10000);
});

/** The bubble over the pet as a person reads it (in the overlay's window), or null when none shows. */
function overlayBubble() {
  return app.execute(`
    const bubble = document.querySelector('[data-testid="pet-bubble"]');
    if (!bubble) return null;
    const box = bubble.getBoundingClientRect();
    const detail = bubble.querySelector('.pet-bubble-detail');
    const text = (sel) => (bubble.querySelector(sel)?.innerText ?? '').replace(/\\s+/g, ' ').trim();
    return {
      label: text('.pet-bubble-label'),
      headline: text('.pet-bubble-headline'),
      detail: text('.pet-bubble-detail'),
      // Inside the window, not cut off by its edges.
      inside: box.width > 0 && box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth,
      // The whole detail is on screen, not cut off by the bubble's edges.
      detailFits: !detail || (detail.scrollWidth <= detail.clientWidth + 1 && detail.scrollHeight <= detail.clientHeight + 1),
    };`);
}

/** Where the pet stands on the screen: the middle of its bottom edge, from its window's place and the sprite's box in it. */
async function spriteOnScreen() {
  const box = await app.execute(`
    const canvas = document.querySelector('[data-testid="pet"] canvas');
    const r = canvas?.getBoundingClientRect();
    return r && r.width > 0 ? { x: r.left + r.width / 2, y: r.bottom } : null;`);
  if (!box) return null;
  const { x, y } = geometry(await overlayWindow());
  return { x: Math.round(x + box.x), y: Math.round(y + box.y) };
}

/** The pet's place once it has stopped moving (the window follows its content a moment later). */
async function settledSprite() {
  let last = null;
  return waitFor(async () => {
    const now = await spriteOnScreen();
    const same = now && last && now.x === last.x && now.y === last.y;
    last = now;
    return same ? now : null;
  }, 15000, 'the pet to stand still');
}

test('the pet on the desktop is at work while a run reads files, and done once it has finished', async () => {
  await openCompanion();
  await app.click(await app.find('[data-testid="pet-visible"]'));
  await overlayWindow();
  await app.keys(Key.Escape);

  // Where the pet stands before it has anything to say.
  let main = await app.switchToWindowShowing('pet-overlay.html');
  const before = await settledSprite();
  assert.equal(await overlayBubble(), null, 'no bubble while idle');
  await app.switchToWindow(main);

  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  // A long path, so the bubble has to show the end of it (the file's name) in full.
  const longPath = './docs/design-notes/a-rather-long-folder-name/inside-another-one/notes-for-the-pet.md';
  const prompt = `please read ${longPath} and ./todo.txt`;
  await app.typeIntoFocused(prompt);
  await app.waitForTruthy(`document.querySelector('[data-testid="composer-input"]')?.value === ${JSON.stringify(prompt)}`, 10000);
  await app.keys(Key.Enter);

  main = await app.switchToWindowShowing('pet-overlay.html');
  try {
    // The run echoes the prompt before it reads: the pet names whichever tool runs, so it is
    // watched until the reading shows.
    const working = await waitFor(async () => {
      const bubble = await overlayBubble();
      return bubble?.label === '运行中' && bubble.headline === '读取' ? bubble : null;
    }, 20000, 'the pet at work reading');
    // Over 80 characters, the path keeps its end.
    assert.ok(working.detail === `…${longPath.slice(-79)}` || working.detail === './todo.txt', working.detail);
    assert.ok(working.inside, `the bubble fits its window: ${JSON.stringify(working)}`);
    assert.ok(working.detailFits, `the detail is not cut off: ${JSON.stringify(working)}`);

    const done = await waitFor(async () => {
      const bubble = await overlayBubble();
      return bubble?.label === '完成' ? bubble : null;
    }, 30000, 'the pet done');
    assert.equal(done.headline, '完成了');
    assert.ok(done.inside, `the bubble fits its window: ${JSON.stringify(done)}`);
    // The window grew around the bubble; the pet itself did not move.
    const talking = await settledSprite();
    assert.ok(Math.abs(talking.x - before.x) <= 1 && Math.abs(talking.y - before.y) <= 1, `the pet stays put: ${JSON.stringify({ before, talking })}`);
  } finally {
    await app.switchToWindow(main);
  }
  // The main window saw the same run end.
  await app.waitForTruthy(`[...document.querySelectorAll('[data-testid="message-assistant"]')].some((el) => el.innerText.includes('You said: please read'))`, 10000);

  // Closed while the bubble shows (its window grown up and to the sides), the app brings the pet
  // back on the same spot, not where the grown window stood.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await app.close();
  app = await WebDriverSession.start({ binary, args: ['--automation'], env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  await waitForHostReady(app);
  main = await app.switchToWindowShowing('pet-overlay.html');
  try {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const back = await settledSprite();
    assert.ok(Math.abs(back.x - before.x) <= 1 && Math.abs(back.y - before.y) <= 1, `the pet is back where it stood: ${JSON.stringify({ before, back })}`);
  } finally {
    await app.switchToWindow(main);
  }
});
