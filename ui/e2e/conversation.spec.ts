import { expect, newSession, test, watchErrors } from './fixtures';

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
  await expect(page.getByTestId('composer-send')).toHaveText('排队跟进');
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

test('pauses a long run and continues it from the paused checkpoint', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('a fairly long reply to pause mid way');
  await composer.press('Enter');
  const replies = page.getByTestId('message-assistant');
  await expect(replies.last()).toContainText('chunk', { timeout: 10_000 });
  // The first prompt of a new session is no session being opened: its reply streams in view.
  expect(await page.getByTestId('transcript-opening-state').count()).toBe(0);
  await page.getByTestId('composer-pause').click();
  // Paused: the run controls give way to Continue / Discard pause, and the partial reply stays.
  await expect(page.getByTestId('composer-continue')).toBeVisible();
  await expect(page.getByTestId('composer-pause')).toHaveCount(0);
  await expect(page.getByTestId('run-status-footer')).toHaveCount(0);
  const partial = await replies.last().innerText();
  expect(partial).toContain('You said: a fairly long reply to pause mid way');

  await page.getByTestId('composer-continue').click();
  await expect(page.getByTestId('composer-continue')).toHaveCount(0);
  await expect(replies.last()).toContainText('You said: Continue the interrupted task', { timeout: 20_000 });
  await expect(replies.last()).toHaveAttribute('data-status', 'done');
  await expect(page.getByTestId('composer-send')).toHaveText('发送');
  expect(errors).toEqual([]);
});

test('a run waits on the permission bar and goes on once the request is allowed', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('echo this __TAVRO_PERMISSION__');
  await composer.press('Enter');
  const bar = page.getByTestId('permission-bar');
  await expect(bar).toBeVisible();
  await expect(bar).toContainText('需要你的批准');
  await expect(bar).toContainText('Run mock_echo');
  // While it waits, the reply has not started and the footer gives way to the bar and the waiting row.
  await expect(page.getByTestId('run-status-footer')).toHaveCount(0);
  await expect(page.locator('[data-live="waiting"]')).toContainText('等待你批准 · Run mock_echo');
  await expect(page.getByTestId('message-assistant').last()).not.toContainText('You said');

  await bar.locator('[data-decision="allow-once"]').click();
  await expect(bar).toHaveCount(0);
  const reply = page.getByTestId('message-assistant').last();
  await expect(reply).toContainText('You said: echo this', { timeout: 20_000 });
  await expect(reply).toHaveAttribute('data-status', 'done');
  await expect(reply).not.toContainText('Permission denied');

  // "Once" is not remembered: the next request asks again, and Escape (outside the composer) denies it.
  await composer.fill('again __TAVRO_PERMISSION__');
  await composer.press('Enter');
  await expect(bar).toBeVisible();
  await page.getByTestId('chat-stream').focus();
  await page.keyboard.press('Escape');
  await expect(bar).toHaveCount(0);
  await expect(page.getByTestId('message-assistant').last()).toContainText('Permission denied: mock_echo did not run.', { timeout: 20_000 });
  expect(errors).toEqual([]);
});

test('a queued follow-up can be rewritten while it waits, and runs with the new text', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  // A run waiting for permission stays live as long as needed.
  await composer.fill('hold on __TAVRO_PERMISSION__');
  await composer.press('Enter');
  await expect(page.getByTestId('permission-bar')).toBeVisible();
  await composer.fill('first draft');
  await composer.press('Enter');
  const item = page.getByTestId('queue-item');
  await expect(item).toHaveCount(1);
  await expect(item).toContainText('first draft');

  await composer.fill('unsent words');
  await item.getByTestId('queue-item-edit').click();
  await expect(composer).toHaveValue('first draft');
  await expect(page.getByTestId('composer-editing-badge')).toBeVisible();
  await composer.fill('second draft');
  await composer.press('Enter');
  await expect(item).toContainText('second draft');
  await expect(page.getByTestId('composer-editing-badge')).toHaveCount(0);
  // What the composer held before the edit comes back.
  await expect(composer).toHaveValue('unsent words');
  await composer.fill('');

  await page.getByTestId('permission-bar').locator('[data-decision="allow-session"]').click();
  await expect(page.getByTestId('message-assistant').last()).toContainText('You said: second draft', { timeout: 20_000 });
  await expect(item).toHaveCount(0);
  expect(errors).toEqual([]);
});

