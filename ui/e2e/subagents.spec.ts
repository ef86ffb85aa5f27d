import type { Locator, Page } from '@playwright/test';
import { expect, newSession, test, watchErrors } from './fixtures';

test('delegated tasks show as cards and in the background pill; stopping the whole batch asks first and stops them', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('split the work __TAVRO_SUBAGENTS__');
  await composer.press('Enter');
  const cards = page.getByTestId('subagent-card');
  await expect(cards).toHaveCount(3);
  await expect(cards.first().locator('.subagent-seal')).toHaveText('斥');
  await expect(cards.first()).toContainText('Survey the parser modules');
  const pill = page.getByTestId('composer-activity-pill');
  await expect(pill).toContainText('运行中');
  // The first task finishes on its own; the other two still run.
  await expect(cards.first()).toHaveAttribute('data-status', 'completed');
  await expect(pill).toHaveText(/2 运行中 · 1 完成/);

  await cards.nth(2).getByRole('button', { name: '停止整个批次' }).click();
  const confirm = page.getByTestId('subagent-stop-confirm');
  await expect(confirm).toContainText('这个批次有 2 个运行中的任务，停止会一起停掉。');
  await confirm.getByRole('button', { name: '停止' }).click();
  await expect(confirm).toHaveCount(0);
  await expect(cards.nth(2)).toHaveAttribute('data-status', 'cancelled');
  await expect(cards.nth(1)).toHaveAttribute('data-status', 'cancelled');
  await expect(pill).toHaveText('1 完成 · 2 已停止');
  // The parent run goes on to its answer once its subagents are stopped.
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  await expect(cards.nth(1).getByRole('button', { name: '停止子任务' })).toHaveCount(0);
  // The inspector opens the child's full session in place of the parent.
  await cards.first().click();
  await page.getByTestId('subagent-inspector').getByRole('button', { name: '打开完整会话' }).click();
  await expect(page.getByTestId('subagent-inspector')).toHaveCount(0);
  await expect(page.getByTestId('message-user').first()).toContainText('List the modules that touch the parser');
  await expect(page.getByTestId('message-assistant').first()).toContainText('Survey the parser modules: done.');
  expect(errors).toEqual([]);
});

test('the tasks panel lists the batch and hands an unresolved result back to the parent agent', async ({ page }) => {
  // The batch runs about eight seconds and the parent's answer follows it.
  test.setTimeout(60_000);
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('split the work __TAVRO_SUBAGENTS__');
  await composer.press('Enter');
  await page.getByRole('button', { name: '开关右侧面板' }).click();
  await page.getByRole('button', { name: '新建标签' }).click();
  await page.getByRole('menuitem', { name: '任务' }).click();
  const panel = page.getByTestId('subagent-panel');
  await expect(panel.getByTestId('subagent-panel-batch')).toContainText('后台任务 3 · 运行中');
  // The tokenizer task ends with changes that wait to be integrated.
  const result = panel.getByTestId('subagent-result');
  await expect(result).toContainText('尚未合入', { timeout: 15_000 });
  await expect(result).toContainText('task-2');
  await expect(result).toContainText('需先批准');
  await expect(panel.getByText('最近任务')).toBeVisible();
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done', { timeout: 15_000 });
  await result.getByRole('button', { name: '让主代理处理' }).click();
  // The host accepted the follow-up for the parent agent: the result says it was handed over.
  await expect(result).toContainText('已请求主代理处理');
  await expect(result.getByRole('button', { name: '让主代理处理' })).toBeDisabled();
  // The changes tab lists the same result, as the host's pending list has it.
  await page.getByTestId('message-assistant').first().click();
  await page.keyboard.press('Control+3');
  const pending = page.getByTestId('subagent-unresolved').getByTestId('subagent-result');
  await expect(pending).toContainText('task-2');
  await expect(pending).toContainText('已请求主代理处理');
  expect(errors).toEqual([]);
});

