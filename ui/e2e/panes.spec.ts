import { expect, newSession, test, watchErrors } from './fixtures';

test('split into two panes and run a long reply in both at once', async ({ page }) => {
  const errors = watchErrors(page);
  await page.setViewportSize({ width: 1400, height: 860 });
  const primary = await newSession(page);
  await primary.fill('hello from the first pane');
  await primary.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');

  // Split with the keyboard: the new empty pane is active and offers to open a Chat.
  await page.keyboard.press('Control+d');
  await expect(page.locator('[data-pane-id]')).toHaveCount(2);
  const second = page.locator('[data-pane-id]').nth(1);
  await expect(second).toHaveAttribute('data-active', 'true');
  await second.getByTestId('pane-open-here').click();
  const paneComposer = second.getByTestId('composer-input');
  await expect(paneComposer).toBeEnabled();
  await expect(second.getByTestId('pane-header')).toContainText('当前');

  const first = page.locator('[data-pane-id="conversation-pane-primary"]');
  // Both panes stream at once.
  await paneComposer.fill('a fairly long reply in the second pane');
  await paneComposer.press('Enter');
  await first.getByTestId('composer-input').fill('a fairly long reply in the first pane');
  await first.getByTestId('composer-input').press('Enter');
  await expect(second.getByTestId('composer-stop')).toBeVisible();
  await expect(first.getByTestId('composer-stop')).toBeVisible();
  await expect(second.getByTestId('message-assistant').last()).toContainText('You said: a fairly long reply in the second pane', { timeout: 20_000 });
  await expect(first.getByTestId('message-assistant').last()).toContainText('You said: a fairly long reply in the first pane', { timeout: 20_000 });
  await expect(second.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  await expect(first.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  // Each pane keeps its own transcript.
  await expect(second.getByTestId('message-user')).toHaveCount(1);
  await expect(first.getByTestId('message-user')).toHaveCount(2);

  // Keyboard: typing made the primary pane active; Ctrl+] and Ctrl+[ cycle, and the active pane's
  // composer takes the focus. Ctrl+Shift+Enter maximises the active pane, Escape restores it.
  await expect(first).toHaveAttribute('data-active', 'true');
  await page.keyboard.press('Control+]');
  await expect(second).toHaveAttribute('data-active', 'true');
  await expect(paneComposer).toBeFocused();
  await page.keyboard.press('Control+[');
  await expect(first).toHaveAttribute('data-active', 'true');
  await page.keyboard.press('Control+Shift+Enter');
  await expect(page.locator('[data-pane-id]')).toHaveCount(1);
  await page.keyboard.press('Escape');
  await expect(page.locator('[data-pane-id]')).toHaveCount(2);
  // Closing the second pane from its header leaves the primary one.
  await second.getByRole('button', { name: '关闭窗格' }).click();
  await expect(page.locator('[data-pane-id]')).toHaveCount(1);
  expect(errors).toEqual([]);
});
