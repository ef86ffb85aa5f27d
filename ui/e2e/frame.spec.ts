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
  await page.screenshot({ path: testInfo.outputPath('frame-dark-zh.png') });

  await page.getByTestId('theme-toggle').click();
  await expect(root).toHaveAttribute('data-theme-mode', 'light');
  await expect(root).toHaveAttribute('data-theme-id', 'tavro-inkstone-paper');
  const bg = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--void').trim());
  expect(bg).toBe('#e6e1d7');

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

test('shortcuts switch panels and respect text fields', async ({ page }) => {
  await boot(page);
  const workspace = page.getByTestId('workspace');
  await page.keyboard.press('Control+1');
  await expect(page.getByTestId('right-panel')).toHaveAttribute('data-active-tab', 'files');
  await page.keyboard.press('Control+3');
  await expect(page.getByTestId('right-panel')).toHaveAttribute('data-active-tab', 'review');
  await page.keyboard.press('Control+4');
  await expect(page.getByTestId('right-panel')).toHaveAttribute('data-active-tab', 'browser');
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
