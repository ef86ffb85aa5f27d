// Two conversations side by side, a side chat opened from a message and a pane whose session is
// deleted, through what a person sees and presses in the real app with the stand-in host.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { Key, waitFor } from './webdriver.mjs';

// The page's default locale is Chinese; these are the labels a person sees there.
const NEW_SESSION = '新建会话';
const OPEN_HERE = '在这里打开 Chat';
const START_SIDE_CHAT = '打开侧聊';

let app;

before(async () => {
  ({ app } = await startApp({ name: 'panes' }));
});

after(async () => {
  await app?.close();
});

/** The assistant answers each pane (or the side chat) shows, as a person reads them. */
function answers(scope) {
  return app.execute(
    `const root = document.querySelector(arguments[0]);
     return root ? [...root.querySelectorAll('[data-testid="message-assistant"]')].map((el) => el.innerText.replace(/\\s+/g, ' ').trim()) : [];`,
    scope,
  );
}

/** Clicks a composer inside `scope` and types a prompt, sending it once the composer holds it whole. */
async function send(scope, text) {
  await app.click(await app.find(`${scope} [data-testid="composer-input"]`));
  await app.typeIntoFocused(text);
  await app.waitForTruthy(`document.querySelector(${JSON.stringify(`${scope} [data-testid="composer-input"]`)})?.value === ${JSON.stringify(text)}`, 10000);
  await app.keys(Key.Enter);
}

const PRIMARY = '[data-pane-id="conversation-pane-primary"]';
const SECOND = '[data-pane-id]:not([data-pane-id="conversation-pane-primary"])';

test('split the stage, send in both panes and see both answer', async () => {
  await app.clickText(NEW_SESSION);
  await send(PRIMARY, 'hello from the first pane');
  await waitFor(async () => (await answers(PRIMARY)).some((t) => t.includes('You said: hello from the first pane')), 30000, 'the first answer');

  // Ctrl+D splits the stage; the new pane offers to open a Chat.
  await app.click(await app.find(`${PRIMARY} [data-testid="composer-input"]`));
  await app.keys(Key.Control, 'd');
  await app.clickText(OPEN_HERE);
  await app.waitForTruthy(`document.querySelector(${JSON.stringify(`${SECOND} [data-testid="composer-input"]`)})`, 30000);

  await send(SECOND, 'a fairly long reply in the second pane');
  await send(PRIMARY, 'and one more in the first pane');
  await waitFor(async () => (await answers(SECOND)).some((t) => t.includes('You said: a fairly long reply in the second pane')), 30000, 'the second pane answer');
  await waitFor(async () => (await answers(PRIMARY)).some((t) => t.includes('You said: and one more in the first pane')), 30000, 'the first pane second answer');
  // Each pane keeps its own conversation.
  assert.equal((await answers(SECOND)).length, 1);
  assert.equal((await answers(PRIMARY)).length, 2);
});

test('open a side chat from a message and talk in it', async () => {
  const message = await app.find(`${PRIMARY} [data-testid="message-assistant"]`);
  // A right click, as a person opens the message's menu.
  await app.command('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': message }, x: 0, y: 0 },
          { type: 'pointerDown', button: 2 },
          { type: 'pointerUp', button: 2 },
        ],
      },
    ],
  });
  await app.clickText(START_SIDE_CHAT);
  const SIDE = '[data-testid="side-chat"]';
  await app.waitForTruthy(`document.querySelector('${SIDE} [data-testid="context-ref-chip"]')`, 30000);
  await send(SIDE, 'what did it mean');
  await waitFor(async () => (await answers(SIDE)).some((t) => t.includes('You said: what did it mean')), 30000, 'the side chat answer');
  // The main conversation did not change.
  assert.equal((await answers(PRIMARY)).length, 2);
});

test('the command palette applies a Chat layout preset, and Ctrl+Alt+S brings the side chat back', async () => {
  const emptyPanes = () => app.execute(`return document.querySelectorAll('[data-testid="pane-open-here"]').length`);
  await app.keys(Key.Control, 'k');
  await app.typeIntoFocused('布局');
  await app.clickText('Chat 布局：4 个 Chat');
  // The two panes of the first test stay; two empty ones join them below.
  await waitFor(async () => (await emptyPanes()) === 2, 10000, 'two empty panes from the 4 preset');
  await app.keys(Key.Control, 'k');
  await app.typeIntoFocused('布局');
  await app.clickText('Chat 布局：1 个 Chat');
  await waitFor(async () => (await emptyPanes()) === 0 && (await app.findByText('当前')) === null, 10000, 'back to one pane');

  // The right panel is put away, then the side chat key opens it on the side chat. The panel keys
  // rest while a text box has the keyboard, so the person clicks into the transcript first.
  const INSERT = '插入最新回答到主会话';
  await app.clickText('You said: and one more in the first pane', { exact: false, within: PRIMARY });
  await app.keys(Key.Control, '\\');
  await waitFor(async () => (await app.findByText(INSERT)) === null, 10000, 'the right panel closed');
  await app.keys(Key.Control, Key.Alt, 's');
  await app.waitForText(INSERT, { timeoutMs: 20000 });
});

test('a pane whose session is deleted from the list goes back to offering a Chat', async () => {
  await app.click(await app.find(`${PRIMARY} [data-testid="composer-input"]`));
  await app.keys(Key.Control, 'd');
  await app.clickText(OPEN_HERE);
  await app.waitForTruthy(`document.querySelector(${JSON.stringify(`${SECOND} [data-testid="composer-input"]`)})`, 30000);
  await send(SECOND, 'a pane conversation to delete');
  await waitFor(async () => (await answers(SECOND)).some((t) => t.includes('You said: a pane conversation to delete')), 30000, 'the pane answer');

  // The row's buttons show while the pointer is over it; deleting asks for a second press.
  const LIST = '[data-testid="session-list"]';
  const name = await app.waitForText('a pane conversation to delete', { within: LIST });
  await app.command('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': name }, x: 0, y: 0 }] }],
  });
  const ROW = `${LIST} [data-testid="session-item"]:hover`;
  await app.clickText('永久删除', { within: ROW });
  await app.clickText('再按一次永久删除', { within: ROW });

  // The pane stays, empty and without an error; the main conversation is untouched.
  await app.waitForText(OPEN_HERE, { within: SECOND, timeoutMs: 20000 });
  assert.equal(await app.findByText('a pane conversation to delete', { within: LIST }), null);
  assert.equal(await app.execute(`return document.querySelectorAll('[data-pane-id]').length`), 2);
  assert.equal(await app.execute(`return document.querySelector(arguments[0] + ' [data-testid="pane-error"]')`, SECOND), null);
  assert.equal((await answers(PRIMARY)).length, 2);
});
