import { expect, test, watchErrors } from './fixtures';
import type { Page } from '@playwright/test';

const SHOTS = process.env.TAVRO_SHOTS;

async function boot(page: Page) {
  await page.goto('./');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
}

test('the navigation lists the groups in order, filters, moves with the arrows and gives focus back on Escape', async ({ page }) => {
  const errors = watchErrors(page);
  await boot(page);
  const opener = page.getByTestId('new-session');
  await opener.focus();
  await page.keyboard.press('Control+,');
  const panel = page.getByTestId('settings-overlay');
  await expect(panel.locator('.tavro-settings-group h4')).toHaveText(['应用', '智能体', '集成', '系统']);
  await expect(panel.locator('[data-settings-page]')).toHaveCount(17);
  // The general page opens first and its nav entry has focus.
  await expect(page.getByTestId('settings-page')).toHaveAttribute('data-page', 'general');
  await expect(panel.locator('[data-settings-page="general"]')).toBeFocused();

  await page.keyboard.press('ArrowDown');
  await expect(page.getByTestId('settings-page')).toHaveAttribute('data-page', 'notifications');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await expect(page.getByTestId('settings-page')).toHaveAttribute('data-page', 'archive');
  await expect(panel.locator('[data-settings-page="archive"]')).toBeFocused();

  await page.getByTestId('settings-search').fill('search');
  await expect(panel.locator('[data-settings-page]')).toHaveText(['网页搜索', '代码搜索']);
  await page.getByTestId('settings-search').fill('nothing like this');
  await expect(panel.getByText('没有匹配的设置。')).toBeVisible();

  // Tab stays inside the panel.
  for (let i = 0; i < 12; i++) await page.keyboard.press('Tab');
  expect(await page.evaluate(() => document.querySelector('[data-testid="settings-overlay"]')!.contains(document.activeElement))).toBe(true);

  await page.keyboard.press('Escape');
  await expect(panel).toHaveCount(0);
  await expect(opener).toBeFocused();
  expect(errors).toEqual([]);
});

test('a host setting is saved through the host, kept on reopening, and a bad number is refused', async ({ page }) => {
  await boot(page);
  await page.keyboard.press('Control+,');
  await page.getByTestId('settings-overlay').getByRole('button', { name: '会话', exact: true }).click();
  const runs = page.getByTestId('field-execution.maxConcurrentRuns');
  await expect(runs).toHaveValue('8');

  await runs.fill('12');
  await page.getByTestId('settings-form-session-1').getByTestId('settings-save').click();
  await expect(page.getByTestId('settings-form-session-1').getByRole('alert')).toHaveText('请输入 1 到 8 之间的整数');
  await expect(page.getByTestId('settings-feedback-ok')).toHaveCount(0);

  await runs.fill('3');
  await page.getByTestId('settings-form-session-1').getByTestId('settings-save').click();
  await expect(page.getByTestId('settings-feedback-ok')).toHaveText('已保存在本地');
  // Saving again without a change sends nothing.
  await page.getByTestId('settings-form-session-1').getByTestId('settings-save').click();
  await expect(page.getByTestId('settings-feedback-ok')).toHaveText('没有需要保存的更改');

  await page.getByTestId('settings-back').click();
  await page.keyboard.press('Control+,');
  await page.getByTestId('settings-overlay').getByRole('button', { name: '会话', exact: true }).click();
  await expect(page.getByTestId('field-execution.maxConcurrentRuns')).toHaveValue('3');
  await expect(page.getByTestId('field-session.idleTtlSeconds')).toHaveValue('600');
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/settings-session-dark-zh.png` });
});
