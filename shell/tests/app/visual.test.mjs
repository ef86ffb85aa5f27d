// What a person sees of a prompt that reads files, in the default Chinese locale: the composer's
// own texts, the file being read named while it runs, the reads folded into one row, and a click
// on a file pill opening the file in the preview (not the desktop's file manager).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startApp } from './appFixture.mjs';
import { waitFor } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

let desktop;
let app;
let project;

/** The file manager's ShowItems calls the fake desktop recorded. */
function shownItems() {
  const printed = execFileSync(
    'gdbus',
    ['call', '--session', '--dest', 'org.freedesktop.Notifications', '--object-path', '/org/freedesktop/Notifications', '--method', 'org.tavro.test.Desktop.Calls'],
    { encoding: 'utf8' },
  ).trim();
  // gdbus prints ('<json>',); the JSON itself never contains a single quote here.
  return JSON.parse(printed.slice(2, printed.lastIndexOf("'"))).filter((c) => c.method === 'ShowItems');
}

before(async () => {
  // The fake desktop owns the file manager's bus name before the app could ask for it.
  desktop = spawn(path.join(here, '../attention/fake_desktop_server.py'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    desktop.once('error', reject);
    desktop.once('exit', (code) => reject(new Error(`fake desktop exited with ${code}`)));
    desktop.stdout.on('data', (d) => String(d).includes('ready') && resolve());
  });
  ({ app, project } = await startApp({ name: 'visual' }));
});

after(async () => {
  await app?.close();
  desktop?.stdin.end();
  desktop?.kill();
});

test('a prompt that reads files names them, folds the reads, and its file pills open the preview', async () => {
  const notes = path.join(project, 'notes.md');
  const gone = path.join(project, 'gone.md');
  writeFileSync(notes, '# notes\n');

  await app.clickText('新建会话');
  const composer = await app.waitForText('规划、搜索、构建，尽管开口');
  await app.waitForText('/ 命令 · @ 提及', { exact: false });

  await app.click(composer);
  await app.typeIntoFocused(`读一下 ${notes} 和 ${gone}\uE007`);
  // While a read runs, the run footer names the file being read and the folded row says it explores.
  const footer = `return document.querySelector('[data-testid="run-status-footer"]')?.innerText ?? ''`;
  await waitFor(async () => (await app.execute(footer)).includes(`读取 ${project}/`), 10000, 'the footer to name the file being read');
  await app.waitForText('正在探索代码库', { timeoutMs: 5000 });
  await app.waitForText('探索了 2 个文件', { timeoutMs: 15000 });
  await app.waitForText('刚刚');

  await app.clickText('探索了 2 个文件');
  // The file pill of each read card shows the file's path and opens it in the preview.
  const pill = (name) =>
    waitFor(() => app.execute(`return [...document.querySelectorAll('.tool-file-pill')].find((e) => e.innerText.replace(/\\s+/g, '').endsWith(arguments[0])) ?? null`, name), 5000, `the ${name} pill`).then((ref) => Object.values(ref)[0]);
  await app.click(await pill('/notes.md'));
  const preview = () => app.execute(`const p = document.querySelector('[data-testid="doc-preview"]'); return p ? p.dataset.status + ': ' + p.innerText.slice(0, 300) : 'no preview'`);
  await waitFor(async () => (await preview()).startsWith('ready'), 10000, 'the preview of notes.md').catch(async (error) => {
    throw new Error(`${error.message}; preview: ${await preview()}`);
  });
  assert.match(await preview(), /notes/);
  assert.equal(shownItems().length, 0, 'a pill opens the preview, not the file manager');
});
