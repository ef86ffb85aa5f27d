import type { Page } from '@playwright/test';
import { expect, test, watchErrors } from './fixtures';

const SHOTS = process.env.TAVRO_SHOTS_DIR;

async function shot(page: Page, name: string) {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

/** Boots on the mock host in English with a trusted project open. */
async function openProject(page: Page) {
  await page.goto('./?e2eHostDiagnostics=1');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await page.getByTestId('locale-select').selectOption('en');
  await page.keyboard.press('Control+o');
  await page.getByTestId('folder-path-input').fill('/home/me/work/app');
  await page.keyboard.press('Enter');
  await page.getByTestId('trust-dialog').getByRole('button', { name: 'Trust project' }).click();
  await expect(page.getByTestId('context-trust')).toHaveText('Trusted');
}

test('the file tree: folders open lazily, the filter, the preview beside the tree, and the file menu', async ({ page }) => {
  const errors = watchErrors(page);
  await openProject(page);
  await page.keyboard.press('Control+1');
  const tree = page.getByTestId('files-tab');
  await expect(tree.locator('li[data-path="README.md"] .tavro-review-status')).toHaveText('M');
  await expect(tree.locator('li[data-path="src/app.ts"]')).toHaveCount(0);
  await tree.getByRole('button', { name: 'src' }).click();
  await expect(tree.locator('li[data-path="src/app.ts"] .tavro-review-status')).toHaveText('M');

  await tree.getByRole('button', { name: 'Search files' }).click();
  await tree.getByPlaceholder('Filter loaded files…').fill('index');
  await expect(tree.locator('li[data-kind="file"] .tavro-file-name')).toHaveText(['index.ts']);
  await tree.getByRole('button', { name: 'Clear search' }).click();

  await tree.getByRole('button', { name: 'README.md' }).click();
  const preview = page.getByTestId('file-preview');
  await expect(preview).toContainText('A project opened in the mock host.');
  await shot(page, 'file-tree-dark-en');

  // The file menu: its header, Add to Chat puts a file chip on the composer.
  await tree.getByRole('button', { name: 'app.ts' }).click({ button: 'right' });
  const menu = page.getByTestId('context-menu');
  await expect(menu).toHaveAttribute('data-surface', 'file-tree-file');
  await expect(menu.locator('.tavro-context-header')).toHaveText('app.ts');
  await expect(menu.getByRole('menuitem')).toHaveText(['Add to Chat', 'Ask about…', 'Open', 'Show in Folder', 'Copy Relative Path', 'Copy Absolute Path', 'More…']);
  await shot(page, 'file-menu-dark-en');
  await menu.getByRole('menuitem', { name: 'Add to Chat' }).click();
  const chip = page.getByTestId('context-ref-chip');
  await expect(chip).toHaveAttribute('data-context-kind', 'file');
  await expect(chip).toContainText('app.ts');

  // Show in Folder outside the desktop window says it needs the desktop window.
  await tree.getByRole('button', { name: 'app.ts' }).click({ button: 'right' });
  await menu.getByRole('menuitem', { name: 'Show in Folder' }).click();
  await expect(page.getByText('Show in Folder needs the desktop window, not the browser preview.')).toBeVisible();

  // Open goes through the document preview.
  await tree.getByRole('button', { name: 'app.ts' }).click({ button: 'right' });
  await menu.getByRole('menuitem', { name: 'Open' }).click();
  await expect(page.getByTestId('right-panel')).toHaveAttribute('data-active-tab', /docPreview/);
  await expect(page.getByTestId('doc-preview')).toContainText("console.log('started');");

  // A folder's menu has no Open; its reference is a folder chip.
  await page.keyboard.press('Control+1');
  await tree.getByRole('button', { name: 'src' }).click({ button: 'right' });
  await expect(menu).toHaveAttribute('data-surface', 'file-tree-folder');
  await menu.getByRole('menuitem', { name: 'Add to Chat' }).click();
  await expect(page.locator('[data-testid="context-ref-chip"][data-context-kind="folder"]')).toContainText('src');

  // The same menu in Chinese on the light theme.
  await page.getByTestId('locale-select').selectOption('zh-CN');
  await page.getByTestId('theme-toggle').click();
  await tree.getByRole('button', { name: 'README.md' }).click({ button: 'right' });
  await expect(menu.getByRole('menuitem')).toHaveText(['添加到对话', '询问…', '打开', '在文件管理器中显示', '复制相对路径', '复制完整路径', '更多…']);
  await shot(page, 'file-menu-light-zh');
  expect(errors).toEqual([]);
});

test('a tool card, its file pill and an answer have their own menus; the changes diff opens in the preview', async ({ page }) => {
  const errors = watchErrors(page);
  await openProject(page);
  await page.getByTestId('composer-input').fill('Format the start message __TAVRO_EDIT_FILES__');
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('turn-change-bar')).toHaveAttribute('data-state', 'applied');

  const card = page.locator('.tool-call-card[data-tool-name="edit_file"]').first();
  await card.locator('.tool-action-label').click({ button: 'right' });
  const menu = page.getByTestId('context-menu');
  await expect(menu).toHaveAttribute('data-surface', 'tool-card');
  await expect(menu.locator('.tavro-context-header')).toHaveText('edit_file');
  await expect(menu.getByRole('menuitem')).toHaveText(['CopyCtrl+C', 'Add to Chat', 'Explain failure', 'Fix this error', 'Open']);
  await shot(page, 'tool-menu-dark-en');
  await menu.getByRole('menuitem', { name: 'Add to Chat' }).click();
  await expect(page.getByTestId('context-ref-chip')).toHaveAttribute('data-context-kind', 'terminal-output');

  await card.locator('.tool-file-pill').click({ button: 'right' });
  await expect(menu).toHaveAttribute('data-surface', 'path-chip');
  await expect(menu.getByRole('menuitem').first()).toHaveText('Open');
  await menu.getByRole('menuitem', { name: 'Add to Chat' }).click();
  await expect(page.locator('[data-testid="context-ref-chip"][data-context-kind="file"]')).toContainText('app.ts');

  // A finished answer can be forked: the fork opens as the active session with the same answer.
  await page.getByTestId('message-assistant').getByText(/You said: Format the start message/).click({ button: 'right' });
  await expect(menu).toHaveAttribute('data-surface', 'message-assistant');
  await menu.getByRole('menuitem', { name: 'Fork Chat' }).click();
  await expect(page.getByTestId('message-user')).toContainText('Format the start message');

  await page.keyboard.press('Control+3');
  const changes = page.getByTestId('changes-panel');
  await changes.getByRole('button', { name: /app\.ts/ }).click();
  await page.getByTestId('change-file-review').getByRole('button', { name: 'Open', exact: true }).click();
  await expect(page.getByTestId('doc-preview')).toContainText("console.log(format('started'));");
  expect(errors).toEqual([]);
});
