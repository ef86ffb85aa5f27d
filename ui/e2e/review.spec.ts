import type { Page } from '@playwright/test';
import { expect, test, watchErrors } from './fixtures';

const SHOTS = process.env.TAVRO_SHOTS_DIR;
const EDIT = '__TAVRO_EDIT_FILES__';

async function shot(page: Page, name: string) {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

/** Boots on the mock host in English with a trusted project open. */
async function openProject(page: Page, query = '') {
  await page.goto(`./${query}`);
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await page.getByTestId('locale-select').selectOption('en');
  await page.keyboard.press('Control+o');
  await page.getByTestId('folder-path-input').fill('/home/me/work/app');
  await page.keyboard.press('Enter');
  await page.getByTestId('trust-dialog').getByRole('button', { name: 'Trust project' }).click();
  await expect(page.getByTestId('context-trust')).toHaveText('Trusted');
}

test('a run that edits two files shows its changes; a diff opens; undo asks first, then reverts', async ({ page }) => {
  const errors = watchErrors(page);
  await openProject(page);
  await page.getByTestId('composer-input').fill(`Format the start message ${EDIT}`);
  await page.keyboard.press('Enter');

  const card = page.getByTestId('turn-change-bar');
  await expect(card).toHaveAttribute('data-state', 'applied');
  await expect(card).toContainText('This turn');
  await expect(card).toContainText('2 files');
  await expect(card.locator('[data-path]')).toHaveText([/^Msrc\/app\.ts\+\d+−\d+$/, /^Usrc\/format\.ts\+4−0$|^Asrc\/format\.ts\+4−0$/]);
  await card.getByRole('button', { name: /src\/format\.ts/ }).click();
  await expect(card.getByTestId('patch-view')).toContainText('export function format(line: string): string {');
  await shot(page, 'turn-card-dark-en');

  // "View changes" opens the review tab on this turn; its Git section lists the working tree.
  await card.getByRole('button', { name: 'View changes' }).click();
  const review = page.getByTestId('review-panel');
  await expect(review.getByRole('tab', { name: /This turn/ })).toHaveAttribute('aria-selected', 'true');
  await expect(review.locator('.turn-change-file')).toHaveCount(2);
  await review.getByRole('tab', { name: 'Git' }).click();
  const changes = page.getByTestId('changes-panel');
  await expect(changes.locator('li[data-path]')).toHaveCount(3);
  await changes.getByRole('button', { name: /src\/app\.ts|app\.ts/ }).click();
  const diff = page.getByTestId('change-file-review');
  await expect(diff.getByTestId('patch-view')).toContainText("console.log(format('started'));");
  await diff.getByRole('button', { name: 'Split' }).click();
  await expect(diff.getByTestId('patch-view')).toHaveAttribute('data-view-type', 'split');
  await shot(page, 'file-diff-dark-en');
  await page.keyboard.press('Escape');
  await expect(changes.locator('li[data-path]')).toHaveCount(3);

  // Undo asks first; cancelling changes nothing.
  await card.getByRole('button', { name: 'Undo this turn' }).click();
  const confirm = page.getByRole('dialog', { name: 'Undo this turn’s changes?' });
  await expect(confirm).toBeVisible();
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await expect(card).toHaveAttribute('data-state', 'applied');
  await card.getByRole('button', { name: 'Undo this turn' }).click();
  await page.getByRole('dialog', { name: 'Undo this turn’s changes?' }).getByRole('button', { name: 'Continue' }).click();
  await expect(card).toHaveAttribute('data-state', 'undone');
  await expect(card).toContainText('2 files were changed');
  await expect(card.getByRole('button', { name: 'Restore this turn' })).toBeVisible();
  await changes.getByRole('button', { name: 'Refresh changes' }).click();
  await expect(changes.locator('li[data-path]')).toHaveText([/README\.md/, /app\.ts/]);
  await page.getByTestId('theme-toggle').click();
  await shot(page, 'turn-card-undone-light-en');
  expect(errors).toEqual([]);
});

test('Show in chat brings back a turn that left the transcript and lights its change card', async ({ page }) => {
  test.setTimeout(120_000);
  const errors = watchErrors(page);
  await openProject(page);
  const composer = page.getByTestId('composer-input');
  await composer.fill(`Format the start message ${EDIT}`);
  await page.keyboard.press('Enter');
  const cards = page.getByTestId('turn-change-bar');
  await expect(cards).toHaveAttribute('data-state', 'applied');
  const changeSetId = (await cards.getAttribute('data-change-set-id'))!;
  await cards.getByRole('button', { name: 'View changes' }).click();
  const review = page.getByTestId('review-panel');
  await expect(review.locator('.turn-change-file')).toHaveCount(2);
  await expect(page.getByTestId('composer-send')).toBeVisible();

  // 500 more messages: the first turn drops out of the transcript the page holds.
  await composer.fill('long history __TAVRO_RENDER_STRESS__');
  await composer.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toContainText('Render stress paragraph', { timeout: 30_000 });
  await page.getByTestId('composer-stop').click();
  await expect(page.getByTestId('composer-send')).toBeVisible({ timeout: 20_000 });
  const stream = page.getByTestId('chat-stream');
  await expect(stream.getByText('Format the start message')).toHaveCount(0);
  await expect(cards).toHaveCount(0);

  const card = page.locator(`[data-testid="turn-change-bar"][data-change-set-id="${changeSetId}"]`);
  const showInChat = review.getByRole('button', { name: 'Show in chat' });
  await showInChat.click();
  await expect(card).toHaveAttribute('data-revealed', 'true', { timeout: 10_000 });
  await expect(card).toBeInViewport();
  await expect(stream.getByText(`Format the start message ${EDIT}`)).toBeVisible();
  await expect(page.getByTestId('jump-to-latest')).toHaveText('Return to latest messages');
  await shot(page, 'reveal-card-dark-en');
  // The highlight lasts 1.6 s.
  await expect(card).not.toHaveAttribute('data-revealed', 'true', { timeout: 5_000 });

  // Read on, far below: the turn is still held but no longer mounted; Show in chat scrolls back to it.
  for (let i = 0; i < 6; i++) {
    await stream.evaluate((el) => {
      el.scrollTop += 2000;
    });
    await page.waitForTimeout(150);
  }
  await expect(card).toHaveCount(0);
  await showInChat.click();
  await expect(card).toHaveAttribute('data-revealed', 'true', { timeout: 10_000 });
  await expect(card).toBeInViewport();

  // In Chinese and the light theme: the same button, asked again, lights the card again.
  await expect(card).not.toHaveAttribute('data-revealed', 'true', { timeout: 5_000 });
  await page.getByTestId('theme-toggle').click();
  await page.getByTestId('locale-select').selectOption('zh-CN');
  await review.getByRole('button', { name: '在对话中显示' }).click();
  await expect(card).toHaveAttribute('data-revealed', 'true');
  await shot(page, 'reveal-card-light-zh');

  // From another session: the turn's session opens again and the card is found in it.
  await page.getByTestId('new-session').click();
  await expect(card).toHaveCount(0);
  await review.getByRole('button', { name: '在对话中显示' }).click();
  await expect(card).toHaveAttribute('data-revealed', 'true', { timeout: 10_000 });
  await expect(card).toBeInViewport();
  expect(errors).toEqual([]);
});

test('a selected passage becomes a reference chip and goes with the prompt as a selection reference', async ({ page }) => {
  const errors = watchErrors(page);
  await page.goto('./?e2eHostDiagnostics=1');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  const composer = page.getByTestId('composer-input');
  await composer.fill('hello world');
  await page.keyboard.press('Enter');
  const reply = page.getByTestId('message-assistant').getByText('You said: hello world');
  await expect(reply).toBeVisible();
  await expect(page.getByTestId('stage-run-status')).toHaveText('已完成');

  await reply.click({ clickCount: 3 });
  const toolbar = page.getByTestId('transcript-selection-toolbar');
  await expect(toolbar).toBeVisible();
  await shot(page, 'selection-toolbar-dark-zh');
  await toolbar.getByRole('button', { name: '添加到对话' }).click();
  const chip = page.getByTestId('context-ref-chip');
  await expect(chip).toHaveAttribute('data-context-kind', 'selection');
  await expect(chip).toContainText('tavro desktop mock reply.');
  await expect(chip).toContainText('· 选区');
  await expect(composer).toBeFocused();

  // The same passage again stays one chip.
  await reply.click({ clickCount: 3 });
  await toolbar.getByRole('button', { name: '添加到对话' }).click();
  await expect(chip).toHaveCount(1);
  await shot(page, 'selection-chip-dark-zh');

  await composer.fill('what does this mean?');
  await page.keyboard.press('Enter');
  await expect(chip).toHaveCount(0);
  await expect(page.getByText('You said: what does this mean?')).toBeVisible();
  const refs = await page.evaluate(() => (window as unknown as { __TAVRO_E2E_HOST_STATS__: { lastPromptContextRefs: unknown } }).__TAVRO_E2E_HOST_STATS__.lastPromptContextRefs);
  expect(refs).toEqual([{ kind: 'selection', snapshotText: expect.stringMatching(/^tavro desktop mock reply\.\s*You said: hello world\s*$/), label: 'tavro desktop mock reply.' }]);

  // A right-click on a message offers its menu; Quote in Composer quotes it.
  await page.getByTestId('message-user').filter({ hasText: 'hello world' }).first().click({ button: 'right' });
  const menu = page.getByTestId('context-menu');
  await expect(menu).toHaveAttribute('data-surface', 'message-user');
  await shot(page, 'message-menu-dark-zh');
  await menu.getByRole('menuitem', { name: '引用到输入框' }).click();
  await expect(composer).toHaveValue('> hello world');

  // A message's chip is named in the page's language; the host still gets the label it reads.
  await page.getByTestId('message-assistant').getByText('You said: what does this mean?').click({ button: 'right' });
  await menu.getByRole('menuitem', { name: '添加到对话' }).click();
  await expect(chip).toHaveAttribute('data-context-kind', 'main-message');
  await expect(chip.locator('.tavro-chip-main')).toHaveText('助手回复');
  await expect(chip.locator('.tavro-chip-kind')).toHaveText('· 消息');
  await expect(chip.getByRole('button')).toHaveAccessibleName('移除 助手回复');
  await composer.press('Enter');
  await expect(page.getByTestId('message-user').nth(2).locator('.tavro-user-context-ref')).toHaveText('助手回复');
  const messageRefs = await page.evaluate(() => (window as unknown as { __TAVRO_E2E_HOST_STATS__: { lastPromptContextRefs: unknown } }).__TAVRO_E2E_HOST_STATS__.lastPromptContextRefs);
  expect(messageRefs).toEqual([{ kind: 'main-message', sourceSessionId: expect.any(String), messageId: expect.any(String), label: 'Assistant response' }]);
  expect(errors).toEqual([]);
});

test('staging, committing and branch checkout each ask first', async ({ page }) => {
  const errors = watchErrors(page);
  await openProject(page);
  await page.keyboard.press('Control+3');
  const changes = page.getByTestId('changes-panel');
  await expect(changes.getByTestId('changes-branch')).toHaveText(/^main/);
  const commit = changes.getByRole('button', { name: 'Commit', exact: true });
  await changes.getByPlaceholder('Commit message…').fill('Save the notes');
  await expect(commit).toBeDisabled();

  await changes.getByRole('button', { name: 'Stage all', exact: true }).click();
  await page.getByRole('dialog', { name: 'Stage ALL changes?' }).getByRole('button', { name: 'Continue' }).click();
  await expect(changes.getByTestId('review-notice')).toHaveText('Staged');
  await expect(changes.getByTestId('commit-bar')).toContainText('Staged 2 / 2');
  await commit.click();
  const confirmCommit = page.getByRole('dialog', { name: 'Confirm commit' });
  await expect(confirmCommit).toContainText('Save the notes');
  await confirmCommit.getByRole('button', { name: 'Continue' }).click();
  await expect(changes).toContainText('Working tree clean');

  await changes.getByRole('button', { name: 'Git History & Branches' }).click();
  const history = page.getByRole('dialog', { name: 'Git History & Branches' });
  await expect(history).toContainText('Save the notes');
  await expect(history).toContainText('just now');
  await history.getByRole('button', { name: 'Checkout ref' }).click();
  await history.getByPlaceholder('Branch or commit ref').fill('feature/composer-toolbar');
  await page.keyboard.press('Enter');
  const ask = page.getByRole('dialog', { name: 'Confirm git action' });
  await expect(ask).toContainText('切换到 "feature/composer-toolbar"?');
  await shot(page, 'git-confirm-dark-en');
  await ask.getByRole('button', { name: 'Cancel' }).click();
  await expect(history.getByTestId('git-history-branch')).toHaveText('main');

  await history.getByRole('button', { name: 'New branch' }).click();
  await history.getByPlaceholder('New branch name').fill('feature/x');
  await history.getByRole('button', { name: 'Create', exact: true }).click();
  await expect(page.getByRole('dialog', { name: 'Confirm git action' })).toContainText('创建并切换到分支 "feature/x"?');
  await page.getByRole('dialog', { name: 'Confirm git action' }).getByRole('button', { name: 'Continue' }).click();
  await expect(history.getByTestId('git-history-branch')).toHaveText('feature/x');
  await shot(page, 'git-history-dark-en');
  expect(errors).toEqual([]);
});

test('an undo that fails half-way is repaired from the undo history; a backup goes to a host folder', async ({ page }) => {
  const errors = watchErrors(page);
  await openProject(page);
  await page.getByTestId('composer-input').fill(`Format the start message ${EDIT} __TAVRO_UNDO_WRITE_FAULT__`);
  await page.keyboard.press('Enter');
  const card = page.getByTestId('turn-change-bar');
  await expect(card).toHaveAttribute('data-state', 'applied');
  await card.getByRole('button', { name: 'Undo this turn' }).click();
  await page.getByRole('dialog', { name: 'Undo this turn’s changes?' }).getByRole('button', { name: 'Continue' }).click();
  await expect(card).toContainText('A write failed and could not be rolled back. Repair it from Changes → More → Undo history.');
  await expect(card).toContainText('Cannot undo');

  await page.keyboard.press('Control+3');
  const changes = page.getByTestId('changes-panel');
  await changes.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: 'Undo history' }).click();
  const history = page.getByRole('dialog', { name: 'Undo history' });
  const operation = history.locator('[data-operation-id]');
  await expect(operation).toHaveAttribute('data-state', 'needs-repair');
  await expect(operation).toContainText('Needs repair');
  await operation.getByRole('button', { name: 'Verify' }).click();
  await expect(operation.getByRole('alert')).toHaveText('1 files still differ from what was expected');

  // A folder that is not absolute is refused before anything is sent; an absolute one gets the files.
  await operation.getByRole('button', { name: 'Export backup' }).click();
  await operation.getByPlaceholder('Directory on the Host (absolute path)').fill('backups');
  await page.keyboard.press('Enter');
  await expect(operation.getByRole('alert')).toHaveText('Enter an absolute path on the Host');
  await operation.getByPlaceholder('Directory on the Host (absolute path)').fill('/srv/backup');
  await operation.getByRole('button', { name: 'Export', exact: true }).click();
  await expect(operation.getByRole('status')).toHaveText('Exported 2 files to /srv/backup');

  await operation.getByRole('button', { name: 'Preview repair' }).click();
  await expect(operation.getByTestId('repair-preview')).toContainText('src/app.ts · Already as expected');
  await expect(operation.getByTestId('repair-preview')).toContainText('src/format.ts · Delete');
  await shot(page, 'undo-history-dark-en');
  await operation.getByRole('button', { name: 'Run repair' }).click();
  await page.getByRole('dialog', { name: 'Run the repair?' }).getByRole('button', { name: 'Continue' }).click();
  await expect(operation).toContainText('Repaired');
  await operation.getByRole('button', { name: 'Verify' }).click();
  await expect(operation.getByRole('status')).toHaveText('Verified: the files are as expected');
  // The repair finished the undo: the card now offers to restore the turn.
  await page.keyboard.press('Escape');
  await expect(card).toHaveAttribute('data-state', 'undone');
  await expect(card.getByRole('button', { name: 'Restore this turn' })).toBeVisible();
  expect(errors).toEqual([]);
});

