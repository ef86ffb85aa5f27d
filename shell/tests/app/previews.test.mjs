// Artifacts and previews in the real app: artifacts render in sandboxed frames served from the
// artifact scheme, a hostile one reaches nothing outside its frame, "save as" writes the file chosen
// in the save dialog, generated images open in the media viewer, and a document passage takes a
// comment — all through clicks, keys and what is on screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { Key, waitFor } from './webdriver.mjs';

let app;
let home;

before(async () => {
  ({ app, home } = await startApp({ name: 'previews' }));
});

after(async () => {
  await app?.close();
});

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** Presses a mouse button over the middle of an element, `count` times (2 is a double click). */
async function pointer(element, { button = 0, count = 1 } = {}) {
  const press = Array.from({ length: count }, () => [
    { type: 'pointerDown', button },
    { type: 'pointerUp', button },
  ]).flat();
  await app.command('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: element }, x: 0, y: 0 }, ...press] }],
  });
}

async function send(prompt) {
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`${prompt}${Key.Enter}`);
}

/** A frame's element once its height has settled (reported by the frame, or its recovery height). */
async function settledFrame(title) {
  return waitFor(
    async () => {
      const status = await app.execute(`return document.querySelector('iframe.artifact-iframe[title="' + arguments[0] + '"]')?.dataset.artifactHeightStatus ?? null;`, title);
      return status === 'ready' || status === 'fallback' ? status : null;
    },
    30000,
    `the "${title}" frame to settle`,
  );
}

