// A person opens a project from the empty file tree, hands a file and a folder to the chat by
// right-clicking them, asks the agent to explain a tool call from its context menu, and looks at
// a picture of the project, which the app shows first as the host's small preview and then in full.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { chooseProjectFolder } from './folderChooser.mjs';
import { Key } from './webdriver.mjs';

let app;
let project;

before(async () => {
  ({ app, project } = await startApp({ name: 'context-menus' }));
});

after(async () => {
  await app?.close();
});

const tree = '[data-testid="files-tab"]';
const menu = '[data-testid="context-menu"]';
const chips = () => app.execute(`return [...document.querySelectorAll('.composer-v2-context-chip')].map((chip) => chip.dataset.contextKind + ' ' + chip.innerText.replace(/\\s+/g, ' ').trim());`);

test('the empty file tree opens a project; right-clicking a file and a folder adds them to the chat', async () => {
  await app.keys(Key.Control, '1');
  await app.clickText('打开文件夹', { within: tree });
  await chooseProjectFolder(app, project);
  await app.clickText('新建会话', { within: '[data-testid="session-list"]' });
  await app.keys(Key.Control, 'l');
  await app.typeIntoFocused('tidy the start message __TAVRO_EDIT_FILES__');
  await app.keys(Key.Enter);
  await app.waitForText('本轮改动', { within: '[data-testid="turn-change-bar"]', timeoutMs: 30000 });

  await app.contextClickText('README.md', { within: tree });
  await app.waitForText('README.md', { within: menu });
  await app.clickText('添加到对话', { within: menu });
  await app.waitForTruthy(`document.querySelectorAll('.composer-v2-context-chip').length === 1`);

  await app.contextClickText('src', { within: tree });
  await app.clickText('添加到对话', { within: menu });
  await app.waitForTruthy(`document.querySelectorAll('.composer-v2-context-chip').length === 2`);
  const shelf = await chips();
  // Each chip names its kind in the reader's language.
  assert.ok(shelf[0].startsWith('file README.md · 文件'), shelf[0]);
  assert.ok(shelf[1].startsWith('folder src · 文件夹'), shelf[1]);
  assert.equal(await app.findByText('添加到对话', { within: 'body' }), null, 'the menu closes after its action');

  // Adding the same file again leaves one chip.
  await app.contextClickText('README.md', { within: tree });
  await app.clickText('添加到对话', { within: menu });
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal((await chips()).length, 2);
});

test("a tool call's menu sends a preset prompt with the call and the chips attached", async () => {
  const card = await app.waitForTruthy(`document.querySelector('[data-tool-call-id]')`);
  await app.contextClick(Object.values(card)[0]);
  await app.clickText('解释失败原因', { within: menu });
  await app.waitForText('Explain why this failed and the most likely root cause.', { timeoutMs: 20000 });
  // The chips went with that prompt.
  await app.waitForTruthy(`document.querySelectorAll('.composer-v2-context-chip').length === 0`);
});

test('a picture previews at once and then shows in full', async () => {
  // The project folder lies outside the files the shell serves to the page, so the full picture
  // comes from the host, which may read the project.
  await app.clickText('docs', { within: tree });
  await app.clickText('overview.jpg', { within: tree });
  const picture = '[data-testid="file-preview"] img:not([hidden])';
  await app.waitForTruthy(`document.querySelector('${picture}')?.dataset.resolution === 'full'`, 20000);
  const size = await app.execute(`const img = document.querySelector('${picture}'); return [img.complete, img.naturalWidth, img.naturalHeight];`);
  assert.deepEqual(size, [true, 320, 192], 'the full picture, not the quarter-size preview');
  assert.equal(await app.findByText('正在加载原图…', { within: '[data-testid="file-preview"]' }), null);
  assert.equal(await app.findByText('原图加载失败，当前为预览图', { within: '[data-testid="file-preview"]' }), null);
});
