import type { Page } from '@playwright/test';
import { expect, newSession as openNewSession, test, watchErrors } from './fixtures';

const newSession = (page: Page) => openNewSession(page, './?e2eHostDiagnostics=1');

/** The model and options of the last run the mock host started. */
async function lastRunOptions(page: Page): Promise<Record<string, unknown> | null> {
  const stats = (await page.evaluate(() => (window as unknown as Record<string, unknown>).__TAVRO_E2E_HOST_STATS__)) as Record<string, unknown>;
  return stats.lastRunOptions as Record<string, unknown> | null;
}

async function sendAndFinish(page: Page, text: string) {
  const composer = page.getByTestId('composer-input');
  await composer.fill(text);
  await composer.press('Enter');
  const reply = page.getByTestId('message-assistant').last();
  await expect(reply).toContainText(`You said: ${text}`);
  await expect(reply).toHaveAttribute('data-status', 'done');
}

test('a model and effort picked in the toolbar go with the next prompt and stay with their session', async ({ page }) => {
  const errors = watchErrors(page);
  await newSession(page);
  const picker = page.getByTestId('composer-model');
  await expect(picker).toHaveAttribute('data-model-key', 'mock::mock-large');

  await picker.click();
  const dropdown = page.getByTestId('model-picker');
  await expect(dropdown.getByTestId('model-group')).toHaveCount(2);
  await dropdown.getByTestId('model-search').fill('vision');
  await expect(dropdown.getByTestId('model-option')).toHaveCount(1);
  await dropdown.getByTestId('model-option').click();
  await dropdown.locator('[data-testid="effort-option"][data-level="high"]').click();
  await page.keyboard.press('Escape');
  await expect(dropdown).toBeHidden();
  await expect(picker).toHaveAttribute('data-model-key', 'mock-lab::lab-vision-1');
  await expect(picker).toContainText('Lab Vision 1 · high');

  await sendAndFinish(page, 'which model answers');
  expect(await lastRunOptions(page)).toEqual({
    model: { providerId: 'mock-lab', modelId: 'lab-vision-1', protocol: 'openai-compatible' },
    thinkingLevel: 'high',
    permissionPreset: 'yolo',
  });

  // A model without an effort control sends no level, whatever was picked before.
  await picker.click();
  await dropdown.getByTestId('model-search').fill('small');
  await dropdown.getByTestId('model-option').click();
  await expect(dropdown).toBeHidden();
  await sendAndFinish(page, 'small model now');
  expect(await lastRunOptions(page)).toMatchObject({ model: { providerId: 'mock', modelId: 'mock-small' }, thinkingLevel: null });

  // The stats line and the context ring follow the finished turns.
  await expect(page.getByTestId('composer-stats')).toContainText('2');
  await expect(page.getByTestId('context-ring')).not.toHaveAttribute('data-ratio', '');

  // Each session keeps its own pick: a new one starts on the default, the first comes back with its model.
  const first = page.locator('[data-testid="session-item"].is-active');
  const firstId = await first.getAttribute('data-session-id');
  await page.getByTestId('new-session').click();
  await expect(page.getByTestId('message-user')).toHaveCount(0);
  await expect(picker).toHaveAttribute('data-model-key', 'mock::mock-large');
  await page.locator(`[data-testid="session-item"][data-session-id="${firstId}"]`).click();
  await expect(picker).toHaveAttribute('data-model-key', 'mock::mock-small');
  expect(errors).toEqual([]);
});

test('the run mode applies to the next send and can become the default', async ({ page }) => {
  const errors = watchErrors(page);
  await newSession(page);
  const runMode = page.getByTestId('composer-run-mode');
  await expect(runMode).toHaveAttribute('data-preset', 'yolo');

  await runMode.click();
  const picker = page.getByTestId('run-mode-picker');
  await expect(picker).toContainText('运行模式');
  await expect(picker.getByTestId('run-mode-set-default')).toBeDisabled();
  await picker.locator('[data-testid="run-mode-option"][data-preset="auto"]').click();
  await expect(runMode).toHaveAttribute('data-preset', 'auto');
  await sendAndFinish(page, 'run in auto mode');
  expect(await lastRunOptions(page)).toMatchObject({ permissionPreset: 'auto' });

  // Saving it as the default moves the badge; the button has nothing left to save.
  await runMode.click();
  await picker.getByTestId('run-mode-set-default').click();
  await expect(picker.getByTestId('run-mode-set-default')).toBeDisabled();
  await expect(picker.locator('[data-testid="run-mode-option"][data-preset="auto"]')).toContainText('默认');
  await expect(picker.locator('[data-testid="run-mode-option"][data-preset="yolo"]')).not.toContainText('默认');
  expect(errors).toEqual([]);
});

