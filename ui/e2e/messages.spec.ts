import { expect, test } from './fixtures';

const REPLY_SOURCE = [
  'Render check below.',
  '',
  '## Rendering check',
  '',
  'Some **bold** text, a [link](https://example.com) and a table:',
  '',
  '| size | note |',
  '|---|---|',
  `| 1024 | ${'a note long enough to fill the column '.repeat(6)}|`,
  '',
  '$$E = mc^2$$',
  '',
  '```mermaid',
  'graph TD; A-->B',
  '```',
  '',
  '```ts',
  'const answer: number = 42;',
  'export function double(x: number) {',
  '  return x * 2;',
  '}',
  '```',
].join('\n');

test('a transcript with Markdown, a formula, a diagram and highlighted code renders cleanly', async ({ page }, testInfo) => {
  const errors: string[] = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto('./');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await page.getByTestId('new-session').click();
  const composer = page.getByTestId('composer-input');
  await expect(composer).toBeEnabled();
  await composer.fill(REPLY_SOURCE);
  await composer.press('Enter');

  const reply = page.getByTestId('message-assistant').last();
  await expect(reply).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  await expect(reply.locator('h2.md-h2')).toHaveText('Rendering check');
  await expect(reply.locator('.md-table-wrapper table.md-table')).toHaveCount(1);
  // A long cell beside a short one keeps the short one's word whole: "1024" stays on one line.
  const lines = (cell: string) =>
    reply.locator('.md-table td', { hasText: cell }).first().evaluate((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top))).size;
    });
  expect(await lines('1024')).toBe(1);
  expect(await lines('a note long enough')).toBeGreaterThan(1);
  await expect(reply.locator('a.md-link')).toHaveAttribute('target', '_blank');
  await expect(reply.locator('.md-math-display .katex')).toHaveCount(1, { timeout: 15_000 });
  // The formula is drawn in its own faces, not a fallback: the build keeps one format of them.
  await expect
    .poll(() => page.evaluate(() => [...document.fonts].filter((f) => f.family.startsWith('KaTeX_Main') && f.status === 'loaded').length), { timeout: 10_000 })
    .toBeGreaterThan(0);
  await expect(reply.locator('.md-diagram[data-diagram-ready="true"] svg')).toHaveCount(1, { timeout: 15_000 });
  await expect(reply.locator('.md-diagram svg')).toContainText('A');
  const code = reply.locator('.md-code-block[data-lang="ts"]');
  await expect(code).toHaveAttribute('data-highlighted', 'true', { timeout: 15_000 });
  await expect(code.locator('.md-code-line')).toHaveCount(4);
  await reply.screenshot({ path: testInfo.outputPath('transcript.png') });
  expect(errors).toEqual([]);
});

test('the heavy renderers are not loaded before a message needs them', async ({ page }) => {
  const scripts: string[] = [];
  page.on('request', (r) => r.resourceType() === 'script' && scripts.push(r.url()));
  await page.goto('./');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  expect(scripts.some((u) => /mermaid|katex|shiki/i.test(u))).toBe(false);
});

test('code is highlighted on the page when no worker can start, from the one copy of the grammars', async ({ page }) => {
  await page.addInitScript(() => {
    // A web view without workers.
    Reflect.deleteProperty(window, 'Worker');
  });
  const scripts: string[] = [];
  page.on('request', (r) => r.resourceType() === 'script' && scripts.push(new URL(r.url()).pathname));
  await page.goto('./');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  await page.getByTestId('new-session').click();
  const composer = page.getByTestId('composer-input');
  await expect(composer).toBeEnabled();
  await composer.fill(REPLY_SOURCE);
  await composer.press('Enter');
  const reply = page.getByTestId('message-assistant').last();
  await expect(reply).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  const code = reply.locator('.md-code-block[data-lang="ts"]');
  await expect(code).toHaveAttribute('data-highlighted', 'true', { timeout: 15_000 });
  await expect(code.locator('span[style*="color"]').first()).toBeVisible();
  // The page ran the worker's own module: there is no second highlighter in the build.
  expect(scripts.some((p) => /highlight\.worker-/.test(p))).toBe(true);
  expect(scripts.some((p) => /highlightEngine-/.test(p))).toBe(false);
});
