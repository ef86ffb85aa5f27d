// Goal mode and delegated work through what a person sees: a goal started from the composer's
// mode menu shows its status above the composer and can be stopped; a subagent result that
// waits to be integrated is handed back to the parent agent from the tasks panel.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { Key, waitFor } from './webdriver.mjs';

// The stand-in host answers these markers: a goal that waits until its run is stopped, and a
// batch of three subagents, one of which leaves changes to integrate.
const GOAL_HOLD_MARKER = '__TAVRO_GOAL_HOLD__';
const SUBAGENTS_MARKER = '__TAVRO_SUBAGENTS__';

let app;

before(async () => {
  ({ app } = await startApp({ name: 'goal' }));
});

after(async () => {
  await app?.close();
});

test('a goal started from the mode menu shows its status and stops from the dock', async () => {
  await app.clickText('新建会话');
  // The mode menu belongs to a session: an ordinary first turn creates one.
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`hello${Key.Enter}`);
  await app.waitForText('1 轮', { exact: false, timeoutMs: 30000 });
  await app.click(await app.find('[data-testid="composer-mode"]'));
  await app.clickText('自主执行目标的循环');
  await app.waitForText('Goal');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`deploy and verify ${GOAL_HOLD_MARKER}${Key.Enter}`);
  await app.waitForText('等待外部条件', { timeoutMs: 30000 });
  assert.ok(await app.findByText('第 1 轮'), 'the dock counts the round');
  assert.ok(await app.findByText('Waiting for the deployment to finish'), 'the transcript shows the wait');

  await app.clickText('终止');
  await app.waitForText('目标模式', { timeoutMs: 30000 });
  await waitFor(async () => (await app.findByText('等待外部条件')) === null, 10000, 'the dock no longer waits once the run stopped');

  await app.clickText('退出 Goal');
  await waitFor(async () => (await app.findByText('目标模式')) === null, 10000, 'leaving goal mode hides the dock');
});

test('a result waiting to be integrated is handed back to the parent agent from the tasks panel', async () => {
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`split the work ${SUBAGENTS_MARKER}${Key.Enter}`);
  await app.waitForText('Survey the parser modules', { timeoutMs: 30000 });
  await app.click(await app.find('button[aria-label="开关右侧面板"]'));
  await app.click(await app.find('button[aria-label="新建标签"]'));
  await app.clickText('任务');
  await app.waitForText('尚未合入', { timeoutMs: 30000 });
  // The parent run answers once its batch is done; only then can a follow-up start.
  await waitFor(async () => (await app.findByText('运行中')) === null, 30000, 'the batch finished');
  await waitFor(
    async () => (await app.execute(`return [...document.querySelectorAll('[data-testid="message-assistant"]')].at(-1)?.dataset.status ?? ''`)) === 'done',
    30000,
    'the parent run finished',
  );
  await app.clickText('让主代理处理');
  await app.waitForText('已请求主代理处理', { timeoutMs: 30000 }).catch(async (error) => {
    const row = await app.execute(`return document.querySelector('[data-testid="subagent-result"]')?.innerText ?? 'no row'`);
    throw new Error(`${error.message}; the result row reads: ${row}`);
  });
});

test('a task card opens the child conversation under it; the tasks panel opens the child session', async () => {
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`split the work ${SUBAGENTS_MARKER}${Key.Enter}`);
  await app.clickText('Write the regression tests', { timeoutMs: 30000 });
  const inspector = '[data-testid="subagent-inspector"]';
  await app.waitForText('Add tests for the old behaviour', { within: inspector });
  // The child's reply arrives while the inspector is open.
  await app.waitForText('Write the regression tests: done.', { within: inspector, timeoutMs: 30000 });
  // A click that a passing notice or a re-render swallowed is made again, as a person would.
  await waitFor(
    async () => {
      if ((await app.findByText('任务', { within: inspector })) === null) return true;
      const collapse = await app.findByText('收起', { within: inspector });
      if (collapse) await app.click(Object.values(collapse)[0]).catch(() => {});
      return false;
    },
    15000,
    'the inspector closed',
  );

  // The tasks tab from the test before lists this session's tasks once the batch is done.
  await waitFor(async () => (await app.findByText('运行中')) === null, 30000, 'the batch finished');
  await app.clickText('打开', { within: '[data-testid="subagent-panel"]' });
  const tasks = ['List the modules that touch the parser', 'Rewrite the tokenizer behind a flag', 'Add tests for the old behaviour'];
  await waitFor(
    async () => {
      const first = await app.execute(`return document.querySelector('[data-testid="message-user"]')?.innerText ?? ''`);
      return tasks.some((task) => first.includes(task));
    },
    20000,
    'the child session is open with its task as the first message',
  );
});

test('two candidate plans wait in the changes tab; adopting one leaves the other behind', async () => {
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`try two ways __TAVRO_SUBAGENT_CANDIDATES__${Key.Enter}`);
  // The tab keys rest while the composer has the keyboard: the person clicks the answer first.
  await app.clickText('You said: try two ways', { exact: false, timeoutMs: 30000 });
  await app.keys(Key.Control, '3');
  const card = '[data-testid="subagent-candidates"]';
  await app.clickText('候选 v2', { within: card, timeoutMs: 20000 });
  await app.clickText('采用此方案', { within: card });
  await app.waitForText('已采用', { within: card, timeoutMs: 20000 });
  await waitFor(async () => (await app.findByText('采用此方案', { within: card })) === null, 10000, 'the group is settled');
});

test('a background process shows in the pill and stops from its popover', async () => {
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`start the dev server __TAVRO_LONG_JOB__${Key.Enter}`);
  await app.clickText('1 运行中', { timeoutMs: 30000 });
  await app.waitForText('终端进程');
  await app.clickText('停止', { within: '[data-testid="subagent-pill-popover"] [data-job-id]' });
  await waitFor(async () => (await app.findByText('1 运行中')) === null, 20000, 'the process stopped and the pill went away');
});

test('a review loop in the tasks panel: the approved repair goes to the parent agent, then Apply until it is delivered', async () => {
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`fix the parser __TAVRO_REVIEW_LOOP__${Key.Enter}`);
  await app.waitForText('You said: fix the parser', { exact: false, timeoutMs: 30000 });
  // The tasks tab is still in the right panel's strip from the tests before.
  await app.clickText('任务', { within: '.tavro-tab-strip' });
  const loops = '[data-testid="subagent-loops"]';
  await app.waitForText('审查与返工', { within: loops, timeoutMs: 20000 });
  await app.waitForText('需修改 · 2 项', { within: loops });
  await app.waitForText('待集成', { within: loops });
  // The approved repair can also go back to the parent agent, which starts a follow-up run on it.
  const repair = '[data-testid="subagent-loops"] [data-kind="repair"]';
  await app.clickText('让主代理处理', { within: repair });
  await app.waitForText('已请求主代理处理', { within: repair, timeoutMs: 20000 });
  await app.waitForText('Inspect and integrate the subagent result of parser-fix-repair.', { exact: false, timeoutMs: 30000 });
  await app.clickText('合入', { within: repair });
  await app.waitForText('已交付', { within: loops, timeoutMs: 20000 });
});
