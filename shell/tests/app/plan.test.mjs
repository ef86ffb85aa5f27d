// A plan the agent presents waits at the gate; choosing to run it inline carries the run on
// through its steps, shown in the tray, until the gate reads executed. Acts only as a person would.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { Key, waitFor } from './webdriver.mjs';

// The stand-in host answers a prompt with this marker by presenting a three-step plan.
const PLAN_MARKER = '__TAVRO_PLAN__';

// The page's default locale is Chinese; these are the labels a person sees there.
const HOW_TO_RUN = '选择计划执行方式';
const INLINE = '在当前会话直接执行';
const FIRST_STEP = '当前：Read the current code';
const EXECUTED = '已执行';

let app;

before(async () => {
  ({ app } = await startApp({ name: 'plan' }));
});

after(async () => {
  await app?.close();
});

test('a presented plan runs inline after the choice at its gate', async () => {
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`plan the change ${PLAN_MARKER}${Key.Enter}`);
  await app.waitForText(HOW_TO_RUN, { timeoutMs: 30000 });
  assert.ok(await app.findByText('Small change · 3 步'), 'the gate names the plan and its steps');

  await app.clickText(INLINE);
  // The run goes on: the tray follows the first step, then leaves when every step is done.
  await app.waitForText(FIRST_STEP, { timeoutMs: 30000 });
  await app.waitForText(EXECUTED, { timeoutMs: 30000 });
  // The tray leaves once every step is done (it may still be fading out when the gate says so).
  await waitFor(async () => (await app.findByText(FIRST_STEP)) === null, 10000, 'the tray gone once the plan is done');
  const choices = await app.execute(`return [...document.querySelectorAll('[data-testid="plan-execution-gate"] button')].map((b) => b.disabled)`);
  assert.deepEqual(choices, [true, true], 'an executed plan offers no choice');
});
