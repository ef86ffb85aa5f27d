import { readFileSync } from 'node:fs';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';

function collectErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

async function boot(page: Page, query = '?e2eSeedSessions=2') {
  await page.goto(`./${query}`);
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
}

test('frame renders in both themes and both languages', async ({ page }, testInfo) => {
  const errors = collectErrors(page);
  await boot(page);
  const root = page.locator('html');
  await expect(root).toHaveAttribute('data-window-chrome', 'web');
  await expect(root).toHaveAttribute('data-runtime', 'web');
  await expect(root).toHaveAttribute('data-theme-mode', 'dark');
  await expect(root).toHaveAttribute('data-theme-id', 'tavro-inkstone-ink');
  await expect(root).toHaveAttribute('lang', 'zh-CN');
  await expect(page.getByTestId('new-session')).toContainText('新建会话');
  // The UI kit's variables, which the page's provider writes, are there for both schemes.
  const kitVar = (name: string) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
  expect(await kitVar('--mantine-font-size-sm')).not.toBe('');
  const darkText = await kitVar('--mantine-color-text');
  expect(darkText).not.toBe('');
  await page.screenshot({ path: testInfo.outputPath('frame-dark-zh.png') });

  await page.getByTestId('theme-toggle').click();
  await expect(root).toHaveAttribute('data-theme-mode', 'light');
  await expect(root).toHaveAttribute('data-theme-id', 'tavro-inkstone-paper');
  const bg = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--void').trim());
  expect(bg).toBe('#e6e1d7');
  const lightText = await kitVar('--mantine-color-text');
  expect(lightText).not.toBe('');
  expect(lightText).not.toBe(darkText);

  await page.getByTestId('locale-select').first().selectOption('en');
  await expect(root).toHaveAttribute('lang', 'en');
  await expect(page.getByTestId('new-session')).toContainText('New session');
  await page.screenshot({ path: testInfo.outputPath('frame-light-en.png') });

  // Both choices survive a reload.
  await page.reload();
  await expect(root).toHaveAttribute('data-theme-mode', 'light');
  await expect(page.getByTestId('new-session')).toContainText('New session');
  expect(errors).toEqual([]);
});

test('command palette opens and runs a command', async ({ page }) => {
  const errors = collectErrors(page);
  await boot(page);
  await page.keyboard.press('Control+k');
  const palette = page.getByTestId('command-palette');
  await expect(palette).toBeVisible();
  await page.getByTestId('command-palette-input').fill('terminal');
  await expect(palette.locator('[data-command-id]').first()).toHaveAttribute('data-command-id', 'terminal.open');
  await page.keyboard.press('Enter');
  await expect(palette).toHaveCount(0);
  await expect(page.getByTestId('right-panel')).toHaveAttribute('data-active-tab', 'terminal');
  // The Chinese title matches too.
  await page.keyboard.press('Control+k');
  await page.getByTestId('command-palette-input').fill('侧栏');
  await expect(palette.locator('[data-command-id]')).toHaveCount(1);
  await page.keyboard.press('Escape');
  expect(errors).toEqual([]);
});

test('the settings button in the title bar opens the settings, even while the composer holds the keyboard', async ({ page }) => {
  const errors = collectErrors(page);
  await boot(page);
  // Ctrl+, stays out of text fields, so the button is the way in from the composer.
  await page.getByTestId('composer-input').focus();
  await page.getByRole('button', { name: '打开设置', exact: true }).click();
  const back = page.getByRole('button', { name: '返回工作区' });
  await expect(back).toBeVisible();
  await back.click();
  await expect(back).toHaveCount(0);
  expect(errors).toEqual([]);
});