test('editing a sent prompt branches from it instead of appending a copy', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  for (const text of ['first question', 'second question']) {
    await composer.fill(text);
    await composer.press('Enter');
    await expect(page.getByTestId('message-assistant').last()).toContainText(`You said: ${text}`);
    await expect(page.getByTestId('composer-send')).toHaveText('发送');
  }
  await page.getByTestId('message-user').first().locator('[data-action="edit"]').click();
  const box = page.getByTestId('message-edit-box');
  await box.locator('textarea').fill('first question, revised');
  await box.getByRole('button', { name: '发送新版本' }).click();
  await expect(page.getByTestId('message-assistant').last()).toContainText('You said: first question, revised', { timeout: 20_000 });
  await expect(page.getByTestId('message-user')).toHaveCount(1);
  await expect(page.getByTestId('message-user')).toContainText('first question, revised');
  // The revised prompt is a fork of the first: its switcher leads back to the original branch.
  const forked = page.getByTestId('message-user').first();
  await expect(forked.getByTestId('branch-switcher')).toContainText('2/2');
  await expect(forked.getByTestId('forked-prompt-note')).toBeVisible();
  await forked.getByTestId('branch-switcher').getByRole('button', { name: '‹' }).click();
  await expect(page.getByTestId('message-user')).toHaveCount(2);
  await expect(page.getByTestId('message-user').first()).toContainText('first question');
  await expect(page.getByTestId('message-user').first().getByTestId('branch-switcher')).toContainText('1/2');
  expect(errors).toEqual([]);
});

test('the fold rail names the open work fold the reader scrolled into and collapses it', async ({ page }) => {
  const errors = watchErrors(page);
  await page.setViewportSize({ width: 1100, height: 520 });
  const composer = await newSession(page);
  // Sample tool work, then a run that stays live waiting for permission: its finished work is an open fold.
  await composer.fill('show the tool cards __TAVRO_TOOL_CARDS__ __TAVRO_PERMISSION__');
  await composer.press('Enter');
  const row = page.locator('[data-live="waiting"]');
  await expect(row).toHaveAttribute('data-fold-open', 'true');
  await expect(row).toHaveAttribute('data-fold-header', /^live-/);

  // Scroll the fold's header just above the top: the rail names the fold the reader is inside.
  const stream = page.getByTestId('chat-stream');
  await stream.evaluate((el) => {
    const header = el.querySelector<HTMLElement>('[data-live="waiting"]')!;
    el.scrollTop += header.getBoundingClientRect().top - el.getBoundingClientRect().top + 40;
  });
  const rail = page.getByTestId('transcript-fold-rail');
  await expect(rail).toBeVisible();
  await expect(rail).toContainText('等待你批准');
  await rail.getByRole('button', { name: '收起' }).click();
  await expect(row).toHaveAttribute('data-fold-open', 'false');
  await expect(rail).toHaveCount(0);
  // The collapsed header stays on screen where the reader can find it.
  const top = await row.evaluate((el) => el.getBoundingClientRect().top - el.closest('[data-testid="chat-stream"]')!.getBoundingClientRect().top);
  expect(top).toBeGreaterThan(-60);
  expect(top).toBeLessThan(520);
  await page.getByTestId('permission-bar').locator('[data-decision="allow-once"]').click();
  await expect(page.getByTestId('composer-send')).toHaveText('发送', { timeout: 20_000 });
  expect(errors).toEqual([]);
});

test('a run that repeated itself leaves an idle-loop card that the host lets the user dismiss', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('loop please __TAVRO_IDLE_LOOP__');
  await composer.press('Enter');
  await expect(page.getByTestId('composer-send')).toHaveText('发送', { timeout: 20_000 });
  const card = page.getByTestId('run-idle-loop-card');
  await expect(card).toHaveAttribute('data-variant', 'recovered');
  await expect(card).toContainText('mock-model');
  await expect(card).toContainText('第 3–8 次工具调用');
  await expect(card).toContainText('1 分 5 秒');
  await expect(card).toContainText('mock_echo 6 次');
  await card.getByTestId('idle-loop-dismiss').click();
  await expect(card).toHaveCount(0);
  expect(errors).toEqual([]);
});