test('a task card opens the child conversation inline; the tasks panel opens the child session; finished worktrees are cleaned up', async ({ page }) => {
  test.setTimeout(60_000);
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('split the work __TAVRO_SUBAGENTS__');
  await composer.press('Enter');
  const cards = page.getByTestId('subagent-card');
  await expect(cards).toHaveCount(3);
  await cards.nth(2).click();
  const inspector = page.getByTestId('subagent-inspector');
  await expect(inspector).toHaveCount(1);
  await expect(inspector).toContainText('任务');
  await expect(inspector).toContainText('Add tests for the old behaviour');
  // The child's live stream shows before its transcript is loaded again.
  await expect(inspector).toContainText('Working on: Add tests for the old behaviour.');
  await expect(inspector).toContainText('Write the regression tests: done.', { timeout: 15_000 });
  // One inspector at a time: another card takes its place.
  await cards.first().press('Enter');
  await expect(inspector).toHaveCount(1);
  await expect(inspector).toContainText('List the modules that touch the parser');
  await inspector.getByRole('button', { name: '收起' }).click();
  await expect(inspector).toHaveCount(0);
  // The pill's popover goes away with Escape, as popovers do.
  await page.getByTestId('composer-activity-pill').click();
  await expect(page.getByTestId('subagent-pill-popover')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('subagent-pill-popover')).toHaveCount(0);
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done', { timeout: 15_000 });

  await page.getByRole('button', { name: '开关右侧面板' }).click();
  await page.getByRole('button', { name: '新建标签' }).click();
  await page.getByRole('menuitem', { name: '任务' }).click();
  const panel = page.getByTestId('subagent-panel');
  const worktrees = panel.getByTestId('subagent-worktrees');
  // Three worktrees of 3 MB; the one with changes to apply stays.
  await expect(worktrees).toContainText('Worktree 9 MB · 2 可清理');
  await expect(worktrees).toContainText('另有 1 个非 tavro 创建的 worktree（不会被自动清理）');
  await worktrees.getByRole('button', { name: '清理' }).click();
  const confirm = page.getByTestId('subagent-gc-confirm');
  await expect(confirm).toContainText('将删除 2 个已结束且可安全回收的 worktree（约 6 MB）');
  await confirm.getByRole('button', { name: '清理' }).click();
  await expect(worktrees).toContainText('Worktree 3 MB · 0 可清理');

  const row = panel.getByTestId('subagent-task-row').filter({ hasText: 'Survey the parser modules' });
  await row.getByRole('button', { name: '打开' }).click();
  // The child is now the active session: its task is the first message.
  await expect(page.getByTestId('message-user').first()).toContainText('List the modules that touch the parser');
  expect(errors).toEqual([]);
});

test('candidate plans in the changes tab: one is adopted and the other is left behind', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('try two ways __TAVRO_SUBAGENT_CANDIDATES__');
  await composer.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  await page.getByTestId('message-assistant').last().click();
  await page.keyboard.press('Control+3');
  const card = page.getByTestId('subagent-candidates');
  await expect(card).toContainText('候选方案');
  const adopt = card.getByRole('button', { name: '采用此方案' });
  await expect(adopt).toBeDisabled();
  await card.getByLabel('候选 v2').check();
  await adopt.click();
  await expect(card.locator('[data-result-id]').filter({ hasText: '候选 v2' })).toContainText('已采用');
  await expect(card.getByLabel('候选 v1')).toBeDisabled();
  await expect(adopt).toHaveCount(0);
  expect(errors).toEqual([]);
});

test('a background process counts in the pill; its row opens the log and its stop ends it', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('start the dev server __TAVRO_LONG_JOB__');
  await composer.press('Enter');
  const pill = page.getByTestId('composer-activity-pill');
  await expect(pill).toHaveText('1 运行中');
  await pill.click();
  const popover = page.getByTestId('subagent-pill-popover');
  await expect(popover).toContainText('终端进程');
  await popover.getByRole('button', { name: 'npm run dev' }).click();
  await expect(popover).toHaveCount(0);
  // The row opens that process's log in the terminal tab.
  await expect(page.getByTestId('terminal-job-log')).toContainText('npm run dev');
  await pill.click();
  await popover.locator('[data-job-id]').getByRole('button', { name: '停止', exact: true }).click();
  await expect(pill).toHaveCount(0);
  expect(errors).toEqual([]);
});