test('the file tree previews a picture, the review tab finds its card again, and both read well in each theme and locale', async ({ page }) => {
  const errors = watchErrors(page);
  await openProject(page);
  await page.getByTestId('composer-input').fill(`Format the start message ${EDIT}`);
  await page.keyboard.press('Enter');
  const card = page.getByTestId('turn-change-bar');
  await expect(card).toHaveAttribute('data-state', 'applied');

  // From the review tab back to the card: it lights up, then settles.
  await card.getByRole('button', { name: 'View changes' }).click();
  await page.getByTestId('review-panel').getByRole('button', { name: 'Show in chat' }).click();
  await expect(card).toHaveAttribute('data-revealed', 'true');
  await page.waitForTimeout(300); // the glow fades in
  await shot(page, 'reveal-dark-en');
  await expect(card).not.toHaveAttribute('data-revealed', 'true', { timeout: 4000 });

  await page.keyboard.press('Control+1');
  const tree = page.getByTestId('files-tab');
  await tree.getByRole('button', { name: 'docs' }).click();
  await tree.getByRole('button', { name: 'overview.jpg' }).click();
  const picture = page.getByTestId('file-preview').locator('img:not([hidden])');
  await expect(picture).toHaveAttribute('data-resolution', 'full');
  expect(await picture.evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight])).toEqual([320, 192]);
  await expect(page.getByTestId('file-preview')).not.toContainText('Loading full resolution…');
  await shot(page, 'files-picture-dark-en');

  await tree.getByRole('button', { name: 'README.md' }).click({ button: 'right' });
  await expect(page.getByTestId('context-menu')).toContainText('Add to Chat');
  await shot(page, 'files-menu-dark-en');
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('context-menu')).toHaveCount(0);

  for (const [theme, locale] of [
    ['light', 'en'],
    ['light', 'zh-CN'],
    ['dark', 'zh-CN'],
  ] as const) {
    if (theme !== (await page.locator('html').getAttribute('data-mantine-color-scheme'))) await page.getByTestId('theme-toggle').click();
    await page.getByTestId('locale-select').selectOption(locale);
    await tree.getByRole('button', { name: 'README.md' }).click({ button: 'right' });
    await expect(page.getByTestId('context-menu')).toBeVisible();
    await shot(page, `files-menu-${theme}-${locale}`);
    await page.keyboard.press('Escape');
  }
  expect(errors).toEqual([]);
});