test('shortcuts switch panels and respect text fields', async ({ page }) => {
  await boot(page);
  const workspace = page.getByTestId('workspace');
  await page.keyboard.press('Control+1');
  await expect(page.getByTestId('right-panel')).toHaveAttribute('data-active-tab', 'files');
  await page.keyboard.press('Control+3');
  await expect(page.getByTestId('right-panel')).toHaveAttribute('data-active-tab', 'review');
  await page.keyboard.press('Control+4');
  await expect(page.getByTestId('right-panel')).toHaveAttribute('data-active-tab', 'browser');
  // Five tabs share the strip: each label stays on one line, the active one whole, and the page does not scroll sideways.
  await page.getByTestId('right-panel').getByRole('button', { name: '新建标签' }).click();
  await page.getByRole('menuitem', { name: '任务' }).click();
  await page.keyboard.press('Control+2');
  await expect(page.getByTestId('right-panel')).toHaveAttribute('data-active-tab', /terminal/);
  const tabs = page.getByTestId('right-panel').getByRole('tab');
  await expect(tabs).toHaveCount(5);
  for (const height of await tabs.evaluateAll((all) => all.map((tab) => tab.getBoundingClientRect().height))) expect(height).toBeLessThan(30);
  const active = page.getByTestId('right-panel').getByRole('tab', { selected: true }).locator('span');
  expect(await active.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
  expect(await page.evaluate(() => [document.scrollingElement!.scrollLeft, document.scrollingElement!.scrollWidth - window.innerWidth])).toEqual([0, 0]);
  await page.keyboard.press('Control+\\');
  await expect(workspace).toHaveAttribute('data-right-panel-open', 'false');
  await page.keyboard.press('Control+b');
  await expect(workspace).toHaveAttribute('data-sidebar-open', 'false');
  await page.keyboard.press('Control+b');
  await expect(workspace).toHaveAttribute('data-sidebar-open', 'true');

  // Ctrl+N inside a text field does nothing; Ctrl+K still works there.
  await page.getByTestId('new-session').click();
  await expect(page.getByTestId('composer-input')).toBeEnabled();
  const before = await page.getByTestId('session-item').count();
  await page.getByTestId('composer-input').focus();
  await page.keyboard.press('Control+n');
  await page.waitForTimeout(300);
  await expect(page.getByTestId('session-item')).toHaveCount(before);
  await page.keyboard.press('Control+k');
  await expect(page.getByTestId('command-palette')).toBeVisible();
});

test('a narrow window shows panels as overlays and a broken stored pane tree is discarded', async ({ page }) => {
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.goto('./');
  const tree = (n: number): unknown =>
    n === 1 ? { paneId: 'conversation-pane-primary', sessionId: null } : { splitId: `s${n}`, orientation: 'row', ratio: 0.5, first: tree(n - 1), second: { paneId: `p${n}`, sessionId: null } };
  await page.evaluate((t) => localStorage.setItem('tavro.desktop.conversationPanes.v1', JSON.stringify(t)), tree(9));
  await page.reload();
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await expect(page.locator('[data-pane-id]')).toHaveCount(1);
  const workspace = page.getByTestId('workspace');
  await expect(workspace).toHaveAttribute('data-layout-mode', 'compact');
  await page.keyboard.press('Control+b');
  await expect(page.locator('.tavro-overlay-left')).toBeVisible();
  await page.getByRole('button', { name: '关闭面板' }).click();
  await expect(workspace).toHaveAttribute('data-sidebar-open', 'false');
  await page.setViewportSize({ width: 1280, height: 700 });
  await expect(workspace).toHaveAttribute('data-layout-mode', 'desktop');
  await page.keyboard.press('Control+b');
  await expect(page.locator('.tavro-column-left')).toBeVisible();
});

test('the connect wall covers the window until a host is chosen', async ({ page }) => {
  const errors = collectErrors(page);
  await page.goto('./');
  await page.evaluate(() => localStorage.setItem('tavro.desktop.host-launch-mode', 'attach'));
  await page.reload();
  const gate = page.getByTestId('host-gate');
  await expect(gate).toHaveAttribute('data-gate-screen', 'connect');
  await expect(gate).toContainText('一个数据目录只能有一个运行中的 Host。');
  await expect(page.getByTestId('host-gate-endpoint')).toHaveValue('ws://127.0.0.1:8787');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'false');

  await page.getByTestId('host-gate-endpoint').fill('localhost:8787');
  await page.getByTestId('host-gate-connect').click();
  await expect(page.getByTestId('host-gate-error')).toHaveText('请输入 ws:// 或 wss:// 地址');
  // Nothing listens there: the probe says so, and nothing is stored.
  await page.getByTestId('host-gate-endpoint').fill('ws://127.0.0.1:59999');
  await page.getByTestId('host-gate-connect').click();
  await expect(page.getByTestId('host-gate-error')).toHaveText(/^Host WebSocket closed before handshake \(1006\)/);
  expect(await page.evaluate(() => localStorage.getItem('tavro.desktop.remote-host-target'))).toBeNull();

  await page.getByTestId('host-gate-use-local').click();
  await expect(gate).toHaveCount(0);
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  expect(await page.evaluate(() => localStorage.getItem('tavro.desktop.host-launch-mode'))).toBe('sidecar');
  await page.reload();
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await expect(gate).toHaveCount(0);
  // The browser reports the refused socket itself; nothing else may fail.
  expect(errors.filter((e) => !/^WebSocket connection to 'ws:\/\/127\.0\.0\.1:59999\/' failed/.test(e))).toEqual([]);
});

