// A follow-up queued during a run and sent now runs exactly once: it adjusts the running run,
// leaves the queue, and never comes back as a turn of its own. Acts only as a person would.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { Key, waitFor } from './webdriver.mjs';

// The stand-in host holds a run whose prompt carries this marker at a permission bar, so the
// run is still going while the follow-up is typed, queued and sent.
const PERMISSION_MARKER = '__TAVRO_PERMISSION__';
const FIRST = `check the queue ${PERMISSION_MARKER}`;
const FOLLOW_UP = 'follow-up sent now';

// The page's default locale is Chinese; these are the labels a person sees there.
const ALLOW_ONCE = '仅允许这一次';
const SEND_NOW = '在当前步骤后用它调整任务';

let app;

before(async () => {
  ({ app } = await startApp({ name: 'queue' }));
});

after(async () => {
  await app?.close();
});

/** What the transcript shows, as a person reads it. */
function transcript() {
  return app.execute(`
    const texts = (sel) => [...document.querySelectorAll(sel)].map((el) => el.innerText.replace(/\\s+/g, ' ').trim());
    return {
      users: texts('[data-testid="message-user"] [data-testid="user-bubble"]'),
      answers: texts('[data-testid="message-assistant"]'),
      // The transcript's own switchers, not the composer's Git branch chip.
      switchers: texts('[data-testid="transcript"] [data-testid="branch-switcher"]'),
    };`);
}

/** What the composer and the keyboard focus are doing, for a failure's message. */
function composerState() {
  return app.execute(`
    const input = document.querySelector('[data-testid="composer-input"]');
    return {
      value: input?.value ?? null,
      focused: document.activeElement === input,
      active: document.activeElement?.outerHTML.slice(0, 160) ?? null,
      dialogs: [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')].map((el) => el.innerText.slice(0, 160)),
    };`);
}

test('a queued follow-up sent now runs exactly once', async () => {
  await app.clickText('新建会话');
  // A person starts typing once the new session is on screen, not while it is being made.
  await app.waitForTruthy(`document.querySelector('[data-testid="transcript"]') !== null`, 30000);
  // Clicked again while something else holds the keyboard, as a person would.
  await waitFor(async () => {
    if ((await composerState()).focused) return true;
    await app.click(await app.find('[data-testid="composer-input"]'));
    return false;
  }, 10000, 'the composer to take the keyboard focus');
  await app.typeIntoFocused(FIRST);
  // Sent only once the composer holds the whole prompt, marker included.
  await waitFor(async () => (await composerState()).value?.includes(PERMISSION_MARKER), 10000, 'the whole prompt in the composer').catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await composerState())}`);
  });
  await app.keys(Key.Enter);
  await app.waitForText(ALLOW_ONCE, { exact: false, timeoutMs: 30000 });

  // The run waits at the permission bar: Enter now queues the follow-up behind it.
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`${FOLLOW_UP}${Key.Enter}`);
  await app.waitForTruthy(`document.querySelector('[data-testid="queue-dock"]')?.innerText.includes(${JSON.stringify(FOLLOW_UP)})`);
  // The dock's icon button, named for a person by its label.
  await app.click(await app.find(`.tavro-queue-item button[aria-label="${SEND_NOW}"]`));
  await app.waitForTruthy(`!document.querySelector('[data-testid="queue-dock"]')`, 10000);

  await app.clickText(ALLOW_ONCE, { exact: false });
  await waitFor(async () => (await transcript()).answers.some((text) => text.includes("You said: check the queue")), 30000, 'the reply to the first prompt');
  await app.waitForTruthy(`!document.querySelector('[data-testid="composer"] [data-status="streaming"], [data-testid="message-assistant"][data-status="streaming"]')`, 30000);
  // A queued turn that was not adopted would start now, after the run: give it time to show.
  await new Promise((resolve) => setTimeout(resolve, 2500));

  const shown = await transcript();
  assert.equal(shown.users.filter((text) => text.includes(FOLLOW_UP)).length, 1, `one bubble for the follow-up: ${JSON.stringify(shown.users)}`);
  assert.equal(shown.users.length, 2, `two prompts in all: ${JSON.stringify(shown.users)}`);
  assert.equal(shown.answers.filter((text) => text.includes(`You said: ${FOLLOW_UP}`)).length, 0, 'no run of its own for the follow-up');
  assert.equal(shown.answers.filter((text) => text.includes('You said:')).length, 1, 'one reply in all');
  assert.deepEqual(shown.switchers, [], 'no branch switcher after the run');
  assert.equal(await app.execute(`return document.querySelector('[data-testid="queue-dock"]') !== null`), false, 'no leftover queue item');
});