test('a review loop in the tasks panel: findings of the first candidate, Apply on the approved repair, delivered once verified', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('fix the parser __TAVRO_REVIEW_LOOP__');
  await composer.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  await page.getByRole('button', { name: '开关右侧面板' }).click();
  await page.getByRole('button', { name: '新建标签' }).click();
  await page.getByRole('menuitem', { name: '任务' }).click();
  const loops = page.getByTestId('subagent-loops');
  await expect(loops).toContainText('审查与返工');
  const rows = loops.locator('.subagent-loop-row');
  await expect(rows).toHaveCount(5);
  // The loop's results are offered in their rows only, not once more as unresolved results below.
  await expect(page.getByTestId('subagent-panel').getByTestId('subagent-result')).toHaveCount(0);
  await expect(rows.nth(0)).toContainText('实现：Fix the parser');
  await expect(rows.nth(0)).toContainText('请使用 候选 v2');
  await expect(rows.nth(0).getByRole('button', { name: '合入' })).toBeDisabled();
  await expect(rows.nth(1)).toContainText('审查：候选 v1');
  await expect(rows.nth(1)).toContainText('需修改 · 2 项');
  await rows.nth(1).getByRole('button', { name: '展开' }).click();
  await expect(rows.nth(1).locator('[data-severity]').first()).toContainText('Empty input still throws');
  await expect(rows.nth(1).locator('[data-severity]').first()).toContainText('src/parser.ts:12');
  await expect(rows.nth(2)).toContainText('返工：Repair the parser fix');
  await expect(rows.nth(3)).toContainText('已批准');
  await expect(rows.nth(4)).toContainText('集成与验证');
  await expect(rows.nth(4)).toContainText('待集成');
  await rows.nth(2).getByRole('button', { name: '合入' }).click();
  await expect(rows.nth(4)).toContainText('已通过');
  await expect(rows.nth(4)).toContainText('已交付');
  expect(errors).toEqual([]);
});

const SHOTS = process.env.TAVRO_SHOTS_DIR;
const THEMES_AND_LOCALES = [
  ['dark', 'zh-CN'],
  ['light', 'zh-CN'],
  ['light', 'en'],
  ['dark', 'en'],
] as const;

/**
 * Shoots what is on screen in each theme and locale, when shots are asked for. An overlay that
 * covers the title bar's switches is left with `leave` and opened again with `reopen`.
 */
async function shots(page: Page, name: string, visible: Locator, overlay?: { leave(): Promise<void>; reopen(): Promise<void> }) {
  if (!SHOTS) return;
  for (const [theme, locale] of THEMES_AND_LOCALES) {
    await overlay?.leave();
    if (theme !== (await page.locator('html').getAttribute('data-mantine-color-scheme'))) await page.getByTestId('theme-toggle').click();
    await page.getByTestId('locale-select').selectOption(locale);
    await overlay?.reopen();
    await expect(visible).toBeVisible();
    await page.screenshot({ path: `${SHOTS}/${name}-${theme}-${locale}.png` });
  }
  await overlay?.leave();
  await page.getByTestId('locale-select').selectOption('zh-CN');
  await overlay?.reopen();
}

async function openTasksPanel(page: Page) {
  await page.getByRole('button', { name: '开关右侧面板' }).click();
  await page.getByRole('button', { name: '新建标签' }).click();
  await page.getByRole('menuitem', { name: '任务' }).click();
}

test('the orchestration settings page shows the worktrees and cleans the finished ones', async ({ page }) => {
  test.setTimeout(60_000);
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('split the work __TAVRO_SUBAGENTS__');
  await composer.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  const openPage = async () => {
    await page.getByTestId('settings-open').click();
    await page.getByTestId('settings-overlay').getByRole('button', { name: /^(子代理编排|Orchestration)$/ }).click();
  };
  await openPage();
  const card = page.getByTestId('settings-worktree-cleanup');
  await expect(card).toContainText('工作树清理');
  // The same numbers as the tasks panel: three worktrees of 3 MB, the one with changes to apply stays.
  await expect(card).toContainText('Worktree 9 MB · 2 可清理');
  await expect(card).toContainText('另有 1 个非 tavro 创建的 worktree（不会被自动清理）');
  await shots(page, 'settings-worktrees', card, { leave: () => page.getByTestId('settings-back').click(), reopen: openPage });
  await card.getByRole('button', { name: '清理' }).click();
  const confirm = page.getByTestId('subagent-gc-confirm');
  await expect(confirm).toContainText('将删除 2 个已结束且可安全回收的 worktree（约 6 MB）');
  await confirm.getByRole('button', { name: '清理' }).click();
  // Nothing left to clean: the section stays, with its button off.
  await expect(card).toContainText('Worktree 3 MB · 0 可清理');
  await expect(card.getByRole('button', { name: '清理' })).toBeDisabled();
  expect(errors).toEqual([]);
});

