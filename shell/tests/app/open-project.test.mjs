// A person opens a project folder through the native folder chooser, trusts it, starts a
// session in it and runs a prompt that needs a tool permission — all with clicks and keys; then
// allows the tool for the whole project and takes that back on the settings' security page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { chooserWindow, xdotool } from './folderChooser.mjs';
import { Key } from './webdriver.mjs';

let app;
let project;

before(async () => {
  ({ app, project } = await startApp({ name: 'open-project' }));
});

after(async () => {
  await app?.close();
});

test('open a folder, trust it, run a prompt through a permission to completion', async () => {
  await app.keys(Key.Control, 'o');
  const chooser = await chooserWindow();
  // No window manager runs on the test display: give the chooser the keyboard directly, then
  // type as a person would: Ctrl+L for the location field, the folder, Enter to choose it.
  xdotool('windowfocus', '--sync', chooser);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  xdotool('type', '--delay', '15', `${project}/`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  xdotool('key', 'Return');

  await app.waitForText('信任此项目？', { timeoutMs: 20000 });
  await app.waitForText(project);
  await app.clickText('信任项目');
  await app.waitForText('已信任');

  await app.clickText('新建会话', { within: '[data-testid="session-list"]' });
  await app.keys(Key.Control, 'l');
  await app.typeIntoFocused('check the build __TAVRO_PERMISSION__');
  await app.keys(Key.Enter);

  await app.waitForText('mock echo', { exact: false, timeoutMs: 20000 });
  await app.waitForText('需要你的批准', { timeoutMs: 20000 });
  await app.clickText('仅允许这一次', { exact: false });

  await app.waitForText('You said: check the build', { exact: false, timeoutMs: 20000 });
  await app.waitForText('已完成', { within: '[data-testid="stage-header"]', timeoutMs: 20000 });
  assert.equal(await app.findByText('需要你的批准'), null);
  const rows = await app.execute(`return [...document.querySelectorAll('[data-testid="session-item"]')].map((el) => el.innerText.trim());`);
  assert.equal(rows.length, 1);
  assert.match(rows[0], /check the build/);
});

test('a tool allowed for the project is listed in the settings, and once revoked it is asked for again', async () => {
  const prompt = async (text) => {
    await app.keys(Key.Control, 'l');
    await app.typeIntoFocused(text);
    await app.keys(Key.Enter);
    await app.waitForText('需要你的批准', { timeoutMs: 20000 });
  };
  await prompt('allow it for good __TAVRO_PERMISSION__');
  await app.clickText('允许此项目', { exact: false });
  await app.waitForText('You said: allow it for good', { exact: false, timeoutMs: 20000 });

  await app.keys(Key.Control, ',');
  await app.clickText('权限与安全', { within: '.tavro-settings-nav' });
  await app.waitForText('记住的项目权限');
  await app.waitForText('Run mock_echo', { within: '[data-testid="project-permissions"]' });
  await app.clickText('撤销 project 中的「Run mock_echo」');
  await app.waitForText('已撤销「Run mock_echo」，下次会再询问。');
  await app.waitForText('没有记住的权限。');
  await app.keys(Key.Escape);
  await app.waitForTruthy(`!document.querySelector('[data-testid="settings-overlay"]')`, 10000);

  // The host forgot it as well: the next prompt in the project asks again.
  await prompt('ask me again __TAVRO_PERMISSION__');
  await app.clickText('仅允许这一次', { exact: false });
  await app.waitForText('You said: ask me again', { exact: false, timeoutMs: 20000 });
});
