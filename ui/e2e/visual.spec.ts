import type { Locator, Page } from '@playwright/test';
import { expect, newSession, test, watchErrors } from './fixtures';

/** Relative luminance (0 black … 1 white) of a computed rgb()/rgba() colour. */
function luminance(colour: string): number {
  const [r, g, b] = (colour.match(/[\d.]+/g) ?? ['0', '0', '0']).slice(0, 3).map((part) => Number(part) / 255);
  const lin = (c: number) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r!) + 0.7152 * lin(g!) + 0.0722 * lin(b!);
}

const background = (locator: Locator) => locator.evaluate((el) => getComputedStyle(el).backgroundColor);

/** The contrast ratio of an element's text on its own background, or 0 when it is drawn faded. */
async function textContrast(locator: Locator): Promise<number> {
  const { color, backgroundColor, opacity } = await locator.evaluate((el) => getComputedStyle(el));
  if (Number(opacity) < 1) return 0;
  const [a, b] = [luminance(color), luminance(backgroundColor)].sort((x, y) => y - x);
  return (a! + 0.05) / (b! + 0.05);
}

async function preferences(page: Page, values: Record<string, string>) {
  await page.goto('./');
  await page.evaluate((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(`tavro.desktop.${key}`, value);
  }, values);
}

test('menus and popovers follow the dark theme, and the composer speaks Chinese', async ({ page }, testInfo) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await expect(page.locator('html')).toHaveAttribute('data-mantine-color-scheme', 'dark');
  await expect(composer).toHaveAttribute('placeholder', '规划、搜索、构建，尽管开口');
  await expect(page.locator('.tavro-composer-hint')).toHaveText('↵ 发送 · ⇧↵ 换行 · / 命令 · @ 提及 · ↑/↓ 历史 · Esc 停止');
  // The send button, off while the composer is empty, stays readable.
  await expect(page.getByTestId('composer-send')).toBeDisabled();
  expect(await textContrast(page.getByTestId('composer-send'))).toBeGreaterThan(3);

  await composer.fill('/');
  const slash = page.getByTestId('slash-menu');
  await expect(slash.locator('.tavro-composer-menu-group').first()).toHaveText('命令');
  await expect(slash.locator('[data-name="compact"]')).toContainText('压缩上下文');
  expect(luminance(await background(slash))).toBeLessThan(0.1);
  expect(luminance(await slash.evaluate((el) => getComputedStyle(el).color))).toBeGreaterThan(0.5);
  await page.screenshot({ path: testInfo.outputPath('slash-dark-zh.png') });

  await composer.fill('@');
  const mention = page.getByTestId('mention-menu');
  await expect(mention.locator('.tavro-composer-menu-group').first()).toHaveText('系统上下文');
  expect(luminance(await background(mention))).toBeLessThan(0.1);
  await composer.fill('');

  // A Mantine popover of the toolbar draws on the dark scheme too.
  await page.getByTestId('composer-run-mode').click();
  const dropdown = page.locator('.mantine-Popover-dropdown').filter({ hasText: '运行模式' });
  await expect(dropdown).toBeVisible();
  expect(luminance(await background(dropdown))).toBeLessThan(0.1);
  await page.keyboard.press('Escape');

  // The light theme turns both the page's menus and Mantine's scheme light.
  await page.getByTestId('theme-toggle').click();
  await expect(page.locator('html')).toHaveAttribute('data-mantine-color-scheme', 'light');
  expect(await textContrast(page.getByTestId('composer-send'))).toBeGreaterThan(3);
  await composer.fill('/');
  expect(luminance(await background(page.getByTestId('slash-menu')))).toBeGreaterThan(0.7);
  await page.screenshot({ path: testInfo.outputPath('slash-light-zh.png') });
  expect(errors).toEqual([]);
});

