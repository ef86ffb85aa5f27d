import type { Page } from '@playwright/test';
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
  // The hint fits the side chat's input on one line, in either language.
  for (const locale of ['en', 'zh-CN']) {
    await page.getByTestId('locale-select').selectOption(locale);
    const room = await input.evaluate((el: HTMLTextAreaElement) => {
      const style = getComputedStyle(el);
      const context = document.createElement('canvas').getContext('2d')!;
      context.font = style.font;
      return { hint: el.placeholder, text: context.measureText(el.placeholder).width, line: el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) };
    });
    expect(room.text, room.hint).toBeLessThanOrEqual(room.line);
  }
  await input.fill('a fairly long reply about that answer');
  await input.press('Enter');
  await expect(sideChat.getByTestId('context-ref-chip')).toHaveCount(0);
  const refs = await page.evaluate(() => (window as unknown as { __TAVRO_E2E_HOST_STATS__: { lastPromptContextRefs: unknown } }).__TAVRO_E2E_HOST_STATS__.lastPromptContextRefs);
  expect(refs).toEqual([expect.objectContaining({ kind: 'main-message', label: 'Assistant response' })]);
  // A side chat renders no inline artifacts: its prompt names the theme but no width.
  expect(await lastArtifactHost(page)).toMatchObject({ sessionId: await sideChat.getAttribute('data-session-id'), inlineArtifactWidthPx: null, artifactHostTheme: 'dark' });

  // Typing while the side chat streams steers its run instead of queueing behind it.
  await expect(sideChat.getByTestId('composer-stop')).toBeVisible();
  await expect(sideChat.getByTestId('composer-send')).toHaveText('调整当前任务');
  await expect(sideChat.getByTestId('composer-steer')).toHaveCount(0);
  await input.fill('shorter please');
  await input.press('Enter');
  await expect(sideChat.getByTestId('queue-item')).toHaveCount(0);
  await expect(sideChat.getByTestId('message-user').filter({ hasText: 'shorter please' })).toHaveCount(1);
  await expect(sideChat.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  // The main conversation is untouched by the side chat.
  await expect(page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('message-user')).toHaveCount(1);

  // The side chat finished on screen: no notice offers to jump to it (or covers the panel).
  expect(await page.getByRole('button', { name: '跳转' }).count()).toBe(0);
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

interface ArtifactHost {
  sessionId: string;
  inlineArtifactWidthPx: number | null;
  artifactHostTheme: string | null;
}

async function lastArtifactHost(page: Page): Promise<ArtifactHost | null> {
  return page.evaluate(() => (window as unknown as { __TAVRO_E2E_HOST_STATS__: { lastArtifactHost: ArtifactHost | null } }).__TAVRO_E2E_HOST_STATS__.lastArtifactHost);
}

/** The transcript column widths on screen now, narrowest first. */
async function columnWidths(page: Page): Promise<number[]> {
  const widths = await page.locator('.transcript-turn-window').evaluateAll((columns) => columns.map((c) => Math.floor(c.getBoundingClientRect().width)));
  return widths.sort((a, b) => a - b);
}

test('prompts carry the narrowest transcript column and the theme, following window and pane resizes', async ({ page }) => {
  const errors = watchErrors(page);
  await page.setViewportSize({ width: 1400, height: 860 });
  const primary = await newSession(page, './?e2eHostDiagnostics=1');
  const answers = page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('message-assistant');
  const send = async (text: string, count: number) => {
    await page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('composer-input').fill(text);
    await page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('composer-input').press('Enter');
    await expect(answers).toHaveCount(count);
    await expect(answers.last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
    return lastArtifactHost(page);
  };
  await expect(primary).toBeEnabled();
  // The width is sent once known: a prompt sent before the transcript has loaded goes without it.
  await expect(page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('transcript-empty-state')).toBeVisible();
  // One wide stage: the column is at its reading width.
  expect(await send('one column', 1)).toMatchObject({ inlineArtifactWidthPx: (await columnWidths(page))[0], artifactHostTheme: 'dark' });

  // Two panes, then the divider moved toward the second: the second pane's column is the narrowest.
  await page.keyboard.press('Control+d');
  const second = page.locator('[data-pane-id]').nth(1);
  await second.getByTestId('pane-open-here').click();
  await expect(second.getByTestId('composer-input')).toBeEnabled();
  await page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('composer-input').click();
  await page.keyboard.press('Control+Alt+Shift+ArrowRight');
  await page.keyboard.press('Control+Alt+Shift+ArrowRight');
  await expect.poll(async () => (await columnWidths(page)).length).toBe(2);
  const split = await columnWidths(page);
  expect(split[0]).toBeLessThan(split[1]!);
  expect(split[0]).toBe(Math.floor(await second.locator('.transcript-turn-window').evaluate((c) => c.getBoundingClientRect().width)));
  expect((await send('two panes', 2))?.inlineArtifactWidthPx).toBe(split[0]);

  // A smaller window narrows the columns again; a turn queued behind a run carries the width too.
  await page.setViewportSize({ width: 1100, height: 760 });
  await expect.poll(async () => (await columnWidths(page))[0]).toBeLessThan(split[0]!);
  const narrower = (await columnWidths(page))[0];
  const input = page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('composer-input');
  await input.fill('a fairly long reply to queue behind');
  await input.press('Enter');
  await expect(page.getByTestId('composer-stop')).toBeVisible();
  await input.fill('the queued turn');
  await input.press('Enter');
  await expect(answers).toHaveCount(4, { timeout: 20_000 });
  await expect(answers.last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  expect(await lastArtifactHost(page)).toMatchObject({ inlineArtifactWidthPx: narrower, artifactHostTheme: 'dark' });

  // The light theme goes with the next prompt.
  await page.getByTestId('theme-toggle').click();
  expect(await send('in the light', 5)).toMatchObject({ artifactHostTheme: 'light' });

  // Regenerating an answer, back on the dark theme, starts its reply for the same column and that theme.
  const width = (await lastArtifactHost(page))?.inlineArtifactWidthPx;
  await page.getByTestId('theme-toggle').click();
  await answers.last().hover();
  await answers.last().locator('[data-action="regenerate"]').click();
  await expect.poll(() => lastArtifactHost(page)).toMatchObject({ inlineArtifactWidthPx: width, artifactHostTheme: 'dark' });
  expect(errors).toEqual([]);
});

test('a new session shows the landing in the primary pane and in a new pane until its first message', async ({ page }) => {
  const errors = watchErrors(page);
  await page.setViewportSize({ width: 1400, height: 860 });
  await newSession(page);
  const first = page.locator('[data-pane-id="conversation-pane-primary"]');
  await expect(first.getByTestId('transcript-empty-state')).toContainText('研墨起笔');
  await page.keyboard.press('Control+d');
  const second = page.locator('[data-pane-id]').nth(1);
  await second.getByTestId('pane-open-here').click();
  const paneComposer = second.getByTestId('composer-input');
  await expect(paneComposer).toBeEnabled();
  await expect(second.getByTestId('transcript-empty-state')).toContainText('研墨起笔');
  // The landing of an open session offers no other sessions or engines to pick.
  await expect(second.getByTestId('engine-cards')).toHaveCount(0);
  await paneComposer.fill('the first words in the pane');
  await paneComposer.press('Enter');
  await expect(second.getByTestId('message-user')).toContainText('the first words in the pane');
  await expect(second.getByTestId('transcript-empty-state')).toHaveCount(0);
  await expect(first.getByTestId('transcript-empty-state')).toBeVisible();
  expect(errors).toEqual([]);
});

test('splitting and closing other panes leaves a pane\'s conversation open, without opening it again', async ({ page }) => {
  const errors = watchErrors(page);
  await page.setViewportSize({ width: 1400, height: 860 });
  const primary = await newSession(page, './?e2eHostDiagnostics=1');
  await primary.fill('the main conversation');
  await primary.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  await page.keyboard.press('Control+d');
  const second = page.locator('[data-pane-id]').nth(1);
  await second.getByTestId('pane-open-here').click();
  await second.getByTestId('composer-input').fill('the pane conversation');
  await second.getByTestId('composer-input').press('Enter');
  await expect(second.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  const resumes = () => page.evaluate(() => (window as unknown as { __TAVRO_E2E_HOST_STATS__: { commandCounts: Record<string, number> } }).__TAVRO_E2E_HOST_STATS__.commandCounts['session/resume'] ?? 0);
  const opened = await resumes();

  await second.getByRole('button', { name: '向下拆分' }).click();
  await expect(page.locator('[data-pane-id]')).toHaveCount(3);
  // Neither transcript starts over: no opening state, and the pane asks the host for nothing again.
  expect(await page.getByTestId('transcript-opening-state').count()).toBe(0);
  await page.locator('[data-pane-id]').nth(2).getByRole('button', { name: '关闭窗格' }).click();
  await expect(page.locator('[data-pane-id]')).toHaveCount(2);
  expect(await page.getByTestId('transcript-opening-state').count()).toBe(0);
  await expect(second.getByTestId('message-user')).toContainText('the pane conversation');
  expect(await resumes()).toBe(opened);
  // Pressing inside the pane's transcript still makes it the active pane.
  await page.locator('[data-pane-id="conversation-pane-primary"]').getByTestId('composer-input').click();
  await second.getByTestId('message-assistant').click();
  await expect(second).toHaveAttribute('data-active', 'true');
  expect(errors).toEqual([]);
});
