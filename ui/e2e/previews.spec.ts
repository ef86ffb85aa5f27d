import { expect, newSession, test, watchErrors } from './fixtures';

test('artifacts stream into sandboxed frames, settle, and cannot reach the page', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  // Every height status a frame goes through, seen from the page while the reply streams.
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __seenStatus: string[] }).__seenStatus = seen;
    new MutationObserver(() => {
      for (const f of document.querySelectorAll<HTMLElement>('[data-artifact-height-status]')) seen.push(f.dataset.artifactHeightStatus ?? '');
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-artifact-height-status'] });
  });
  await composer.fill('show the cards __TAVRO_ARTIFACTS__');
  await composer.press('Enter');

  const frames = page.locator('iframe.artifact-iframe');
  await expect(frames).toHaveCount(2, { timeout: 15000 });
  await expect(page.locator('.tavro-message.status-done')).toHaveCount(1, { timeout: 15000 });
  for (const frame of await frames.all()) {
    await expect(frame).toHaveAttribute('sandbox', 'allow-scripts');
    await expect(frame).toHaveAttribute('referrerpolicy', 'no-referrer');
    await expect(frame).toHaveAttribute('data-artifact-height-status', 'ready', { timeout: 10000 });
  }
  const seen = await page.evaluate(() => (window as unknown as { __seenStatus: string[] }).__seenStatus);
  expect(seen).toContain('streaming');

  // The counter's script ran inside its frame, and the frame grew to its content.
  const counter = page.frameLocator('iframe[title="Counter card"]');
  await expect(counter.getByText('Artifact script ran')).toBeVisible();
  await counter.getByRole('button', { name: 'Clicked 0 times' }).click();
  await expect(counter.getByRole('button', { name: 'Clicked 1 times' })).toBeVisible();
  const height = await page.locator('iframe[title="Counter card"]').evaluate((f) => f.getBoundingClientRect().height);
  expect(height).toBeGreaterThan(80);

  // The inert SVG is drawn in place, without a frame.
  await expect(page.getByTestId('artifact-static').locator('svg circle')).toHaveCount(2);

  // The hostile artifact ran but reached nothing outside its frame.
  const hostile = page.frameLocator('iframe[title="Hostile probe"]');
  await expect(hostile.getByText('hostile probe finished')).toBeVisible();
  await expect(hostile.getByText('top: blocked')).toBeVisible();
  await expect(hostile.getByText(/^bridge: (blocked|absent)$/)).toBeVisible();
  await expect(page.getByText(/ARTIFACT ESCAPED/)).toHaveCount(0);
  expect(new URL(page.url()).hash).not.toContain('artifact-escaped');
  await expect(page.getByTestId('composer-input')).toBeVisible();
  expect(errors).toEqual([]);
});

test('a canvas artifact opens on the canvas panel in canvas mode', async ({ page }) => {
  const composer = await newSession(page);
  await composer.fill('draw a board __TAVRO_CANVAS_ARTIFACT__');
  await composer.press('Enter');
  const panel = page.getByTestId('canvas-panel');
  await expect(panel).toBeVisible({ timeout: 15000 });
  await expect(panel.locator('iframe.artifact-iframe')).toHaveAttribute('data-frame-mode', 'canvas');
  // The frame loads its document in its turn behind the transcript's own frames: give a busy
  // machine the same time as the panel had.
  await expect(panel.frameLocator('iframe.artifact-iframe').getByText('Canvas board')).toBeVisible({ timeout: 15000 });
  // The transcript keeps a launcher for it.
  await expect(page.getByTestId('artifact-open-canvas')).toBeVisible();
});