test('switching branch asks first, and stashes uncommitted changes before the checkout', async ({ page }) => {
  const errors = watchErrors(page);
  await newSession(page);
  await expect(page.getByTestId('project-chip')).toHaveText('workspace');
  const branch = page.getByTestId('branch-switcher');
  await expect(branch).toHaveAttribute('data-branch', 'main');

  await branch.click();
  const picker = page.getByTestId('branch-picker');
  await expect(picker).toContainText('切换分支');
  await picker.locator('[data-testid="branch-option"][data-branch="feature/composer-toolbar"]').click();
  await expect(picker.getByTestId('branch-confirm')).toContainText('切换到“feature/composer-toolbar”？');
  // The mock repository starts with two modified files.
  await expect(picker.getByTestId('branch-dirty-warning')).toContainText('2');

  // Cancel goes back to the list and switches nothing.
  await picker.getByTestId('branch-confirm-cancel').click();
  await expect(picker.getByTestId('branch-confirm')).toHaveCount(0);
  await expect(branch).toHaveAttribute('data-branch', 'main');

  await picker.locator('[data-testid="branch-option"][data-branch="feature/composer-toolbar"]').click();
  await picker.getByTestId('branch-confirm-ok').click();
  await expect(branch).toHaveAttribute('data-branch', 'feature/composer-toolbar');
  await expect(picker).toBeHidden();

  // With the changes stashed, going back is a plain confirmation.
  await branch.click();
  await picker.locator('[data-testid="branch-option"][data-branch="main"]').click();
  await expect(picker.getByTestId('branch-confirm')).toContainText('切换到“main”？');
  await expect(picker.getByTestId('branch-dirty-warning')).toHaveCount(0);
  await picker.getByTestId('branch-confirm-ok').click();
  await expect(branch).toHaveAttribute('data-branch', 'main');
  expect(errors).toEqual([]);
});

test('the plus menu and the knowledge command open their surfaces', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);

  await page.getByTestId('composer-plus').click();
  const menu = page.getByTestId('composer-plus-menu');
  await expect(menu.getByTestId('plus-skill')).toHaveCount(2);
  await expect(menu.locator('[data-testid="plus-mcp"][data-server-id="mock-filesystem"]')).toHaveAttribute('aria-checked', 'true');
  // A server switched off for the session stays in the open menu, unticked.
  await menu.locator('[data-testid="plus-mcp"][data-server-id="mock-filesystem"]').click();
  await expect(menu.locator('[data-testid="plus-mcp"][data-server-id="mock-filesystem"]')).toHaveAttribute('aria-checked', 'false');
  await menu.getByTestId('plus-manage-skills').click();
  await expect(page.getByTestId('settings-overlay')).toBeVisible();
  await expect(page.getByTestId('settings-page')).toHaveAttribute('data-page', 'extensions');
  await page.getByTestId('settings-back').click();
  await expect(page.getByTestId('settings-overlay')).toHaveCount(0);

  // A skill picked from the menu starts the composer with its slash name.
  await composer.fill('look at this');
  await page.getByTestId('composer-plus').click();
  await menu.locator('[data-testid="plus-skill"][data-skill-id="skill-review"]').click();
  await expect(composer).toHaveValue('/skill-review look at this');

  await composer.fill('/knowledge');
  await composer.press('Escape');
  await composer.press('Enter');
  await expect(page.locator('[data-testid="tab-pending"][data-tab-kind="notes"]')).toBeVisible();
  expect(errors).toEqual([]);
});