test('the slash menu completes a command and the mention menu adds a context', async ({ page }) => {
  const composer = await newSession(page);
  await composer.fill('/flash');
  const slash = page.getByTestId('slash-menu');
  await expect(slash).toBeVisible();
  await expect(slash.getByTestId('composer-menu-item').first()).toHaveAttribute('data-name', 'flashcards');
  await composer.press('Escape');
  await expect(slash).toHaveCount(0);

  await composer.fill('');
  await composer.pressSequentially('look at @git:d');
  const mention = page.getByTestId('mention-menu');
  await expect(mention).toBeVisible();
  await expect(mention.getByTestId('composer-menu-item')).toHaveCount(1);
  await composer.press('Enter');
  await expect(mention).toHaveCount(0);
  await expect(composer).toHaveValue('look at @git:diff ');
  await composer.pressSequentially('@nothing-matches');
  await expect(page.getByTestId('mention-menu')).toContainText('没有匹配的上下文');
});

test('the menus work when the person types before their code is in', async ({ page }) => {
  // The menus' chunk is held back until released, as on a slow start; each page load holds it anew.
  let held = Promise.resolve();
  let release = () => {};
  const hold = () => (held = new Promise<void>((resolve) => (release = resolve)));
  await page.route('**/assets/composerMenus-*.js', async (route) => {
    await held;
    await route.continue();
  });

  // A menu opened while waiting shows once the code is in, with no empty list before it.
  hold();
  let composer = await newSession(page);
  await composer.fill('/flash');
  await expect(page.getByTestId('slash-menu')).toHaveCount(0);
  release();
  await expect(page.getByTestId('slash-menu').getByTestId('composer-menu-item').first()).toHaveAttribute('data-name', 'flashcards');

  // A slash command sent before the code is in is still read as one: goal mode, nothing sent.
  hold();
  composer = await newSession(page);
  await composer.fill('/goal');
  await composer.press('Enter');
  release();
  await expect(page.getByTestId('composer-mode')).toHaveAttribute('data-mode', 'goal');
  await expect(composer).toHaveValue('');
  await expect(page.getByTestId('message-user')).toHaveCount(0);
});

test('text typed right after picking a mention lands after it, even when the page paints late', async ({ page }) => {
  const composer = await newSession(page);
  // A busy page: every animation frame comes 150 ms late.
  await page.evaluate(() => {
    const frame = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => window.setTimeout(() => frame(callback), 150);
  });
  await composer.pressSequentially('look at @git:d');
  await expect(page.getByTestId('mention-menu')).toBeVisible();
  await composer.press('Enter');
  await composer.pressSequentially('and more', { delay: 40 });
  await expect(composer).toHaveValue('look at @git:diff and more');
});

test('the render-stress marker streams its whole reply without an uncaught error', async ({ page }) => {
  // 500 history messages and a 100,000-character reply streamed into the page: minutes on a busy machine.
  test.setTimeout(480_000);
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('stress run __TAVRO_RENDER_STRESS__');
  await composer.press('Enter');
  // The history arrives first; the run is over when the composer offers Send again.
  await expect(page.getByTestId('composer-send')).toHaveText('发送', { timeout: 450_000 });
  const reply = page.getByTestId('message-assistant').last();
  await expect(reply).toHaveAttribute('data-status', 'done');
  await expect(reply).toContainText('Render stress paragraph');
  expect(errors).toEqual([]);
});