test('a stored host target that cannot be reached opens the connect wall with its error', async ({ page }) => {
  await page.goto('./');
  await page.evaluate(() => localStorage.setItem('tavro.desktop.remote-host-target', JSON.stringify({ endpoint: 'ws://10.9.9.9:8787' })));
  await page.reload();
  // The page keeps redialing for the connect time-out, then gives the user the wall.
  await expect(page.getByTestId('host-gate')).toHaveAttribute('data-gate-screen', 'connect', { timeout: 20_000 });
  await expect(page.getByTestId('host-gate-endpoint')).toHaveValue('ws://10.9.9.9:8787');
  await expect(page.getByTestId('host-gate-error')).toHaveText('Timed out connecting to Host at ws://10.9.9.9:8787');
  await page.getByTestId('host-gate-use-local').click();
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-transport', 'mock');
});

test('a split divider drags within its limits and the stored pane tree follows', async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 800 });
  await boot(page);
  await page.locator('[data-pane-id="conversation-pane-primary"]').hover();
  await page.getByRole('button', { name: '拆分窗格' }).first().click();
  const split = page.locator('[data-split-id]');
  await expect(split).toHaveAttribute('data-ratio', '0.500');
  const box = (await split.boundingBox())!;
  const divider = (await page.locator('[data-split-divider]').boundingBox())!;
  const y = divider.y + divider.height / 2;
  await page.mouse.move(divider.x + divider.width / 2, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.45, y, { steps: 4 });
  await expect(page.locator('html')).toHaveAttribute('data-resizing', 'true');
  await expect(split).toHaveAttribute('data-ratio', /^0\.4[45]\d$/);
  // Far past the right edge: the second pane keeps its 300 px and the ratio stays within 0.8.
  await page.mouse.move(box.x + box.width + 200, y, { steps: 4 });
  await page.mouse.up();
  const limit = Math.min(0.8, 1 - 300 / box.width);
  const ratio = Number(await split.getAttribute('data-ratio'));
  expect(ratio).toBeCloseTo(limit, 2);
  await expect(page.locator('html')).not.toHaveAttribute('data-resizing', 'true');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tavro.desktop.conversationPanes.v1') ?? 'null'));
  expect(stored.ratio).toBeCloseTo(limit, 2);
  const [first, second] = await page.locator('.tavro-split-part').evaluateAll((parts) => parts.map((p) => p.getBoundingClientRect().width));
  expect(second!).toBeGreaterThanOrEqual(299);
  expect(first! / (first! + second!)).toBeCloseTo(ratio, 1);
  await page.reload();
  await expect(page.locator('[data-split-id]')).toHaveAttribute('data-ratio', ratio.toFixed(3));
});

