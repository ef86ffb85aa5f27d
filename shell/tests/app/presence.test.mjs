// A host that dies comes back by itself: the badge says the app is reconnecting, and the page is
// ready again without a reload because the restarted host announces its readiness.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { binary, startApp, waitForHostReady } from './appFixture.mjs';
import { Key } from './webdriver.mjs';

let app;

/** The newest app process, and the host it runs as its child. */
function appProcess() {
  const out = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,args='], { encoding: 'utf8' });
  const rows = out
    .trim()
    .split('\n')
    .map((l) => l.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/))
    .filter(Boolean)
    .map(([, pid, ppid, args]) => ({ pid: Number(pid), ppid: Number(ppid), args }));
  const appRow = rows.filter((r) => r.args === binary || r.args.startsWith(`${binary} `)).at(-1);
  assert.ok(appRow, 'the app process runs');
  const host = rows.find((r) => r.ppid === appRow.pid && r.args.includes('host-serve'));
  return { pid: appRow.pid, hostPid: host?.pid ?? null };
}

before(async () => {
  ({ app } = await startApp({ name: 'presence' }));
});

after(async () => {
  await app?.close();
});

test('a killed host comes back by itself, the page is ready again without a reload and the next prompt works', async () => {
  const { hostPid } = appProcess();
  assert.ok(hostPid, 'the host runs as a child of the app');
  process.kill(hostPid, 'SIGKILL');

  // The badge draws its label in capitals.
  await app.waitForText('HOST：正在连接…', { timeoutMs: 15000 });
  await app.waitForText('HOST：SDK', { timeoutMs: 60000 });
  await waitForHostReady(app, 5000);
  assert.notEqual(appProcess().hostPid, hostPid, 'a new host runs');

  // The next prompt works on the new host.
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`after the restart${Key.Enter}`);
  await app.waitForText('You said: after the restart', { exact: false, within: '[data-testid="message-assistant"]', timeoutMs: 30000 });
});
