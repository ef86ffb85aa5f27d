import { expect, test } from './fixtures';

test('boots on the mock host with seeded sessions and streams a prompt reply', async ({ page }) => {
  const consoleErrors: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });

  await page.goto('./?e2eSeedSessions=3&e2eHostDiagnostics=1');

  const status = page.getByTestId('host-status');
  await expect(status).toHaveAttribute('data-ready', 'true');
  await expect(status).toHaveAttribute('data-transport', 'mock');
  await expect(status).toHaveText('Host：sdk（模拟）');

  const sessions = page.getByTestId('session-item');
  await expect(sessions).toHaveText(['E2E Session 001', 'E2E Session 002', 'E2E Session 003']);
  const stats = await page.evaluate(() => (window as unknown as Record<string, unknown>).__TAVRO_E2E_HOST_STATS__);
  expect(stats).toMatchObject({ sessionListCount: 1 });

  await page.getByTestId('new-session').click();
  const composer = page.getByTestId('composer-input');
  await expect(composer).toBeEnabled();
  await composer.fill('hello from e2e');
  await composer.press('Enter');

  await expect(page.getByTestId('message-user')).toHaveText(/hello from e2e/);
  const reply = page.getByTestId('message-assistant');
  await expect(reply).toHaveAttribute('data-status', 'done');
  await expect(reply).toContainText('tavro desktop mock reply.');
  await expect(reply).toContainText('You said: hello from e2e');
  expect(consoleErrors).toEqual([]);
});