test('an undo the host writes in the background shows "Undoing…" until the host says it is done', async ({ page }) => {
  const errors = watchErrors(page);
  await openProject(page);
  await page.getByTestId('composer-input').fill(`Format the start message ${EDIT} __TAVRO_SLOW_WRITES__`);
  await page.keyboard.press('Enter');
  const card = page.getByTestId('turn-change-bar');
  await expect(card).toHaveAttribute('data-state', 'applied');
  await card.getByRole('button', { name: 'Undo this turn' }).click();
  await page.getByRole('dialog', { name: 'Undo this turn’s changes?' }).getByRole('button', { name: 'Continue' }).click();
  // The host answered at once and said it is restoring the workspace: the card keeps the operation shown.
  await expect(card).toContainText('Undoing…');
  await expect(card).toHaveAttribute('data-running', 'undo');
  await shot(page, 'turn-card-undoing-dark-en');
  await expect(card).toHaveAttribute('data-state', 'undone', { timeout: 5000 });
  await expect(card).not.toContainText('Undoing…');
  await expect(card.getByRole('button', { name: 'Restore this turn' })).toBeVisible();

  // Restoring it again, then cancelling before the host writes: nothing changes, and the card says so.
  await card.getByRole('button', { name: 'Restore this turn' }).click();
  await expect(card).toContainText('Restoring…');
  await card.getByRole('button', { name: 'Cancel' }).click();
  await expect(card).toContainText('Cancelled; no file was changed.');
  await expect(card).toHaveAttribute('data-state', 'undone');
  await expect(card.getByRole('button', { name: 'Restore this turn' })).toBeVisible();
  expect(errors).toEqual([]);
});

