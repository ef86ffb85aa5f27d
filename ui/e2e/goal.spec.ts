import type { Page } from '@playwright/test';
import { expect, newSession, test, watchErrors } from './fixtures';

async function chooseGoalMode(page: Page) {
  await page.getByTestId('composer-mode').click();
  await page.locator('[data-testid="mode-option"][data-mode="goal"]').click();
  await expect(page.getByTestId('composer-goal-chip')).toBeVisible();
}

test('a goal runs, waits and completes with its dock, timeline and delivery card; leaving goal mode hides them', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await chooseGoalMode(page);
  await composer.fill('make empty input parse __TAVRO_GOAL__');
  await composer.press('Enter');
  const dock = page.getByTestId('goal-dock');
  await expect(dock).toHaveAttribute('data-phase', 'waiting');
  await expect(dock).toContainText('等待外部条件');
  await expect(dock).toContainText('第 1 轮');
  await expect(page.getByTestId('goal-wait').first()).toContainText('Waiting for the test suite');
  // The wait ends, the goal is reached: the dock says so and drops Abort.
  await expect(dock).toHaveAttribute('data-phase', 'completed');
  await expect(dock).toContainText('目标已达成');
  await expect(dock.getByRole('button', { name: '终止' })).toHaveCount(0);
  const delivery = page.getByTestId('goal-delivery-card');
  await expect(delivery).toContainText('Empty input now parses to an empty document');
  await expect(delivery).toContainText('42 passed, 0 failed');
  await expect(delivery).toContainText('src/parser.ts');
  const waited = page.getByTestId('goal-wait');
  await expect(waited.locator('.goal-wait-label')).toHaveText('已等待');
  await expect(waited.locator('.goal-wait-detail')).toHaveText('The test suite finished');
  await expect(waited.locator('.goal-wait-duration')).toHaveText('2 秒');

  await dock.getByTestId('goal-round').click();
  const timeline = page.getByTestId('goal-timeline');
  await expect(timeline.locator('li')).toHaveCount(3);
  await expect(timeline.locator('li').nth(0)).toContainText('make empty input parse');
  await expect(timeline.locator('li').nth(1)).toContainText('已等待');
  await expect(timeline.locator('li').nth(2)).toContainText('已达成');
  await timeline.locator('li').nth(2).getByRole('button').click();
  await expect(timeline).toHaveCount(0);

  await dock.getByTestId('goal-exit').click();
  await expect(dock).toHaveCount(0);
  await expect(page.getByTestId('composer-goal-chip')).toHaveCount(0);
  await expect(page.getByTestId('composer-mode')).toHaveAttribute('data-mode', 'agent');
  expect(errors).toEqual([]);
});

test('a goal that waits can be aborted from the dock, and the chip returns to agent mode', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await chooseGoalMode(page);
  await composer.fill('deploy and verify __TAVRO_GOAL_HOLD__');
  await composer.press('Enter');
  const dock = page.getByTestId('goal-dock');
  await expect(dock).toHaveAttribute('data-phase', 'waiting');
  await dock.getByRole('button', { name: '终止' }).click();
  // The stopped wait leaves no readable signal: the dock falls back to the plain goal-mode label.
  await expect(dock).toHaveAttribute('data-phase', 'unknown');
  await expect(dock).toContainText('目标模式');
  await expect(dock.getByRole('button', { name: '终止' })).toBeDisabled();
  await page.getByTestId('composer-goal-chip').click();
  await expect(dock).toHaveCount(0);
  expect(errors).toEqual([]);
});

test('a blocked goal says why and what it needs; Leave Goal returns to agent mode', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await chooseGoalMode(page);
  await composer.fill('release to staging __TAVRO_GOAL_BLOCKED__');
  await composer.press('Enter');
  const dock = page.getByTestId('goal-dock');
  await expect(dock).toHaveAttribute('data-phase', 'blocked');
  await expect(dock).toContainText('The staging credentials are missing');
  const card = page.getByTestId('goal-blocked-card');
  await expect(card).toContainText('Add STAGING_TOKEN to the environment');
  await card.getByRole('button', { name: '回复并继续' }).click();
  await expect(composer).toBeFocused();
  await card.getByRole('button', { name: '退出 Goal' }).click();
  await expect(dock).toHaveCount(0);
  expect(errors).toEqual([]);
});

test('a delivered goal whose run changed files offers Review changes, which opens the review on that turn', async ({ page }) => {
  const errors = watchErrors(page);
  await page.goto('./');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await page.keyboard.press('Control+o');
  await page.getByTestId('folder-path-input').fill('/home/me/work/app');
  await page.keyboard.press('Enter');
  await page.getByTestId('trust-dialog').getByRole('button', { name: '信任项目' }).click();
  await page.getByTestId('new-session').click();
  await expect(page.getByTestId('composer-input')).toBeEnabled();
  await chooseGoalMode(page);
  await page.getByTestId('composer-input').fill('format the start message __TAVRO_GOAL__ __TAVRO_EDIT_FILES__');
  await page.keyboard.press('Enter');
  const delivery = page.getByTestId('goal-delivery-card');
  await expect(delivery.getByRole('button', { name: '查看变更' })).toBeVisible();
  await delivery.getByRole('button', { name: '查看变更' }).click();
  const review = page.getByTestId('review-panel');
  await expect(review.getByRole('tab', { name: /本轮/ })).toHaveAttribute('aria-selected', 'true');
  await expect(review.locator('.turn-change-file')).toHaveCount(2);
  expect(errors).toEqual([]);
});

test('a delivered goal without changes has no Review changes button', async ({ page }) => {
  const composer = await newSession(page);
  await chooseGoalMode(page);
  await composer.fill('make empty input parse __TAVRO_GOAL__');
  await composer.press('Enter');
  const delivery = page.getByTestId('goal-delivery-card');
  await expect(delivery).toContainText('42 passed, 0 failed');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  await expect(delivery.getByRole('button', { name: '查看变更' })).toHaveCount(0);
});