test('an added font is kept in IndexedDB and a bad font file changes nothing', async ({ page }) => {
  await boot(page);
  await page.keyboard.press('Control+,');
  await expect(page.getByTestId('settings-overlay')).toBeVisible();
  await page.getByRole('tab', { name: '外观与主题' }).click();
  const input = page.getByTestId('font-file');
  const fonts = page.getByTestId('font-list').locator('li');
  await input.setInputFiles({ name: 'notes.ttf', mimeType: 'font/ttf', buffer: Buffer.from('not a font, only some words of text') });
  await expect(page.getByTestId('font-error')).toHaveText('notes.ttf is not a font file (TrueType, OpenType, WOFF or WOFF2).');
  const corrupt = Buffer.alloc(256);
  corrupt.writeUInt32BE(0x00010000, 0);
  await input.setInputFiles({ name: 'corrupt.ttf', mimeType: 'font/ttf', buffer: corrupt });
  await expect(page.getByTestId('font-error')).toContainText('The font file corrupt.ttf could not be read');
  await expect(fonts).toHaveCount(0);

  const serif = readFileSync(new URL('../public/fonts/default/serif.ttf', import.meta.url));
  await input.setInputFiles({ name: 'My Serif.ttf', mimeType: 'font/ttf', buffer: serif });
  await expect(fonts).toHaveCount(1);
  await expect(fonts.first()).toHaveAttribute('data-font-family', 'DejaVu Serif');
  await expect(page.getByTestId('font-error')).toHaveCount(0);
  await page.getByTestId('font-choice-sansFont').selectOption('DejaVu Serif');
  const sans = () => page.evaluate(() => document.documentElement.style.getPropertyValue('--font-sans'));
  expect(await sans()).toMatch(/^"DejaVu Serif", Inter,/);

  await page.reload();
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  const stored = await page.evaluate(
    () =>
      new Promise<unknown[]>((resolve, reject) => {
        const open = indexedDB.open('tavro-custom-fonts', 1);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const all = open.result.transaction('fonts').objectStore('fonts').getAll();
          all.onsuccess = () => resolve((all.result as { id: string; family: string; fileName: string; format: string; size: number }[]).map((f) => [f.id.replace(/-\d+-[0-9a-z]{5}$/, ''), f.family, f.fileName, f.format, f.size]));
        };
      }),
  );
  expect(stored).toEqual([['font-my-serif-ttf', 'DejaVu Serif', 'My Serif.ttf', 'truetype', serif.length]]);
  // Registered again at start, under its family and under its file name.
  await expect
    .poll(() => page.evaluate(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, ''))))
    .toEqual(expect.arrayContaining(['DejaVu Serif', 'My Serif']));
  expect(await sans()).toMatch(/^"DejaVu Serif", Inter,/);
});

test('sidebar actions go to the host and the list follows the store', async ({ page }) => {
  await boot(page, '?e2eSeedSessions=3');
  const rows = page.getByTestId('session-item');
  await expect(rows).toHaveText(['E2E Session 001', 'E2E Session 002', 'E2E Session 003']);
  const third = rows.filter({ hasText: 'E2E Session 003' });
  await third.hover();
  await third.getByRole('button', { name: '置顶' }).click();
  await expect(page.locator('.tavro-sidebar-section').first()).toHaveText('已置顶');
  await expect(rows.first()).toHaveText('E2E Session 003');
  // Row actions show on hover.
  const second = rows.filter({ hasText: 'E2E Session 002' });
  await second.hover();
  await second.getByRole('button', { name: '归档' }).click();
  await expect(rows).toHaveText(['E2E Session 003', 'E2E Session 001']);
  const first = rows.filter({ hasText: 'E2E Session 001' });
  await first.hover();
  await first.getByRole('button', { name: '永久删除' }).click();
  await expect(rows).toHaveCount(2);
  await first.getByRole('button', { name: '再按一次永久删除' }).click();
  await expect(rows).toHaveText(['E2E Session 003']);
});
