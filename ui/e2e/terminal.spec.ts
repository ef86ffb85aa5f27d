import { expect, newSession, test, watchErrors } from './fixtures';

// Without the desktop shell the terminal dock is a line-oriented preview that runs each line
// through the host's terminal commands (here the mock host's echoing shell).
test('the shell preview sends lines, shows output and the exit, and survives closing the panel', async ({ page }) => {
  const errors = watchErrors(page);
  await newSession(page);
  await page.keyboard.press('Control+k');
  await page.getByTestId('command-palette-input').fill('terminal');
  await page.keyboard.press('Enter');
  const dock = page.getByTestId('terminal-dock');
  await expect(dock).toHaveAttribute('data-pty-mode', 'shell-preview');
  // The preview has no sessions of its own, so the right panel keeps its one bare terminal tab.
  const terminalTabs = page.getByTestId('right-panel').locator('[role="tab"][data-tab-id^="terminal"]');
  await expect(terminalTabs).toHaveCount(1);
  await expect(terminalTabs).toHaveAttribute('data-tab-id', 'terminal');
  await expect(terminalTabs).toHaveText('zsh');

  // zh-CN is the default locale.
  const input = dock.getByPlaceholder('命令 + Enter');
  const output = page.getByTestId('pty-output');
  await input.fill('echo hello  preview');
  await input.press('Enter');
  await expect(output).toContainText('hello preview');
  await expect(output).toContainText('$ echo hello  preview');
  // The greeting and its prompt come first, then the typed line after the prompt.
  await expect(output.locator('pre')).toHaveText(/^mock shell in [^\n]*\n\$ echo hello {2}preview\r?\nhello preview\r?\n\$ $/);
  await expect(input).toHaveValue('');

  await input.fill('pwd');
  await dock.getByRole('button', { name: '发送' }).click();
  await expect(output.locator('pre')).toContainText(/\$ pwd\s+\S+/);

  // Closing the panel keeps the terminal and its output.
  await page.keyboard.press('Control+\\');
  await expect(dock).toHaveCount(0);
  await page.keyboard.press('Control+\\');
  await expect(page.getByTestId('pty-output')).toContainText('hello preview');

  await input.fill('exit');
  await input.press('Enter');
  await expect(output).toContainText('[Shell exited with code 0]');
  // The next line opens a new terminal.
  await input.fill('echo again');
  await input.press('Enter');
  await expect(output).toContainText(/\[Shell exited with code 0\][\s\S]*mock shell in[\s\S]*again/);
  expect(errors).toEqual([]);
});

test('a background process started by a prompt: its chip shows it ready with its port, its log follows it and its stop ends it', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('start the dev server __TAVRO_LONG_JOB__');
  await composer.press('Enter');
  await page.keyboard.press('Control+k');
  await page.getByTestId('command-palette-input').fill('terminal');
  await page.keyboard.press('Enter');

  const strip = page.getByTestId('terminal-job-switcher');
  const chip = strip.getByRole('tab', { name: /npm run dev/ });
  await expect(chip).toHaveText('npm run dev:5173');
  await expect(chip.locator('.tavro-job-dot')).toHaveClass(/is-ready/);
  await expect(strip.getByRole('tab', { name: 'zsh' })).toHaveAttribute('aria-selected', 'true');

  await chip.click();
  const log = page.getByTestId('terminal-job-log');
  await expect(page.getByTestId('terminal-dock')).toBeHidden();
  await expect(log.getByRole('heading')).toHaveText('npm run dev');
  // The log was read whole on opening and grows with the process's pushes.
  await expect(log.locator('pre')).toContainText('[npm run dev -- --port 5173] step 1/120');
  await expect(log.locator('pre')).toContainText('step 3/120', { timeout: 10000 });

  await log.getByRole('button', { name: '停止' }).click();
  await expect(log.locator('pre')).toContainText(/Stopped\.\s*$/);
  await expect(chip).toHaveText('npm run dev');
  await expect(chip.locator('.tavro-job-dot')).toHaveCount(0);
  await expect(log.getByRole('button', { name: '停止' })).toBeDisabled();
  await expect(page.getByTestId('composer-activity-pill')).toHaveCount(0);

  await strip.getByRole('tab', { name: 'zsh' }).click();
  await expect(log).toHaveCount(0);
  await expect(page.getByTestId('terminal-dock')).toBeVisible();
  expect(errors).toEqual([]);
});