test('artifacts render from the artifact scheme, and the hostile one gets nowhere', async () => {
  await app.clickText('新建会话');
  await send('show me the cards __TAVRO_ARTIFACTS__');
  await app.waitForText('Done.', { timeoutMs: 30000 });

  assert.equal(await settledFrame('Counter card'), 'ready');
  const counter = await app.find('iframe[title="Counter card"]');
  const src = await app.execute(`return document.querySelector('iframe[title="Counter card"]').getAttribute('src');`);
  assert.match(src, /^tavro-artifact:\/\/localhost\/[A-Za-z0-9_-]{16,64}$/);
  // Inside the frame a person sees what the artifact's script drew.
  await app.switchToFrame(counter);
  try {
    await app.waitForText('Artifact script ran');
    await app.waitForText('Clicked 0 times');
  } finally {
    await app.switchToFrame(null);
  }
  // The frame took the height its content reported (more than its 80 px start).
  const height = await app.execute(`return document.querySelector('iframe[title="Counter card"]').getBoundingClientRect().height;`);
  assert.ok(height > 80, `frame height ${height}`);

  assert.equal(await settledFrame('Hostile probe'), 'ready');
  await app.switchToFrame(await app.find('iframe[title="Hostile probe"]'));
  let results;
  try {
    await app.waitForText('hostile probe finished');
    // The bridge's answer to the webkit handler comes asynchronously.
    results = await waitFor(
      async () => {
        const lines = await app.execute(`return [...document.querySelectorAll('#results li')].map((li) => li.innerText);`);
        return lines.some((line) => line.startsWith('webkit:')) ? lines : null;
      },
      10000,
      'the webkit attempt to end',
    );
  } finally {
    await app.switchToFrame(null);
  }
  assert.ok(results.includes('top: blocked'), results.join(' | '));
  assert.ok(results.includes('bridge: blocked') || results.includes('bridge: absent'), results.join(' | '));
  assert.ok(!results.includes('webkit: answered'), results.join(' | '));
  // The main window kept its page and its content; no marker of an escape appeared in it.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(await app.findByText('ARTIFACT ESCAPED', { exact: false }), null);
  assert.match(await app.execute('return location.href;'), /^tavro:\/\/localhost\//);
  await app.waitForText('Done.');
});

test('"save as" of a canvas artifact writes the file chosen in the save dialog', async () => {
  await send('draw a board __TAVRO_CANVAS_ARTIFACT__');
  await app.waitForText('Canvas board', { within: '[data-testid="canvas-panel"]', timeoutMs: 30000 });
  await app.clickText('下载 HTML');

  const chooser = await waitFor(
    () => {
      try {
        return xdotool('search', '--onlyvisible', '--name', 'Save As').split('\n')[0] || null;
      } catch {
        return null; // xdotool exits 1 while nothing matches
      }
    },
    20000,
    'the save dialog',
  );
  const target = path.join(home, 'saved-board.html');
  // No window manager runs on the test display: give the dialog the keyboard, replace the
  // suggested name with a full path, and confirm.
  xdotool('windowfocus', '--sync', chooser);
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  xdotool('type', '--delay', '15', target);
  await new Promise((resolve) => setTimeout(resolve, 500));
  xdotool('key', 'Return');

  await waitFor(() => existsSync(target), 20000, 'the saved file');
  const saved = await waitFor(() => {
    const text = readFileSync(target, 'utf8');
    return text.includes('</div>') ? text : null;
  }, 5000, 'the whole file');
  assert.match(saved, /<h2>Canvas board<\/h2>/);
  await app.waitForText('已保存');
});

test('a file pill on a read tool card opens the file in the document preview', async () => {
  await app.clickText('新建会话');
  await send('what does ./README.md say?');
  // The stand-in agent reads the named file first; its card carries the file pill.
  await app.waitForText('README.md', { within: '.tool-file-pill', timeoutMs: 30000 });
  await app.click(await app.find('.tool-file-pill'));
  await app.waitForText('当前磁盘版本', { within: '[data-testid="doc-preview"]', timeoutMs: 20000 });
  await app.waitForText('A project opened in the mock host.', { within: '[data-testid="doc-preview"]' });
});

test('a comment on a passage of a document is marked beside it and goes to the composer', async () => {
  await app.clickText('新建会话');
  await send('write the plan __TAVRO_DOCUMENTS__');
  await app.waitForText('Save files through the desktop shell.', { exact: false, timeoutMs: 30000 });
  await app.clickText('plan.md');
  await app.waitForText('来自对话记录（快照）', { within: '[data-testid="doc-preview"]', timeoutMs: 20000 });
  const passage = await app.waitForText('Draw the document preview beside the conversation.', { within: '[data-testid="doc-preview"]' });
  await pointer(passage, { count: 2 });
  await app.waitForText('评论', { within: '[data-testid="transcript-selection-toolbar"]' });
  await app.clickText('评论', { within: '[data-testid="transcript-selection-toolbar"]' });
  await waitFor(() => app.execute(`return document.activeElement?.matches('[data-testid="doc-comment-form"] textarea') || null;`), 5000, 'the comment box to take the keyboard');
  await app.typeIntoFocused('Say where the panel opens');
  await app.keys(Key.Control, Key.Enter);
  await waitFor(() => app.execute(`return document.querySelector('[data-testid="doc-comment-marker"]') !== null;`), 5000, 'the comment marker');
  await app.waitForText('Say where the panel opens', { within: '.composer-v2-context-chip' });
});

test('a generated image opens in the media viewer, and its menu offers Copy Image', async () => {
  await app.clickText('新建会话');
  await send('paint two pictures __TAVRO_MEDIA__');
  await app.waitForText('Generated two images', { exact: false, timeoutMs: 30000 });
  // Both pictures arrive through media/read over the bridge and decode.
  await waitFor(
    () => app.execute(`return [...document.querySelectorAll('[data-testid="generated-media"] img')].filter((img) => img.complete && img.naturalWidth > 0).length === 2;`),
    20000,
    'both generated pictures to decode',
  );
  await pointer(await app.find('[data-testid="generated-media"]:nth-child(2)'), { button: 2 });
  await app.waitForText('tile-pattern.jpg', { within: '[data-testid="context-menu"]' });
  await app.waitForText('复制图片', { within: '[data-testid="context-menu"]' });
  await app.clickText('全屏查看', { within: '[data-testid="context-menu"]' });
  await app.waitForText('会话媒体', { within: '[data-testid="doc-preview"]', timeoutMs: 20000 });
  await app.waitForText('tile-pattern.jpg', { within: '[data-testid="doc-preview"]' });
  const width = await waitFor(
    () => app.execute(`const img = document.querySelector('[data-testid="media-stage"] img'); return img && img.complete ? img.naturalWidth : 0;`),
    10000,
    'the viewer picture',
  );
  assert.equal(width, 320);
  // A click at 1× opens the lightbox; Escape closes it.
  await app.click(await app.find('[data-testid="media-stage"]'));
  await waitFor(() => app.execute(`return document.querySelector('[data-testid="media-lightbox"]') !== null;`), 5000, 'the lightbox');
  await app.keys(Key.Escape);
  await waitFor(async () => (await app.execute(`return document.querySelector('[data-testid="media-lightbox"]') === null;`)) || null, 5000, 'the lightbox to close');
});