test('the conversation width setting sets the transcript column and the composer', async ({ page }) => {
  for (const [width, px] of [
    ['narrow', 640],
    ['default', 720],
    ['wide', 840],
  ] as const) {
    await preferences(page, { conversationWidth: width });
    const composer = await newSession(page);
    await composer.fill('hello');
    await composer.press('Enter');
    const column = page.locator('.transcript-turn-window');
    await expect(page.getByTestId('message-assistant').last()).toContainText('You said: hello');
    expect(await column.evaluate((el) => getComputedStyle(el).maxWidth)).toBe(`${px}px`);
    expect(await page.locator('.tavro-composer-dock').evaluate((el) => getComputedStyle(el).maxWidth)).toBe(`${px + 32}px`);
  }
});

test('code wrap makes long code lines wrap instead of scrolling sideways', async ({ page }) => {
  const longLine = `const value = ${JSON.stringify('x'.repeat(40))} + ${Array.from({ length: 30 }, (_, i) => `part${i}`).join(' + ')};`;
  for (const wrap of ['false', 'true']) {
    await preferences(page, { codeWrap: wrap });
    const composer = await newSession(page);
    await composer.fill(`show this\n\`\`\`ts\n${longLine}\n\`\`\``);
    await composer.press('Enter');
    const block = page.getByTestId('message-assistant').last().locator('.md-code-block');
    await expect(block).toBeVisible({ timeout: 15_000 });
    await expect(page.getByTestId('run-status-footer')).toHaveCount(0, { timeout: 15_000 });
    const line = block.locator('.md-code-line').first();
    const whiteSpace = await line.evaluate((el) => getComputedStyle(el).whiteSpace);
    const body = block.locator('.md-code-line').first().locator('xpath=..');
    const overflows = await body.evaluate((el) => el.scrollWidth > el.clientWidth + 1);
    if (wrap === 'true') {
      expect(whiteSpace).toBe('pre-wrap');
      expect(overflows).toBe(false);
    } else {
      expect(whiteSpace).not.toBe('pre-wrap');
    }
  }
});

test('a prompt naming files shows the reads grouped, names the file being read, and a file pill opens the file in the preview', async ({ page }, testInfo) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('看看 /work/demo/README.md 和 /work/demo/src/main.ts 有什么');
  await composer.press('Enter');
  await expect(page.getByTestId('run-status-footer')).toContainText('读取 /work/demo/README.md');
  const capsule = page.getByTestId('tool-batch-capsule');
  await expect(capsule).toContainText('正在探索代码库');
  await expect(capsule).toContainText('探索了 2 个文件', { timeout: 10_000 });
  await expect(page.getByTestId('message-user').last()).toContainText('刚刚');
  await page.screenshot({ path: testInfo.outputPath('reply-dark-zh.png') });

  await capsule.getByRole('button', { name: /探索了 2 个文件/ }).click();
  await capsule.locator('.tool-file-pill').first().click();
  await expect(page.getByTestId('doc-preview')).toHaveAttribute('data-status', 'ready');

  await page.getByTestId('theme-toggle').click();
  await page.getByTestId('locale-select').first().selectOption('en');
  await expect(capsule).toContainText('Explored 2 files');
  await page.screenshot({ path: testInfo.outputPath('reply-light-en.png') });
  expect(errors).toEqual([]);
});

test('the sidebar never scrolls sideways, however long a session name is', async ({ page }, testInfo) => {
  const composer = await newSession(page);
  await composer.fill(`一个很长很长的会话名称 ${'word '.repeat(30)}`);
  await composer.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toContainText('You said', { timeout: 15_000 });
  // Nothing from the sidebar up to the page may scroll sideways: a scroll container whose content is wider.
  const sideways = () =>
    page.locator('.tavro-sidebar-list').evaluate((list) => {
      const found: string[] = [];
      for (let el: Element | null = list; el; el = el.parentElement) {
        const x = getComputedStyle(el).overflowX;
        if ((x === 'auto' || x === 'scroll') && el.scrollWidth > el.clientWidth) found.push(`${el.tagName}.${el.className}`);
      }
      return found;
    });
  expect(await sideways()).toEqual([]);
  await page.locator('.tavro-session-row').first().hover();
  expect(await sideways()).toEqual([]);
  await page.screenshot({ path: testInfo.outputPath('sidebar-dark-zh.png') });
});