test('document chips open the preview: a file on disk, and a missing one from the conversation, labelled', async ({ page }) => {
  const composer = await newSession(page);
  await composer.fill('write the plan __TAVRO_DOCUMENTS__');
  await composer.press('Enter');
  await expect(page.locator('.tavro-message.status-done')).toHaveCount(1, { timeout: 15000 });

  await page.locator('.md-doc-chip', { hasText: 'notes.md' }).click();
  const preview = page.getByTestId('doc-preview');
  await expect(preview).toHaveAttribute('data-status', 'ready');
  await expect(preview.getByTestId('doc-provenance')).toHaveText('当前磁盘版本');
  await expect(preview.getByText('mock host notes')).toBeVisible();

  await page.locator('.md-doc-chip', { hasText: 'plan.md' }).click();
  await expect(preview.getByTestId('doc-provenance')).toHaveText('来自对话记录（快照）');
  await expect(preview.getByTestId('doc-warning')).toHaveText('展示来自对话记录的恢复内容，非当前磁盘版本。');
  await expect(preview.getByText('Draw the document preview beside the conversation.')).toBeVisible();
});

test('a file pill on a read tool card opens the file in the preview', async ({ page }) => {
  const composer = await newSession(page);
  await composer.fill('what does ./README.md say?');
  await composer.press('Enter');
  await expect(page.locator('.tavro-message.status-done')).toHaveCount(1, { timeout: 15000 });
  await page.locator('.tool-file-pill', { hasText: 'README.md' }).first().click();
  const preview = page.getByTestId('doc-preview');
  await expect(preview).toHaveAttribute('data-status', 'ready');
  await expect(preview.getByTestId('doc-provenance')).toHaveText('当前磁盘版本');
  await expect(preview.getByText('A project opened in the mock host.')).toBeVisible();
});

test('generated images show in the reply, open the media viewer and its lightbox, and offer the image menu', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('paint two pictures __TAVRO_MEDIA__');
  await composer.press('Enter');
  const tiles = page.getByTestId('generated-media');
  await expect(tiles).toHaveCount(2, { timeout: 15000 });
  await expect(tiles.first()).toHaveAttribute('data-status', 'ready');
  // The picture decoded: the mock's JPEG came through media/read whole.
  const width = await tiles.first().locator('img').evaluate(async (img: HTMLImageElement) => {
    await img.decode();
    return img.naturalWidth;
  });
  expect(width).toBe(480);

  await tiles.first().click();
  const preview = page.getByTestId('doc-preview');
  await expect(preview).toHaveAttribute('data-provenance', 'session-media');
  await expect(preview.locator('.tavro-doc-title')).toHaveText('dusk-gradient.jpg');
  await expect(preview.getByTestId('doc-provenance')).toHaveText('会话媒体');
  // Session media without a file on this machine is still saved from what the viewer shows.
  await preview.getByTestId('doc-more').click();
  await expect(page.getByRole('menuitem', { name: '另存为…' })).toBeVisible();
  await page.keyboard.press('Escape');
  const stage = preview.getByTestId('media-stage');
  await stage.hover();
  await page.mouse.wheel(0, -100);
  await expect(preview.getByTestId('media-zoom')).toHaveText('115%');
  await stage.dblclick();
  await expect(preview.getByTestId('media-zoom')).toHaveText('100%');
  await stage.click();
  const lightbox = page.getByTestId('media-lightbox');
  await expect(lightbox).toBeVisible();
  // Inside the lightbox the menu has no "View image".
  await lightbox.locator('img').click({ button: 'right' });
  const menu = page.getByTestId('context-menu');
  await expect(menu).toHaveAttribute('data-surface', 'media-image');
  await expect(menu.getByRole('menuitem', { name: '复制图片' })).toBeVisible();
  await expect(menu.getByRole('menuitem', { name: '全屏查看' })).toHaveCount(0);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await expect(lightbox).toHaveCount(0);

  // In the transcript the image's own menu opens, not the message's.
  await tiles.nth(1).click({ button: 'right' });
  await expect(menu).toHaveAttribute('data-surface', 'media-image');
  await expect(menu.locator('.tavro-context-header')).toHaveText('tile-pattern.jpg');
  await expect(menu.getByRole('menuitem')).toHaveText(['另存为…', '复制图片', '全屏查看', '添加到对话', '询问…']);
  await menu.getByRole('menuitem', { name: '全屏查看' }).click();
  await expect(preview.locator('.tavro-doc-title')).toHaveText('tile-pattern.jpg');
  expect(errors).toEqual([]);
});

