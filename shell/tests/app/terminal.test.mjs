// A person uses the terminal dock of the real app: a shell in the project folder, a
// full-screen program, the size following the panel, a flood that does not bury what they
// type, a right panel tab per terminal, and closing a terminal ends its shell. The screen is read
// from the terminal's rows.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readlinkSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { Key, waitFor } from './webdriver.mjs';

let app;
let project;

before(async () => {
  ({ app, project } = await startApp({ name: 'terminal' }));
});

after(async () => {
  await app?.close();
});

/** The visible lines of the active terminal, as its rows show them. */
function screen() {
  return app.execute(
    `const slot = document.querySelector('[data-testid="terminal-slot"]');
     if (!slot) return '';
     return [...slot.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent.replace(/\\u00a0/g, ' ').trimEnd()).join('\\n');`,
  );
}

async function waitForScreen(pattern, timeoutMs = 20000) {
  let last = '';
  try {
    return await waitFor(
      async () => {
        last = await screen();
        return pattern.test(last) ? last : null;
      },
      timeoutMs,
      `${pattern} in the terminal`,
    );
  } catch (error) {
    throw new Error(`${error.message}\n--- terminal shows ---\n${last}`);
  }
}

/** Types a line into the terminal, which has the keyboard. */
async function run(line) {
  await app.typeIntoFocused(`${line}\n`);
}

async function focusTerminal() {
  const slot = await app.find('[data-testid="terminal-slot"] .xterm');
  await app.click(slot);
}

/** The right panel's terminal tabs as "id:label", the shown one marked with "*". */
function rightTabs() {
  return app.execute(
    `return [...document.querySelectorAll('[data-testid="right-panel"] [role="tab"][data-tab-id^="terminal"]')]
       .map((tab) => tab.dataset.tabId + ':' + tab.textContent.trim() + (tab.getAttribute('aria-selected') === 'true' ? '*' : '')).join(',');`,
  );
}

