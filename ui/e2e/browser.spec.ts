import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';

// The browser panel against the mock host's simulated browser, whose page title reports the
// last input it received and whose reserved addresses act out failures.

async function openPanel(page: Page) {
  await page.goto('./');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await page.keyboard.press('Control+4');
  const panel = page.getByTestId('browser-panel');
  await expect(panel).toHaveAttribute('data-lifecycle', 'ready');
  await expect(page.getByTestId('browser-frame')).toBeVisible();
  return panel;
}

async function go(page: Page, typed: string) {
  const address = page.getByTestId('browser-address');
  await address.fill(typed);
  await address.press('Enter');
}

const activeTab = (page: Page) => page.locator('.tavro-browser-tab.is-active');

test('navigates by typed address and forwards pointer, wheel and keys to the page', async ({ page }) => {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await openPanel(page);

  await go(page, '3000');
  await expect(page.getByTestId('browser-address')).toHaveValue('http://localhost:3000/');
  await expect(activeTab(page)).toContainText('localhost:3000');
  await go(page, 'example.com/docs');
  await expect(page.getByTestId('browser-address')).toHaveValue('https://example.com/docs');
  await expect(activeTab(page)).toContainText('example.com');

  // With the drawer open and the follow size settled, a click at the image's centre lands at
  // the centre of the page's viewport.
  await page.getByRole('button', { name: '更多' }).click();
  await page.getByRole('menuitemcheckbox', { name: /开发抽屉/ }).click();
  const fact = (name: string) => page.getByTestId('browser-drawer').locator(`dt:text-is("${name}") + dd`);
  const frame = page.getByTestId('browser-frame');
  // Settled means the follow size equals the viewport and neither it nor the frame's place has
  // moved since the last look: surfaces that load after the first paint can still shift the panel.
  let last = '';
  await expect
    .poll(async () => {
      const shown = await fact('显示尺寸').textContent();
      const css = await fact('CSS 视口').textContent();
      const now = JSON.stringify([css, shown, await frame.boundingBox()]);
      const settled = css === shown && now === last;
      last = now;
      return settled;
    }, { intervals: [300] })
    .toBe(true);
  const viewport = (await fact('CSS 视口').textContent())!.split('x').map(Number);
  const before = await frame.getAttribute('data-frame-id');
  const box = (await frame.boundingBox())!;
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await expect(activeTab(page)).toContainText(/mouse up \d+,\d+/);
  await expect(frame).not.toHaveAttribute('data-frame-id', before!);
  const [, x, y] = /mouse up (\d+),(\d+)/.exec((await activeTab(page).textContent())!)!.map(Number);
  expect(Math.abs(x! - viewport[0]! / 2)).toBeLessThanOrEqual(2);
  expect(Math.abs(y! - viewport[1]! / 2)).toBeLessThanOrEqual(2);
  await expect(page.getByTestId('browser-network')).toContainText('GET 200 https://example.com/docs (12ms)');
  await expect(page.getByTestId('browser-console')).toContainText('navigated to https://example.com/docs');

  await page.mouse.wheel(0, 120);
  await expect(activeTab(page)).toContainText('wheel down to 120');

  // The click focused the keyboard box: characters become text, named keys become keys.
  await page.keyboard.type('hi!');
  await expect(activeTab(page)).toContainText('typed "hi!"');
  await page.keyboard.press('Backspace');
  await expect(activeTab(page)).toContainText('key Backspace');
  await page.keyboard.type('?');
  await expect(activeTab(page)).toContainText('typed "hi?"');
  // Ctrl+C is swallowed, Ctrl+A reaches the page, Ctrl+K stays with the application.
  await page.keyboard.press('Control+c');
  await page.keyboard.press('Control+a');
  await expect(activeTab(page)).toContainText('key Control+A');
  await page.keyboard.press('Control+k');
  await expect(page.getByTestId('command-palette')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(activeTab(page)).toContainText('key Control+A');

  // Back returns to the first address.
  await page.getByRole('button', { name: '后退' }).click();
  await expect(page.getByTestId('browser-address')).toHaveValue('http://localhost:3000/');
  expect(errors).toEqual([]);
});

test('failures show their texts, repeat counts and the restart banner', async ({ page }) => {
  const panel = await openPanel(page);

  await go(page, 'nowhere.invalid');
  const notice = page.getByTestId('browser-notice');
  await expect(notice).toContainText('net::ERR_NAME_NOT_RESOLVED at https://nowhere.invalid/');
  await go(page, 'nowhere.invalid');
  await expect(notice).toContainText('重复 2 次');
  await notice.getByRole('button', { name: '关闭提示' }).click();
  await expect(notice).toHaveCount(0);

  await go(page, 'redacted.mock.test');
  await expect(page.getByTestId('browser-frame-error')).toHaveText('浏览器命令失败，请重试。');
  await expect(page.getByTestId('browser-frame')).toBeVisible();
  await go(page, 'update.mock.test');
  await expect(page.getByTestId('browser-frame-error')).toHaveText('远程浏览画面需要更新 Host 或 Desktop');

  // The last good frame stays while the session has failed; the page's controls are off.
  await go(page, 'crash.mock.test');
  const banner = page.getByTestId('browser-banner');
  await expect(banner).toContainText('浏览器会话失败。');
  await expect(panel).toHaveAttribute('data-interactive', 'false');
  await expect(page.getByTestId('browser-address')).toBeDisabled();
  await expect(page.locator('.tavro-browser-frame')).toHaveClass(/is-stale/);
  await banner.getByRole('button', { name: '重启' }).click();
  await expect(banner).toHaveCount(0);
  await expect(panel).toHaveAttribute('data-lifecycle', 'ready');
  await expect(page.getByTestId('browser-frame')).toBeVisible();
  await expect(page.getByTestId('browser-frame-error')).toHaveCount(0);

  await go(page, 'dialog.mock.test');
  const dialog = page.getByTestId('browser-dialog');
  await expect(dialog).toHaveText(/confirm: Leave this page\?/);
  await dialog.getByRole('button', { name: '接受' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(activeTab(page)).toContainText('dialog accepted');
});

test('picks an element, annotates a capture and switches tabs', async ({ page }) => {
  await openPanel(page);
  await go(page, 'example.com');

  await page.getByRole('button', { name: '选择元素（⇧⌘S）' }).click();
  const frame = page.getByTestId('browser-frame');
  const box = (await frame.boundingBox())!;
  await page.mouse.click(box.x + 5, box.y + 5);
  await expect(page.getByTestId('browser-highlight')).toBeVisible();
  await expect(page.getByTestId('browser-pick')).toContainText('已选择 main > section:nth-of-type(1)');
  // The picked element waits in the composer as a reference.
  await expect(page.locator('.tavro-context-chip')).toContainText('main > section:nth-of-type(1)');
  // The highlight sits at the page's top-left tile, scaled to the display.
  const highlight = (await page.getByTestId('browser-highlight').boundingBox())!;
  expect(Math.abs(highlight.x - box.x)).toBeLessThanOrEqual(2);
  await page.getByRole('button', { name: '清除高亮' }).click();
  await expect(page.getByTestId('browser-highlight')).toHaveCount(0);

  await page.getByRole('button', { name: '标注页面' }).click();
  const canvas = page.getByTestId('browser-annotation-canvas');
  await expect(page.getByTestId('browser-capture')).toBeVisible();
  const sheet = (await canvas.boundingBox())!;
  await page.mouse.move(sheet.x + 10, sheet.y + 10);
  await page.mouse.down();
  await page.mouse.move(sheet.x + 60, sheet.y + 40);
  await page.mouse.up();
  await expect(canvas).toHaveAttribute('data-strokes', '1');
  await page.getByRole('button', { name: '撤销' }).click();
  await expect(canvas).toHaveAttribute('data-strokes', '0');
  await page.getByRole('button', { name: '重做' }).click();
  await expect(canvas).toHaveAttribute('data-strokes', '1');
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('browser-annotation')).toHaveCount(0);
  // An annotation added to the conversation becomes an image attachment of the composer.
  await page.getByRole('button', { name: '标注页面' }).click();
  await expect(page.getByTestId('browser-capture')).toBeVisible();
  await page.getByRole('button', { name: '添加到对话' }).click();
  await expect(page.getByTestId('browser-annotation')).toHaveCount(0);
  await expect(page.getByTestId('attachment-chip')).toContainText('browser-annotation');

  await page.getByRole('button', { name: '新标签' }).click();
  await expect(page.locator('.tavro-browser-tab')).toHaveCount(2);
  await expect(activeTab(page)).toContainText('New tab');
  await page.locator('.tavro-browser-tab', { hasText: 'example.com' }).locator('.tavro-browser-tab-label').click();
  await expect(page.getByTestId('browser-address')).toHaveValue('https://example.com/');
  await page.getByRole('button', { name: '关闭标签 New tab' }).click();
  await expect(page.locator('.tavro-browser-tab')).toHaveCount(1);
  // Closing the last page closes the panel.
  await page.locator('.tavro-browser-tab').getByRole('button', { name: /^关闭标签/ }).click();
  await expect(page.getByTestId('browser-panel')).toHaveCount(0);
});

test('the panel in both themes and both languages', async ({ page }, testInfo) => {
  await openPanel(page);
  await go(page, 'example.com');
  await expect(activeTab(page)).toContainText('example.com');
  await page.getByRole('button', { name: '更多' }).click();
  await page.getByRole('menuitemcheckbox', { name: /开发抽屉/ }).click();
  await page.screenshot({ path: testInfo.outputPath('browser-dark-zh.png') });
  await page.getByTestId('theme-toggle').click();
  await page.getByTestId('locale-select').first().selectOption('en');
  await expect(page.getByTestId('browser-address')).toHaveAttribute('placeholder', 'Enter URL or localhost:3000');
  await page.screenshot({ path: testInfo.outputPath('browser-light-en.png') });
});
