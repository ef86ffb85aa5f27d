import { expect, newSession, test, watchErrors } from './fixtures';

// Two conversations stream at once in these journeys; on a loaded machine that takes a while.
test.describe.configure({ timeout: 90_000 });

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

test('open a side chat from a message, steer it while it streams, insert its answer and archive it with its tab', async ({ page }) => {
  const errors = watchErrors(page);
  await page.setViewportSize({ width: 1400, height: 860 });
  const composer = await newSession(page, './?e2eHostDiagnostics=1');
  await composer.fill('the source question');
  await composer.press('Enter');
  const answer = page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('message-assistant').last();
  await expect(answer).toHaveAttribute('data-status', 'done');

  await answer.click({ button: 'right' });
  await page.getByTestId('context-menu').getByRole('menuitem', { name: '打开侧聊' }).click();
  const panel = page.getByTestId('right-panel');
  await expect(panel).toHaveAttribute('data-active-tab', 'sideChat');
  const sideChat = panel.getByTestId('side-chat');
  await expect(sideChat).toBeVisible();
  // The message it was opened from waits as a reference chip in the side chat's composer.
  await expect(sideChat.getByTestId('context-ref-chip')).toHaveCount(1);
  const input = sideChat.getByTestId('composer-input');
  await input.fill('a fairly long reply about that answer');
  await input.press('Enter');
  await expect(sideChat.getByTestId('context-ref-chip')).toHaveCount(0);
  const refs = await page.evaluate(() => (window as unknown as { __TAVRO_E2E_HOST_STATS__: { lastPromptContextRefs: unknown } }).__TAVRO_E2E_HOST_STATS__.lastPromptContextRefs);
  expect(refs).toEqual([expect.objectContaining({ kind: 'main-message', label: 'Assistant response' })]);

  // Typing while the side chat streams steers its run instead of queueing behind it.
  await expect(sideChat.getByTestId('composer-stop')).toBeVisible();
  await input.fill('shorter please');
  await input.press('Enter');
  await expect(sideChat.getByTestId('queue-item')).toHaveCount(0);
  await expect(sideChat.getByTestId('message-user').filter({ hasText: 'shorter please' })).toHaveCount(1);
  await expect(sideChat.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  // The main conversation is untouched by the side chat.
  await expect(page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('message-user')).toHaveCount(1);

  await sideChat.getByTestId('side-chat-insert').click();
  const mainComposer = page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('composer-input');
  await expect(mainComposer).toHaveValue(/^tavro desktop mock reply.\nYou said: a fairly long reply about that answer/);

  // Closing the tab archives the side chat: opened again, the tab does not find it and starts a new one.
  const firstId = await sideChat.getAttribute('data-session-id');
  await panel.getByRole('button', { name: '关闭标签' }).first().click();
  await expect(panel.getByTestId('side-chat')).toHaveCount(0);
  await panel.getByRole('button', { name: '新建标签' }).click();
  await page.getByRole('menuitem', { name: '侧聊' }).click();
  const reopened = panel.getByTestId('side-chat');
  await expect(reopened).toBeVisible();
  await expect(reopened).not.toHaveAttribute('data-session-id', firstId!);
  await expect(reopened.getByTestId('message-user')).toHaveCount(0);
  expect(errors).toEqual([]);
});

test('a pane whose session is deleted from the list goes back to offering a Chat', async ({ page }) => {
  const errors = watchErrors(page);
  await page.setViewportSize({ width: 1400, height: 860 });
  const primary = await newSession(page);
  await primary.fill('the main conversation');
  await primary.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  await page.keyboard.press('Control+d');
  const second = page.locator('[data-pane-id]').nth(1);
  await second.getByTestId('pane-open-here').click();
  await second.getByTestId('composer-input').fill('a pane conversation to delete');
  await second.getByTestId('composer-input').press('Enter');
  await expect(second.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');

  const row = page.getByTestId('session-item').filter({ hasText: 'a pane conversation to delete' });
  await row.hover();
  await row.getByRole('button', { name: '永久删除' }).click();
  await row.getByRole('button', { name: '再按一次永久删除' }).click();
  // The pane stays, empty, with no error; the main conversation is untouched.
  await expect(second.getByTestId('pane-open-here')).toBeVisible();
  await expect(second.getByTestId('pane-error')).toHaveCount(0);
  await expect(page.locator('[data-pane-id]')).toHaveCount(2);
  await expect(page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('message-user')).toContainText('the main conversation');
  expect(errors).toEqual([]);
});