/** Pids of processes whose working folder is `folder`. */
function processesIn(folder) {
  const pids = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/cwd`) === folder) pids.push(pid);
    } catch {
      // gone, or not ours
    }
  }
  return pids;
}

test('a terminal in the project folder: commands, vim, resizing, a flood while typing, closing', async () => {
  await app.keys(Key.Control, 'k');
  await app.typeIntoFocused('terminal');
  await app.keys(Key.Enter);
  await app.waitForText('zsh1', { within: '[data-testid="right-panel"] [role="tablist"]' });
  await waitForScreen(/[#$] ?$/m);

  // A second terminal in the project folder, chosen in the sessions sidebar.
  await app.clickText('管理终端会话');
  await app.waitForText('终端会话', { within: '[data-testid="terminal-sessions-sidebar"]' });
  const folder = await app.find('[data-testid="terminal-sessions-sidebar"] input');
  await app.click(folder);
  await app.execute(`const input = document.querySelector('[data-testid="terminal-sessions-sidebar"] input'); input.select();`);
  await app.typeIntoFocused(project);
  await app.clickText('在此打开');
  await app.waitForText('2 个终端');
  await app.clickText('隐藏终端会话');
  await waitForScreen(/[#$] ?$/m);

  // Each terminal has its own tab in the right panel, named after it; the bare tab is gone.
  await waitFor(() => rightTabs().then((tabs) => (tabs === 'terminal-1:zsh1,terminal-2:zsh2*' ? tabs : null)), 10000, 'a right panel tab per terminal');
  // Picking a terminal's tab shows it; the other one keeps its shell.
  await app.click(await app.find('[data-testid="right-panel"] [data-tab-id="terminal-1"]'));
  await waitFor(() => app.execute(`return document.querySelector('[data-testid="terminal-slot"]')?.dataset.sessionId === 'terminal-1' || null;`), 10000, 'zsh1 shown');
  assert.equal(await rightTabs(), 'terminal-1:zsh1*,terminal-2:zsh2');
  await app.click(await app.find('[data-testid="right-panel"] [data-tab-id="terminal-2"]'));
  await waitFor(() => app.execute(`return document.querySelector('[data-testid="terminal-slot"]')?.dataset.sessionId === 'terminal-2' || null;`), 10000, 'zsh2 shown');
  await focusTerminal();

  // The panel is narrow: the checks print short lines that do not wrap.
  await run(`[ "$PWD" = "${project}" ] && echo in-''project`);
  await waitForScreen(/^in-project$/m);
  await run(`printf 'p%s-%s\\n' rint ed`);
  await waitForScreen(/^print-ed$/m);

  // A full-screen program takes the screen and gives it back.
  await run('vim -u NONE');
  await waitForScreen(/^~\s*$[\s\S]*^~\s*$/m);
  await app.typeIntoFocused(':q\n');
  await waitForScreen(/^print-ed$/m);

  // The terminal follows the panel's size.
  await run('stty size');
  const before = await waitForScreen(/^(\d+) (\d+)$/m);
  const [, rows1, cols1] = /^(\d+) (\d+)$/m.exec(before);
  await app.clickText('展开面板');
  await focusTerminal();
  // The terminal is fitted a moment after its panel settles.
  await new Promise((resolve) => setTimeout(resolve, 500));
  await run('clear; stty size');
  const wide = await waitFor(
    async () => {
      const m = /^(\d+) (\d+)$/m.exec(await screen());
      return m && Number(m[2]) > Number(cols1) ? m : null;
    },
    20000,
    'a wider terminal',
  );
  assert.ok(Number(wide[1]) >= Number(rows1), `rows ${wide[1]} after ${rows1}`);

  // A flood pours out while the person types; what they typed arrives whole and in order.
  // 20 MB, far past the shell's pause mark, so the page's acknowledgements drive it for many
  // rounds; it takes a few seconds to draw (TAVRO_TERMINAL_FLOOD_BYTES sets another size). The
  // flood ends inside a line, so the end marker starts a line of its own and cannot wrap.
  const flood = Number(process.env.TAVRO_TERMINAL_FLOOD_BYTES ?? 20_000_000);
  const floodStarted = Date.now();
  await run(`clear; yes 0123456789abcdefghijklmnopqrstuvwxyz | head -c ${flood}; echo; echo flood-d""one`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const typed = 'typed-Zq9-0123456789-the-quick-brown-fox';
  await run(`echo ${typed.slice(0, 10)}""${typed.slice(10)}`);
  // Typed while the flood ran, the line is echoed among its output and runs after it: its output
  // may follow the prompt that came back.
  await waitForScreen(new RegExp(`flood-done$[\\s\\S]*^(?:[#$] )?${typed}$`, 'm'), 300000);
  console.log(`# ${flood} bytes drawn in ${Date.now() - floodStarted} ms`);

  // A selection in the terminal (the typed line) goes to the conversation through the right-click menu.
  // The word's place on screen: its second character in the row that shows it (after the prompt
  // when the line ran behind the flood).
  const word = await app.execute(
    `const row = [...document.querySelectorAll('[data-testid="terminal-slot"] .xterm-rows > div')].find((r) => r.textContent.replace(/\\u00a0/g, ' ').trim().endsWith(arguments[0]));
     let at = row.textContent.replace(/\\u00a0/g, ' ').indexOf(arguments[0]) + 1;
     const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       if (at < node.length) {
         const range = document.createRange();
         range.setStart(node, at);
         range.setEnd(node, at + 1);
         const box = range.getBoundingClientRect();
         return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
       }
       at -= node.length;
     }
     return null;`,
    typed,
  );
  assert.ok(word, 'the typed line is on screen');
  const at = { type: 'pointerMove', origin: 'viewport', x: word.x, y: word.y };
  const click = (button) => [{ type: 'pointerDown', button }, { type: 'pointerUp', button }];
  const pointer = (actions) => app.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  // A double click selects the word; a right click on it opens the menu.
  await pointer([at, ...click(0), ...click(0)]);
  await pointer([at, ...click(2)]);
  await app.waitForText('终端选区');
  await app.clickText('添加到对话');
  await waitFor(
    () => app.execute(`return [...document.querySelectorAll('.tavro-context-chip')].some((chip) => (chip.title || '').includes(arguments[0]));`, typed),
    10000,
    'the selection as a reference in the composer',
  );

  // Closing the terminal's tab ends its shell.
  assert.ok(processesIn(project).length > 0, 'the shell runs in the project folder');
  await app.clickText('管理终端会话');
  await app.clickText('关闭 zsh2');
  await app.waitForText('1 个终端');
  assert.equal(await app.findByText('zsh2', { within: '[data-testid="terminal-dock"]' }), null);
  await waitFor(() => (processesIn(project).length === 0 ? true : null), 10000, 'no process left in the project folder');
  // The closed terminal's tab went with it.
  await waitFor(() => rightTabs().then((tabs) => (tabs === 'terminal-1:zsh1*' ? tabs : null)), 10000, 'only zsh1 left in the right panel');

  // The right panel's "+" for a terminal opens a new one; closing its tab there closes it too.
  await app.clickText('新建标签', { within: '[data-testid="right-panel"]' });
  await app.clickText('zsh', { within: '[data-testid="right-panel"] [role="menu"]', exact: true });
  await waitFor(() => rightTabs().then((tabs) => (tabs === 'terminal-1:zsh1,terminal-3:zsh3*' ? tabs : null)), 10000, 'zsh3 in the right panel');
  await app.click(await app.find('[data-testid="right-panel"] [data-tab-id="terminal-3"] button'));
  await app.waitForText('1 个终端', { within: '[data-testid="terminal-sessions-sidebar"]' });
  assert.equal(await rightTabs(), 'terminal-1:zsh1*');
  // The dock draws no strip of its own: each name is in the right panel's strip, and in the
  // sidebar while it is open.
  await app.clickText('隐藏终端会话');
  assert.equal(await app.findByText('zsh1', { within: '[data-testid="terminal-dock"]' }), null);
});

test('closing the last terminal tab closes the terminal; opening the terminal again starts a fresh shell', async () => {
  await app.click(await app.find('[data-testid="right-panel"] [data-tab-id="terminal-1"] button'));
  await waitFor(() => rightTabs().then((tabs) => (tabs === '' ? true : null)), 10000, 'no terminal tab left');
  await waitFor(() => app.execute(`return document.querySelector('[data-testid="terminal-dock"]') === null || null;`), 10000, 'the dock gone with its tab');
  await waitFor(() => (processesIn(project).length === 0 ? true : null), 10000, 'no shell left in the project folder');

  // From the command palette: a fresh session and its shell, not an empty dock.
  await app.keys(Key.Control, 'k');
  await app.typeIntoFocused('terminal');
  await app.keys(Key.Enter);
  await waitFor(() => rightTabs().then((tabs) => (tabs === 'terminal-4:zsh4*' ? tabs : null)), 10000, 'a fresh terminal tab');
  await waitForScreen(/[#$] ?$/m);
  assert.equal(await app.findByText('没有打开的终端会话。'), null);

  // And from the right panel's "+", after closing that one too.
  await app.click(await app.find('[data-testid="right-panel"] [data-tab-id="terminal-4"] button'));
  await waitFor(() => rightTabs().then((tabs) => (tabs === '' ? true : null)), 10000, 'no terminal tab left');
  await app.clickText('新建标签', { within: '[data-testid="right-panel"]' });
  await app.clickText('zsh', { within: '[data-testid="right-panel"] [role="menu"]', exact: true });
  await waitFor(() => rightTabs().then((tabs) => (tabs === 'terminal-5:zsh5*' ? tabs : null)), 10000, 'a fresh terminal tab from "+"');
  await waitForScreen(/[#$] ?$/m);
  await focusTerminal();
  // After the right click of the first test a typed line end no longer reaches the terminal as
  // Enter, nor do shifted characters type (a harness quirk), so the key is pressed.
  await app.typeIntoFocused("echo fr''esh");
  await app.keys(Key.Enter);
  await waitForScreen(/^fresh$/m);

  // Output keeps flowing to a terminal out of sight: its program finishes while another terminal
  // is shown, and its screen is whole and in order when it is shown again.
  // Typed in the project folder, where the terminal starts: shifted characters no longer type
  // after the right click, so no path is spelled out.
  const finished = path.join(project, 'seq-finished');
  await app.typeIntoFocused("seq 1 300000; echo se''q-done; touch seq-finished");
  await app.keys(Key.Enter);
  await app.clickText('新建终端会话', { within: '[data-testid="terminal-dock"]' });
  await waitFor(() => rightTabs().then((tabs) => (tabs === 'terminal-5:zsh5,terminal-6:zsh6*' ? tabs : null)), 10000, 'zsh6 beside zsh5');
  await waitFor(() => (existsSync(finished) ? true : null), 30000, 'the hidden terminal\'s program to finish');
  await app.click(await app.find('[data-testid="right-panel"] [data-tab-id="terminal-5"]'));
  await waitForScreen(/^299999\n300000\nseq-done\n[#$] ?$/m);
});