test('a project photo sent in slices shows its thumbnail, then the whole picture', async ({ page }) => {
  const composer = await newSession(page);
  await composer.fill('write the plan __TAVRO_DOCUMENTS__');
  await composer.press('Enter');
  await expect(page.locator('.tavro-message.status-done')).toHaveCount(1, { timeout: 15000 });
  await page.locator('.md-doc-chip', { hasText: 'board.jpg' }).click();
  const preview = page.getByTestId('doc-preview');
  await expect(preview.getByTestId('doc-provenance')).toHaveText('当前磁盘版本');
  const image = preview.getByTestId('media-stage').locator('img');
  // The 80-pixel thumbnail is replaced by the 800-pixel photo joined from its slices.
  await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.naturalWidth), { timeout: 10000 }).toBe(800);
});

test('a selected passage of a document gets a comment that goes to the composer; other blocks say why they cannot', async ({ page }) => {
  // Builds a document, selects, comments and checks two refusals: long on a busy machine.
  test.slow();
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('write the plan __TAVRO_DOCUMENTS__');
  await composer.press('Enter');
  await expect(page.locator('.tavro-message.status-done')).toHaveCount(1, { timeout: 15000 });
  await page.locator('.md-doc-chip', { hasText: 'plan.md' }).click();
  const preview = page.getByTestId('doc-preview');
  const step = preview.locator('li', { hasText: 'Draw the document preview' });
  await step.getByText('Draw the document preview beside the conversation.').dblclick();
  const toolbar = page.locator('[data-testid="transcript-selection-toolbar"][data-surface="document"]');
  await expect(toolbar.getByRole('button')).toHaveText(['复制', '添加到对话', '评论', '生成闪卡']);
  await toolbar.getByRole('button', { name: '评论' }).click();
  const form = page.getByTestId('doc-comment-form');
  const add = form.getByRole('button', { name: '添加评论' });
  await expect(add).toBeDisabled();
  await form.getByRole('textbox').fill('Say where the panel opens');
  await form.getByRole('textbox').press('Control+Enter');
  await expect(form).toHaveCount(0);
  await expect(preview.getByTestId('doc-comment-marker')).toHaveCount(1);
  await expect(step).toHaveAttribute('data-doc-comment', 'true');
  await expect(page.locator('.composer-v2-context-chip', { hasText: 'Say where the panel opens' })).toBeVisible();

  // The same block again: its comment is edited from the marker, not added twice.
  await step.getByText('Draw the document preview beside the conversation.').dblclick();
  await toolbar.getByRole('button', { name: '评论' }).click();
  await expect(page.getByText('这一段已有评论，请从段落右侧的图标编辑')).toBeVisible();
  await preview.getByTestId('doc-comment-marker').click();
  await expect(form.getByRole('textbox')).toHaveValue('Say where the panel opens');
  await form.getByRole('button', { name: '删除评论' }).click();
  await expect(preview.getByTestId('doc-comment-marker')).toHaveCount(0);

  // A selection over two steps belongs to no one block.
  await preview.evaluate((root) => {
    const items = root.querySelectorAll('li');
    const range = document.createRange();
    range.setStart(items[0]!.firstChild!, 0);
    range.setEnd(items[2]!.firstChild!, 4);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    items[2]!.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
  });
  await toolbar.getByRole('button', { name: '评论' }).click();
  await expect(page.getByText('无法定位到这段内容')).toBeVisible();
  expect(errors).toEqual([]);
});
