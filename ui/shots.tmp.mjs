// Throwaway: screenshots of the landing, open-project flow and a streamed reply, both themes and locales.
import { chromium } from '@playwright/test';
const base = process.argv[2];
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'] });
for (const locale of ['zh-CN', 'en']) {
  for (const theme of ['dark', 'light']) {
    const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await ctx.newPage();
    const tag = `${theme}-${locale}`;
    await page.goto(base);
    await page.evaluate((l) => localStorage.setItem('tavro.desktop.locale', l), locale);
    await page.goto(base);
    await page.waitForSelector('[data-testid="host-status"][data-ready="true"]');
    const mode = await page.locator('html').getAttribute('data-mantine-color-scheme');
    if (mode !== theme) await page.getByRole('button', { name: theme === 'light' ? /浅色|light/i : /深色|dark/i }).first().click();
    await page.waitForTimeout(400);
    await page.screenshot({ path: `/tmp/shots/landing-${tag}.png` });
    await page.keyboard.press('Control+o');
    await page.waitForTimeout(400);
    await page.screenshot({ path: `/tmp/shots/open-dialog-${tag}.png` });
    await page.keyboard.type('/home/me/project');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(800);
    await page.screenshot({ path: `/tmp/shots/open-trust-${tag}.png` });
    await page.keyboard.press('Escape');
    await page.getByTestId('new-session').click();
    const composer = page.getByTestId('composer-input');
    await composer.fill('__TAVRO_TOOL_CARDS__ please read ./src/app.ts and ./README.md and explain the layout');
    await composer.press('Enter');
    await page.waitForTimeout(3000);
    await page.screenshot({ path: `/tmp/shots/reply-${tag}.png` });
    await ctx.close();
  }
}
await browser.close();
