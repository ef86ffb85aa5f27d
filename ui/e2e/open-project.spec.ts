import type { Page } from '@playwright/test';
import { expect, test, watchErrors } from './fixtures';

const SHOTS = process.env.TAVRO_SHOTS_DIR;

async function shot(page: Page, name: string) {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

async function boot(page: Page) {
  await page.goto('./');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
}

test('Ctrl+O in a plain browser asks for a folder path; bad input and Escape change nothing', async ({ page }) => {
  const errors = watchErrors(page);
  await boot(page);
  await expect(page.getByTestId('stage-scope')).toHaveText('通用');
  await page.keyboard.press('Control+o');
  const dialog = page.getByTestId('folder-path-dialog');
  await expect(dialog).toBeVisible();
  await shot(page, 'path-dialog-dark-zh');

  for (const [typed, error] of [
    ['', '请输入文件夹路径。'],
    ['projects/app', '路径必须是完整路径（以 / 或 ~ 开头）。'],
  ] as const) {
    await page.getByTestId('folder-path-input').fill(typed);
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('folder-path-error')).toHaveText(error);
  }
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(page.getByTestId('trust-dialog')).toHaveCount(0);
  await expect(page.getByTestId('stage-scope')).toHaveText('通用');
  expect(errors).toEqual([]);
});

test('an opened folder is trusted through the trust dialog, and "Not now" leaves it untrusted', async ({ page }) => {
  const errors = watchErrors(page);
  await boot(page);
  await page.getByTestId('locale-select').selectOption('en');
  await page.keyboard.press('Control+o');
  await page.getByTestId('folder-path-input').fill('/home/me/work/app');
  await page.keyboard.press('Enter');
  const trust = page.getByTestId('trust-dialog');
  await expect(trust).toContainText('Trust this project?');
  await expect(trust).toContainText('/home/me/work/app');
  await shot(page, 'trust-dialog-dark-en');
  await trust.getByRole('button', { name: 'Not now' }).click();
  await expect(trust).toHaveCount(0);
  await expect(page.getByTestId('stage-scope')).toHaveText('app');
  await expect(page.getByTestId('context-trust')).toHaveText('Not trusted');

  // Sending into the untrusted project asks again instead of sending.
  await page.getByTestId('composer-input').fill('hello');
  await page.keyboard.press('Enter');
  await expect(trust).toBeVisible();
  await expect(page.getByTestId('composer-input')).toHaveValue('hello');

  await trust.getByRole('button', { name: 'Trust project' }).click();
  await expect(trust).toHaveCount(0);
  await expect(page.getByTestId('context-trust')).toHaveText('Trusted');
  await page.getByTestId('theme-toggle').click();
  await shot(page, 'stage-header-light-en');
  expect(errors).toEqual([]);
});

test('sending from the landing creates one session and sends once', async ({ page }) => {
  const errors = watchErrors(page);
  await boot(page);
  await expect(page.getByTestId('empty-stage-landing')).toBeVisible();
  await shot(page, 'landing-dark-zh');
  const composer = page.getByTestId('composer-input');
  await expect(composer).toBeEnabled();
  await composer.fill('first words from the landing');
  await composer.press('Enter');
  await composer.press('Enter');
  await expect(page.getByTestId('user-bubble').filter({ hasText: 'first words from the landing' })).toHaveCount(1);
  await expect(page.getByText('You said: first words from the landing')).toBeVisible();
  await expect(page.getByTestId('stage-title')).toHaveText('first words from the landing');
  await expect(page.getByTestId('stage-run-status')).toHaveText('已完成');
  await expect(page.getByTestId('session-item')).toHaveCount(1);
  await shot(page, 'stage-header-dark-zh');
  expect(errors).toEqual([]);
});

test('the landing\'s "All {n} →" leads to the session list with its search focused', async ({ page }) => {
  await page.goto('./?e2eSeedSessions=2');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await page.getByRole('button', { name: '开关侧栏' }).click();
  await expect(page.getByTestId('session-list')).toHaveCount(0);
  const all = page.getByRole('button', { name: /^全部 \d+ →$/ });
  await all.click();
  await expect(page.getByTestId('session-search')).toBeFocused();
});

test('the settings page lists the session engines and which one new sessions use', async ({ page }) => {
  await boot(page);
  await page.keyboard.press('Control+,');
  await page.getByRole('button', { name: '外部智能体' }).click();
  const engines = page.getByTestId('engine-settings');
  await expect(engines).toContainText('会话引擎');
  await expect(engines.getByRole('radio', { name: 'tavro 会话' })).toBeChecked();
  await expect(engines).toContainText('内置');
  await engines.getByRole('button', { name: '重新检测' }).click();
  await expect(engines.getByRole('button', { name: '重新检测' })).toBeEnabled();
  await shot(page, 'settings-engines-dark-zh');
});