test('reopening a long session pages older history in above the reader without moving it', async ({ page }) => {
  test.setTimeout(90_000);
  const errors = watchErrors(page);
  const composer = await newSession(page);
  // The stress marker lays down 500 history messages; the long reply after them is not needed here.
  await composer.fill('long history __TAVRO_RENDER_STRESS__');
  await composer.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toContainText('Render stress paragraph', { timeout: 30_000 });
  await page.getByTestId('composer-stop').click();
  await expect(page.getByTestId('composer-send')).toHaveText('发送', { timeout: 20_000 });

  // Reopen it: the host hands back its tail page, older pages load while scrolling up.
  await page.getByTestId('new-session').click();
  await page.getByTestId('session-item').filter({ hasText: 'long history' }).click();
  const stream = page.getByTestId('chat-stream');
  await expect(page.getByTestId('transcript-opening-state')).toHaveCount(0, { timeout: 10_000 });
  await expect(stream.locator('[data-message-id]').first()).toBeVisible();
  const before = await stream.evaluate((el) => el.scrollHeight);
  // First just short of the paging edge, so the turns at the top mount and settle; then to the top,
  // reading the anchor in the same task as the scroll, as the view does when the scroll arrives.
  await stream.evaluate((el) => {
    el.scrollTop = 300;
  });
  let settled = -1;
  await expect
    .poll(async () => {
      const height = await stream.evaluate((el) => new Promise<number>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(el.scrollHeight)))));
      const same = height === settled;
      settled = height;
      return same;
    }, { timeout: 10_000 })
    .toBe(true);
  const anchor = await stream.evaluate((el) => {
    el.scrollTop = 0;
    const top = el.getBoundingClientRect().top;
    const node = [...el.querySelectorAll<HTMLElement>('[data-message-id]')].find((n) => n.getBoundingClientRect().bottom > top)!;
    return { id: node.dataset.messageId!, offset: node.getBoundingClientRect().top - top };
  });
  await expect.poll(() => stream.evaluate((el) => el.scrollHeight), { timeout: 10_000 }).toBeGreaterThan(before + 500);
  // The message that was at the top is still where it was: the new page went in above it.
  const offsetOf = () =>
    stream.evaluate((el, id) => {
      const node = el.querySelector<HTMLElement>(`[data-message-id="${id}"]`);
      return node ? node.getBoundingClientRect().top - el.getBoundingClientRect().top : null;
    }, anchor.id);
  await expect.poll(async () => Math.abs(((await offsetOf()) ?? 1e6) - anchor.offset), { timeout: 5_000 }).toBeLessThan(40);
  expect(await stream.evaluate((el) => el.scrollTop)).toBeGreaterThan(500);
  await expect(page.getByTestId('jump-to-latest')).toBeVisible();
  expect(errors).toEqual([]);
});

test('a tall prompt starts folded and opens on click; Enter folds it again', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill(Array.from({ length: 8 }, (_, i) => `line ${i + 1} of a tall prompt`).join('\n'));
  await composer.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  const bubble = page.getByTestId('user-bubble').last();
  await expect(bubble).toHaveAttribute('data-collapsed', 'true');
  expect((await bubble.boundingBox())!.height).toBeLessThan(130);
  await bubble.click();
  await expect(bubble).toHaveAttribute('data-collapsed', 'false');
  await expect(bubble).toContainText('line 8 of a tall prompt');
  await bubble.press('Enter');
  await expect(bubble).toHaveAttribute('data-collapsed', 'true');
  expect(errors).toEqual([]);
});

test('the thinking row reads Thinking with a timer while it streams, then Thoughts, closed', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  await composer.fill('__TAVRO_THINKING__ think first');
  await composer.press('Enter');
  const row = page.getByTestId('thinking-row').last();
  await expect(row).toHaveAttribute('data-live', 'true');
  await expect(row.locator('.tavro-thinking-label')).toHaveText('思考中');
  await expect(row.locator('.tavro-thinking-body')).toContainText('Thinking step 1');
  await expect(page.getByTestId('message-assistant').last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  await expect(row).toHaveAttribute('data-live', 'false');
  await expect(row.locator('.tavro-thinking-label')).toHaveText('思考过程');
  await expect(row.locator('.tavro-thinking-time')).toHaveText(/^\d+s$/);
  await expect(row.locator('.tavro-thinking-body')).toHaveCount(0);
  await row.locator('.tavro-thinking-toggle').click();
  await expect(row.locator('.tavro-thinking-body')).toContainText('Thinking step 12');
  expect(errors).toEqual([]);
});
