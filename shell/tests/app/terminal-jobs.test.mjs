// A person meets a background process in the terminal tab: an agent's prompt starts a dev
// server, its chip beside the terminals shows it ready with its port, its log follows it, and its
// stop button ends it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { Key, waitFor } from './webdriver.mjs';

let app;

before(async () => {
  ({ app } = await startApp({ name: 'terminal-jobs' }));
});

after(async () => {
  await app?.close();
});

test('a background process from a prompt: its chip beside the terminals, its log while it runs, and its stop', async () => {
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`start the dev server __TAVRO_LONG_JOB__${Key.Enter}`);
  await app.keys(Key.Control, 'k');
  await app.typeIntoFocused('terminal');
  await app.keys(Key.Enter);
  const strip = '[data-testid="terminal-job-switcher"]';
  // A ready server names its port on its chip.
  await app.waitForText(':5173', { within: strip, timeoutMs: 30000 });
  await app.clickText('npm run dev', { within: strip });
  const log = '[data-testid="terminal-job-log"]';
  await app.waitForText('[npm run dev -- --port 5173] step 1/120', { within: log, exact: false });
  assert.equal(await app.execute('return document.querySelector("[data-testid=terminal-dock]")?.getClientRects().length ?? 0;'), 0, 'the terminals are out of sight');
  await app.waitForText('step 3/120', { within: log, exact: false, timeoutMs: 10000 });
  await app.clickText('停止', { within: log });
  await app.waitForText('Stopped.', { within: log, exact: false, timeoutMs: 10000 });
  await app.waitForText('已结束', { within: log });
  await app.clickText('zsh', { within: strip });
  await waitFor(() => app.execute('const slot = document.querySelector("[data-testid=terminal-slot]"); return slot && slot.getBoundingClientRect().height > 0 ? true : null;'), 10000, 'the terminal back on screen');
});
