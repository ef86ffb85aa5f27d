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
  // A form saved untouched sends nothing, even over areas the host leaves out and the page fills
  // with its defaults (the walkthrough's template among them).
  const walkthrough = page.getByTestId('settings-form-session-3');
  await expect(walkthrough.getByTestId('field-walkthrough.custom.prompt')).toHaveValue(/walkthrough/);
  await walkthrough.getByTestId('settings-save').click();
  await expect(walkthrough.getByTestId('settings-feedback-ok')).toHaveText('没有需要保存的更改');

  await runs.fill('12');
  await page.getByTestId('settings-form-session-1').getByTestId('settings-save').click();
  await expect(page.getByTestId('settings-form-session-1').getByRole('alert')).toHaveText('请输入 1 到 8 之间的整数');
  await expect(page.getByTestId('settings-form-session-1').getByTestId('settings-feedback-ok')).toHaveCount(0);

  await runs.fill('3');
  await page.getByTestId('settings-form-session-1').getByTestId('settings-save').click();
  await expect(page.getByTestId('settings-form-session-1').getByTestId('settings-feedback-ok')).toHaveText('已保存在本地');
  // Saving again without a change sends nothing.
  await page.getByTestId('settings-form-session-1').getByTestId('settings-save').click();
  await expect(page.getByTestId('settings-form-session-1').getByTestId('settings-feedback-ok')).toHaveText('没有需要保存的更改');

  await page.getByTestId('settings-back').click();
  await page.keyboard.press('Control+,');
  await page.getByTestId('settings-overlay').getByRole('button', { name: '会话', exact: true }).click();
  await expect(page.getByTestId('field-execution.maxConcurrentRuns')).toHaveValue('3');
  await expect(page.getByTestId('field-session.idleTtlSeconds')).toHaveValue('600');
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/settings-session-dark-zh.png` });
});

test('a provider is checked, saved with its key kept on the host, made default and removed', async ({ page }) => {
  const errors = watchErrors(page);
  await boot(page);
  await page.keyboard.press('Control+,');
  await page.getByTestId('settings-overlay').getByRole('button', { name: '模型', exact: true }).click();
  const providers = page.getByTestId('settings-providers');
  await expect(providers.getByText('暂无提供商，点击下方添加。')).toBeVisible();

  await page.getByTestId('providers-add').click();
  await page.getByTestId('provider-vendor').selectOption('custom');
  await page.getByTestId('provider-id').fill('Local LLM');
  await page.getByTestId('provider-base-url').fill('ftp://models.example');
  await page.getByTestId('provider-save').click();
  await expect(page.getByTestId('provider-form').getByRole('alert')).toHaveText([
    'id 只能包含小写字母、数字、"-" 和 "_"，且以字母或数字开头',
    'Base URL 须以 http:// 或 https:// 开头',
  ]);

  await page.getByTestId('provider-id').fill('local-llm');
  await page.getByTestId('provider-name').fill('Local LLM');
  await page.getByTestId('provider-base-url').fill('http://127.0.0.1:8000/v1');
  await page.getByTestId('provider-api-key').fill('sk-secret-9876');
  await page.getByTestId('provider-save').click();
  const row = page.getByTestId('provider-local-llm');
  // The key is only ever shown masked, never in the clear.
  await expect(row).toContainText('••••9876 已保存——留空则保留');
  await expect(page.getByTestId('settings-overlay')).not.toContainText('sk-secret-9876');

  await row.getByRole('button', { name: '发现模型' }).click();
  await expect(row).toContainText('发现 2 个模型。');
  await row.getByRole('button', { name: '设为默认' }).click();
  await expect(page.getByTestId('providers-note')).toHaveText('默认模型：Local LLM / mock-large');
  await expect(row).toContainText('默认');

  // A fresh panel reads the provider back from the host.
  await page.getByTestId('settings-back').click();
  await page.keyboard.press('Control+,');
  await page.getByTestId('settings-overlay').getByRole('button', { name: '模型', exact: true }).click();
  await expect(page.getByTestId('provider-local-llm')).toContainText('兼容 OpenAI · http://127.0.0.1:8000/v1');
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/settings-models-zh.png` });
  await page.getByTestId('provider-local-llm').getByRole('button', { name: '移除' }).click();
  await expect(page.getByTestId('provider-local-llm')).toHaveCount(0);
  await expect(page.getByTestId('settings-providers').getByText('暂无提供商，点击下方添加。')).toBeVisible();
  expect(errors).toEqual([]);
});

test('turning approval alerts off asks first, and the choice is kept', async ({ page }) => {
  await boot(page);
  await page.keyboard.press('Control+,');
  await page.getByTestId('settings-overlay').getByRole('button', { name: '通知', exact: true }).click();
  await expect(page.getByTestId('notifications-authorization')).toHaveText('当前运行环境不支持系统通知');
  const approval = page.getByTestId('attention-onNeedsInput');
  // The switch stays on until the question is answered.
  await approval.click();
  await expect(page.getByTestId('attention-confirm')).toContainText('关闭批准提醒？');
  await page.getByTestId('attention-confirm').getByRole('button', { name: '取消' }).click();
  await expect(approval).toBeChecked();
  await approval.click();
  await page.getByTestId('attention-confirm').getByRole('button', { name: '关闭' }).click();
  await expect(approval).not.toBeChecked();
  expect(await page.evaluate(() => JSON.parse(localStorage.getItem('tavro.desktop.attention.v1') ?? '{}').onNeedsInput)).toBe(false);
  // Other alerts switch without asking.
  await page.getByTestId('attention-sound').uncheck();
  await expect(page.getByTestId('attention-confirm')).toHaveCount(0);
});

