import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';

function watchErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  return errors;
}

async function newSession(page: Page) {
  await page.goto('./');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await page.getByTestId('new-session').click();
  const composer = page.getByTestId('composer-input');
  await expect(composer).toBeEnabled();
  return composer;
}

test('streams a reply, queues a follow-up behind a long run, and stops a long run', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('first question');
  await composer.press('Enter');
  await expect(composer).toHaveValue('');
  const replies = page.getByTestId('message-assistant');
  await expect(replies.last()).toHaveAttribute('data-status', 'done');
  await expect(replies.last()).toContainText('You said: first question');

  // A long reply: the footer shows while it runs, Stop ends it.
  await composer.fill('please write a fairly long reply');
  await composer.press('Enter');
  await expect(page.getByTestId('run-status-footer')).toBeVisible();
  await expect(page.getByTestId('composer-send')).toHaveText('Queue follow-up');
  // Queue a second prompt while the run streams; it runs after the first.
  await composer.fill('queued after the long one');
  await composer.press('Enter');
  await expect(page.getByTestId('queue-item')).toHaveCount(1);
  await expect(page.getByTestId('message-user').last()).toContainText('queued after the long one', { timeout: 20_000 });
  await expect(replies.last()).toContainText('You said: queued after the long one', { timeout: 20_000 });
  await expect(page.getByTestId('queue-item')).toHaveCount(0);

  // Stop a long run: the footer and the run controls go, the send button is back.
  await composer.fill('another fairly long reply to stop');
  await composer.press('Enter');
  await expect(page.getByTestId('composer-stop')).toBeVisible();
  await page.getByTestId('composer-stop').click();
  await expect(page.getByTestId('composer-stop')).toHaveCount(0);
  await expect(page.getByTestId('run-status-footer')).toHaveCount(0);
  await expect(page.getByTestId('composer-send')).toHaveText('发送');

  // The prompt history brings back the last prompt on ↑ in an empty composer.
  await composer.press('ArrowUp');
  await expect(composer).toHaveValue('another fairly long reply to stop');
  expect(errors).toEqual([]);
});