test('undo of a turn a later turn built on shows the conflict: the file, its later turn and how it differs now', async ({ page }) => {
  const errors = watchErrors(page);
  await openProject(page);
  for (const prompt of [`Format the start message ${EDIT}`, `And add a helper ${EDIT}`]) {
    await page.getByTestId('composer-input').fill(prompt);
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('turn-change-bar')).toHaveCount(prompt.startsWith('Format') ? 1 : 2);
  }
  const first = page.getByTestId('turn-change-bar').first();
  await first.getByRole('button', { name: 'Undo this turn' }).click();
  await page.getByRole('dialog', { name: 'Undo this turn’s changes?' }).getByRole('button', { name: 'Continue' }).click();

  const conflict = first.getByTestId('turn-change-conflict');
  await expect(conflict).toContainText('These files changed after this turn');
  const format = conflict.locator('li[data-path="src/format.ts"]');
  await expect(format).toContainText('Changed later by 1 turns');
  await format.getByRole('button', { name: 'View conflict' }).click();
  // The diff from where this turn started to the file now holds the later turn's helper too.
  await expect(format.getByTestId('patch-view')).toContainText('export function formatAll(lines: string[]): string[] {');
  await format.scrollIntoViewIfNeeded();
  await shot(page, 'turn-card-conflict-dark-en');
  await page.getByTestId('theme-toggle').click();
  await page.getByTestId('locale-select').selectOption('zh-CN');
  await shot(page, 'turn-card-conflict-light-zh');
  await expect(first).toHaveAttribute('data-state', 'applied');
  expect(errors).toEqual([]);
});
