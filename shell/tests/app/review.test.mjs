// A person opens a project, lets a run edit two files, looks at a diff, opens the review tab on
// that turn and finds the card again from there, undoes the turn after the app asks, then stages
// and commits what is left — all with clicks and keys.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { chooseProjectFolder } from './folderChooser.mjs';
import { Key } from './webdriver.mjs';

let app;
let project;

before(async () => {
  ({ app, project } = await startApp({ name: 'review' }));
});

after(async () => {
  await app?.close();
});

test('a run edits two files; its card shows the diff, opens the review tab, and undoes the turn after asking', async () => {
  await app.keys(Key.Control, 'o');
  await chooseProjectFolder(app, project);
  await app.clickText('新建会话', { within: '[data-testid="session-list"]' });
  await app.keys(Key.Control, 'l');
  await app.typeIntoFocused('tidy the start message __TAVRO_EDIT_FILES__');
  await app.keys(Key.Enter);

  const card = '[data-testid="turn-change-bar"]';
  await app.waitForText('本轮改动', { within: card, timeoutMs: 30000 });
  await app.waitForText('2 个文件', { within: card });
  await app.clickText('src/format.ts', { within: card });
  await app.waitForText('export function format(line: string): string {', { within: card });

  await app.clickText('查看变更', { within: card });
  await app.waitForText('本轮变更', { exact: false, within: '[data-testid="review-panel"]' });
  await app.waitForText('src/app.ts', { within: '[data-testid="review-panel"]' });
  // From the review tab back to the card it came from: the card lights up for a moment.
  await app.clickText('在对话中显示', { within: '[data-testid="review-panel"]' });
  await app.waitForTruthy(`document.querySelector('[data-testid="turn-change-bar"]').dataset.revealed === 'true'`, 3000);
  await app.waitForTruthy(`document.querySelector('[data-testid="turn-change-bar"]').dataset.revealed === undefined`, 5000);

  await app.clickText('撤销本轮改动', { within: card });
  await app.waitForText('撤销本轮改动？');
  await app.clickText('继续', { within: '[role="dialog"]' });
  await app.waitForText('本轮已撤销', { within: card });
  await app.waitForText('恢复本轮改动', { within: card });
  const state = await app.execute(`return document.querySelector('[data-testid="turn-change-bar"]').dataset.state;`);
  assert.equal(state, 'undone');

  // The Git section no longer lists the file the turn created.
  await app.clickText('Git', { within: '[data-testid="review-panel"]' });
  await app.waitForText('未提交变更', { within: '[data-testid="review-panel"]' });
  await app.waitForText('app.ts', { within: '[data-testid="changes-panel"]' });
  assert.equal(await app.findByText('format.ts', { within: '[data-testid="changes-panel"]' }), null);
});

test('stage all and commit from the Git section, each after the app asks', async () => {
  const panel = '[data-testid="changes-panel"]';
  await app.clickText('暂存全部', { within: panel });
  await app.waitForText('暂存所有变更？', { within: '[role="dialog"]' });
  await app.clickText('继续', { within: '[role="dialog"]' });
  await app.waitForText('已暂存', { within: panel });
  await app.waitForTruthy(`[...document.querySelectorAll('[data-testid="changes-panel"] .tavro-review-staged')].length > 0`);

  await app.clickText('输入提交信息…', { within: panel });
  await app.typeIntoFocused('Log the ready state');
  await app.keys(Key.Enter);
  await app.waitForText('确认提交', { within: '[role="dialog"]' });
  await app.waitForText('Log the ready state', { within: '[role="dialog"]' });
  await app.clickText('继续', { within: '[role="dialog"]' });
  await app.waitForText('已提交', { within: panel });
  await app.waitForText('工作区干净', { exact: false, within: panel });
});

test('a goal whose run edits files ends on a delivery card whose Review changes opens the review', async () => {
  await app.clickText('新建会话', { within: '[data-testid="session-list"]' });
  // Typed only once the new, empty session is on screen: earlier, it would go to the last one.
  await app.waitForTruthy(`document.querySelector('[data-testid="transcript"]') !== null && document.querySelector('[data-testid="message-user"]') === null`, 30000);
  // Goal mode belongs to a session: an ordinary first turn creates one.
  await app.keys(Key.Control, 'l');
  await app.typeIntoFocused(`hello${Key.Enter}`);
  await app.waitForText('1 轮', { exact: false, timeoutMs: 30000 });
  await app.click(await app.find('[data-testid="composer-mode"]'));
  await app.clickText('自主执行目标的循环');
  await app.keys(Key.Control, 'l');
  await app.typeIntoFocused(`format the start message __TAVRO_GOAL__ __TAVRO_EDIT_FILES__${Key.Enter}`);
  const card = '[data-testid="goal-delivery-card"]';
  await app.waitForText('目标已达成', { exact: false, timeoutMs: 30000 });
  await app.clickText('查看变更', { within: card, timeoutMs: 30000 });
  // The tab loads the turn's files from the host after it opens.
  await app.waitForText('本轮变更', { exact: false, within: '[data-testid="review-panel"]', timeoutMs: 30000 });
  await app.waitForText('src/format.ts', { within: '[data-testid="review-panel"]', timeoutMs: 30000 });
});
