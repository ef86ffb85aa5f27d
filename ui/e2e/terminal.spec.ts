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