test('replies of an older transcript that carry subagent activity show activity cards', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('what happened before __TAVRO_SUBAGENT_ACTIVITY__');
  await composer.press('Enter');
  const cards = page.getByTestId('subagent-activity-card');
  await expect(cards).toHaveCount(3);
  await expect(cards.nth(0)).toContainText('Scout');
  await expect(cards.nth(0)).toContainText('已完成');
  await expect(cards.nth(0)).toContainText('Survey the parser modules');
  await expect(cards.nth(0)).toContainText(/工作树：.*\.tavro\/worktrees\/survey-1a2b/);
  await expect(cards.nth(1)).toContainText('已合并');
  await expect(cards.nth(2)).toContainText('失败');
  // The failed one kept no worktree, so it names none.
  await expect(cards.nth(2)).not.toContainText('工作树');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  await page.getByTestId('locale-select').selectOption('en');
  await expect(cards.nth(1)).toContainText('Merged');
  await expect(cards.nth(0)).toContainText('Worktree: ');
  await page.getByTestId('locale-select').selectOption('zh-CN');
  await shots(page, 'subagent-activity-cards', cards.nth(0));
  expect(errors).toEqual([]);
});

test('a review loop in repair: the running repair has its row, its result takes it over, and is handed to the parent agent', async ({ page }) => {
  test.setTimeout(60_000);
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await openTasksPanel(page);
  await composer.fill('fix the parser __TAVRO_REVIEW_REPAIR__');
  await composer.press('Enter');
  const loops = page.getByTestId('subagent-loops');
  const rows = loops.locator('.subagent-loop-row');
  // While the repair runs it has no result: no Apply, no Request resolution.
  const running = loops.locator('[data-kind="repair"]');
  await expect(running).toContainText('返工：Repair the parser fix');
  await expect(running).toContainText('返工中');
  await expect(running.getByRole('button', { name: '让主代理处理' })).toHaveCount(0);
  await expect(rows.nth(1)).toContainText('审查：候选 v1');
  await expect(rows.nth(1)).toContainText('需修改 · 1 项');
  // The repair's result arrives as candidate v2 and its review starts without a decision yet.
  await expect(running).toContainText('已产出 候选 v2', { timeout: 10_000 });
  await expect(rows).toHaveCount(4);
  await expect(rows.nth(3)).toContainText('审查：候选 v2');
  await expect(rows.nth(3)).toContainText('审查中');
  await expect(rows.nth(3).getByRole('button', { name: '展开' })).toHaveCount(0);
  await expect(rows.nth(0)).toContainText('请使用 候选 v2');
  await expect(rows.nth(0).getByRole('button', { name: '让主代理处理' })).toBeDisabled();
  await expect(running).toContainText('需先批准');
  await expect(running.getByRole('button', { name: '合入' })).toBeDisabled();
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done');
  await shots(page, 'subagent-loop-repair', loops);
  await running.getByRole('button', { name: '让主代理处理' }).click();
  await expect(running).toContainText('已请求主代理处理');
  await expect(running.getByRole('button', { name: '让主代理处理' })).toBeDisabled();
  // The host started the follow-up in which the parent agent looks at the result.
  await expect(page.getByTestId('message-assistant').last()).toContainText('Inspect and integrate the subagent result of parser-fix-repair.');
  await page.getByTestId('locale-select').selectOption('en');
  await expect(running.getByRole('button', { name: 'Request resolution' })).toBeDisabled();
  await expect(running).toContainText('Parent agent asked to handle it');
  expect(errors).toEqual([]);
});
