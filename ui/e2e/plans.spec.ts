import { expect, newSession, test, watchErrors } from './fixtures';

test('a presented plan waits at the gate; running it inline shows the tray step by step until the run ends', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('plan the change __TAVRO_PLAN__');
  await composer.press('Enter');
  const gate = page.getByTestId('plan-execution-gate');
  await expect(gate).toHaveAttribute('data-action-state', 'choose');
  await expect(gate).toContainText('Small change · 3 步');
  // The presenting tool is the gate, not a tool card.
  await expect(page.locator('[data-tool-name="tavro_plan_present"]')).toHaveCount(0);
  // The short plan recommends running inline: it is offered first.
  const choices = gate.locator('.plan-gate-choice');
  await expect(choices.first()).toHaveAttribute('data-mode', 'inline');
  await expect(choices.first()).toContainText('推荐');

  // The card opens the plan document.
  await gate.locator('.plan-gate-heading').click();
  await expect(page.getByTestId('plan-document')).toContainText('Implementation Plan: Small change');
  await page.getByTestId('plan-document').getByRole('button', { name: '关闭' }).click();
  await expect(page.getByTestId('plan-document')).toHaveCount(0);

  await choices.first().click();
  await expect(page.getByTestId('message-user').last()).toContainText('按照该计划在当前会话直接执行');
  const tray = page.getByTestId('plan-todo-tray');
  await expect(tray).toContainText('当前：Read the current code');
  await expect(tray).toHaveAttribute('data-state', 'running');
  await tray.locator('.plan-tray-toggle').click();
  await expect(tray.locator('.plan-tray-step')).toHaveCount(3);
  await expect(tray.locator('.plan-tray-step[data-status="done"]').first()).toBeVisible();
  await expect(tray.locator('.plan-tray-running')).toHaveText('执行中');
  // The run goes on to the end: the tray leaves and the gate reads executed.
  await expect(tray).toHaveCount(0, { timeout: 15_000 });
  await expect(gate.first()).toHaveAttribute('data-action-state', 'executed');
  await expect(gate.first().locator('.plan-gate-choice').first()).toBeDisabled();
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  expect(errors).toEqual([]);
});

test('aborting from the tray stops the run; a newer plan makes the older gate expire', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('a long plan please __TAVRO_PLAN_LONG__');
  await composer.press('Enter');
  const gate = page.getByTestId('plan-execution-gate');
  await expect(gate).toContainText('Parser rewrite · 6 步 · 3 步可隔离');
  await expect(gate.locator('.plan-gate-choice').first()).toHaveAttribute('data-mode', 'subagent-driven');

  await gate.locator('.plan-gate-choice[data-mode="subagent-driven"]').click();
  const tray = page.getByTestId('plan-todo-tray');
  await expect(tray).toBeVisible();
  await tray.getByRole('button', { name: '中止' }).click();
  await expect(tray).toHaveCount(0);
  await expect(page.getByTestId('composer-stop')).toHaveCount(0);

  // A second plan in the session: the first gate is now out of date and offers nothing.
  await composer.fill('plan again __TAVRO_PLAN__');
  await composer.press('Enter');
  await expect(gate).toHaveCount(2);
  await expect(gate.first()).toHaveAttribute('data-action-state', 'stale');
  await expect(gate.first()).toContainText('已过期');
  await expect(gate.last()).toHaveAttribute('data-action-state', 'choose');
  expect(errors).toEqual([]);
});