test('every settings page shows content, in English and the dark mode too', async ({ page }) => {
  const errors = watchErrors(page);
  await boot(page);
  await page.keyboard.press('Control+,');
  const panel = page.getByTestId('settings-overlay');
  await page.getByTestId('settings-locale').selectOption('en');
  await panel.getByRole('tab', { name: 'Appearance' }).click();
  await page.getByTestId('settings-appearance-mode').selectOption('dark');
  await expect(page.getByTestId('settings-theme-library').locator('[data-theme-id]')).toHaveCount(3);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/settings-appearance-dark-en.png`, fullPage: true });
  const ids = await panel.locator('[data-settings-page]').evaluateAll((items) => items.map((item) => (item as HTMLElement).dataset.settingsPage!));
  expect(ids).toHaveLength(17);
  for (const id of ids) {
    await panel.locator(`[data-settings-page="${id}"]`).click();
    await expect(page.getByTestId('settings-page')).toHaveAttribute('data-page', id);
    // A page is more than its title: something stands below its header.
    await expect(page.getByTestId('settings-page').locator(':scope > :not(header)').first()).toBeVisible();
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/settings-${id}-dark-en.png` });
  }
  expect(errors).toEqual([]);
});

test('an action allowed for a project is listed on the security page, and revoking it asks again next time', async ({ page }) => {
  const errors = watchErrors(page);
  await boot(page);
  await page.keyboard.press('Control+o');
  await page.getByTestId('folder-path-input').fill('/home/me/work/app');
  await page.keyboard.press('Enter');
  await page.getByTestId('trust-dialog').getByRole('button', { name: '信任项目' }).click();
  const composer = page.getByTestId('composer-input');
  await composer.fill('echo this __TAVRO_PERMISSION__');
  await composer.press('Enter');
  const bar = page.getByTestId('permission-bar');
  await bar.locator('[data-decision="allow-project"]').click();
  await expect(page.getByTestId('message-assistant').last()).toContainText('You said: echo this', { timeout: 20_000 });

  await page.keyboard.press('Control+,');
  const panel = page.getByTestId('settings-overlay');
  await panel.locator('[data-settings-page="permissions"]').click();
  const card = page.getByTestId('project-permissions');
  const project = card.locator('[data-project-path="/home/me/work/app"]');
  await expect(project.getByRole('heading', { name: 'app' })).toBeVisible();
  await expect(project.locator('li')).toHaveCount(1);
  await expect(project.locator('li')).toContainText('Run mock_echo');
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/settings-project-permissions.png` });
  await project.getByRole('button', { name: '撤销 app 中的「Run mock_echo」' }).click();
  await expect(card.getByRole('status')).toHaveText('已撤销「Run mock_echo」，下次会再询问。');
  await expect(project).toContainText('没有记住的权限。');

  // The host forgot it too: the next run in the project asks again.
  await page.keyboard.press('Escape');
  await expect(panel).toHaveCount(0);
  await composer.fill('again __TAVRO_PERMISSION__');
  await composer.press('Enter');
  await expect(bar).toBeVisible();
  expect(errors).toEqual([]);
});

test('the artifact page saves each switch at once, and refuses a size that is not a number', async ({ page }) => {
  const errors = watchErrors(page);
  await boot(page);
  await page.keyboard.press('Control+,');
  await page.getByTestId('settings-overlay').locator('[data-settings-page="artifact"]').click();
  const card = page.getByTestId('artifact-settings');
  const projectInline = card.getByRole('checkbox', { name: '项目会话：对话内预览' });
  const before = await projectInline.isChecked();
  await projectInline.click();
  await expect(card.getByTestId('settings-feedback-ok')).toHaveText('已保存在本地');
  await expect(projectInline).toBeChecked({ checked: !before });

  const size = card.getByTestId('artifact-max-bytes');
  const kept = await size.inputValue();
  await size.fill('12kb');
  await size.press('Enter');
  await expect(card.getByRole('alert')).toHaveText('请输入大于 0 的整数字节数');
  await expect(size).toHaveValue('12kb');
  // Nothing reached the host: on reopening, the size is the one it had.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+,');
  await page.getByTestId('settings-overlay').locator('[data-settings-page="artifact"]').click();
  await expect(page.getByTestId('artifact-max-bytes')).toHaveValue(kept);
  await expect(page.getByTestId('artifact-settings').getByRole('checkbox', { name: '项目会话：对话内预览' })).toBeChecked({ checked: !before });
  expect(errors).toEqual([]);
});

test('a button beside a labelled field stands on the field\'s line, and list buttons centre on their row', async ({ page }) => {
  await boot(page);
  await page.keyboard.press('Control+,');
  const panel = page.getByTestId('settings-overlay');
  const cases = [
    // page, tab, the row, the control the button lines up with, how
    ['general', '外观与主题', '.tavro-theme-install', 'input', 'bottom'],
    ['cold-storage', null, '.tavro-housekeeping-row', 'input', 'bottom'],
    ['general', '桌宠', '.tavro-pet-list li', '.tavro-pet-thumb', 'middle'],
  ] as const;
  for (const [id, tab, row, control, how] of cases) {
    await panel.locator(`[data-settings-page="${id}"]`).click();
    if (tab) await panel.getByRole('tab', { name: tab }).click();
    const first = page.locator(row).first();
    await expect(first.locator('button').first()).toBeVisible();
    const [field, button] = await Promise.all([first.locator(control).first().boundingBox(), first.locator('button').first().boundingBox()]);
    const edge = (box: NonNullable<typeof field>) => (how === 'bottom' ? box.y + box.height : box.y + box.height / 2);
    expect(Math.abs(edge(button!) - edge(field!)), `${row} on ${id}`).toBeLessThanOrEqual(1);
  }
});
