// A run that ends while the person is in another window reaches them as a desktop
// notification, and clicking it brings the app forward on that run's session.
// The notification server is a real one on the private session bus; the other
// window is a real X window that takes the keyboard focus.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { desktopCall, notifications, startFakeDesktop, stopFakeDesktop } from './fakeDesktop.mjs';
import { Key, waitFor } from './webdriver.mjs';


let desktop;
let other;
let app;



const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
const focusedWindow = () => xdotool('getwindowfocus');
const appWindow = () => xdotool('search', '--onlyvisible', '--name', '^tavro$').split('\n')[0];

/**
 * Another application's window, to switch to as a person would. It also tells the X
 * server's time (a line on its stdin asks), which a notification server puts in the
 * activation token of a click.
 */
async function startOtherWindow() {
  const script = `
import sys, gi
gi.require_version('Gtk', '3.0')
gi.require_version('GdkX11', '3.0')
from gi.repository import Gtk, GdkX11, GLib
w = Gtk.Window(title='other application')
w.set_default_size(300, 200)
w.connect('destroy', Gtk.main_quit)
w.show_all()
def ask(channel, condition):
    channel.readline()
    print('time', GdkX11.x11_get_server_time(w.get_window()), flush=True)
    return True
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN, ask)
print('ready', flush=True)
Gtk.main()
`;
  const child = spawn('/usr/bin/python3', ['-c', script], { stdio: ['pipe', 'pipe', 'inherit'] });
  let lines = '';
  child.stdout.on('data', (d) => (lines += d));
  await waitFor(() => lines.includes('ready'), 15000, 'the other window');
  child.serverTime = async () => {
    const seen = lines.length;
    child.stdin.write('time\n');
    const answer = await waitFor(() => lines.slice(seen).match(/time (\d+)/), 5000, 'the X server time');
    return answer[1];
  };
  return child;
}

before(async () => {
  desktop = await startFakeDesktop();
  ({ app } = await startApp({ name: 'notify' }));
  other = await startOtherWindow();
});

after(async () => {
  await app?.close();
  other?.kill();
  stopFakeDesktop(desktop);
});

/** Starts a session named by its first prompt and waits for its reply. */
async function sessionWithReply(prompt) {
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`${prompt}${Key.Enter}`);
  await app.waitForText(`You said: ${prompt}`, { exact: false, timeoutMs: 30000 });
}

test('a run that ends while the app is in the background notifies, and the click brings its session forward', async () => {
  await sessionWithReply('first session');

  // A long prompt makes a reply long enough to do other things while it streams.
  const longPrompt = `background work ${'and more '.repeat(300)}`.trim();
  await app.clickText('新建会话');
  await app.click(await app.find('[data-testid="composer-input"]'));
  await app.typeIntoFocused(`${longPrompt}${Key.Enter}`);
  await app.waitForText('background work', { exact: false, within: '[data-testid="message-assistant"]', timeoutMs: 30000 });

  // While it runs the person looks at the first session, then switches to another application.
  await app.clickText('first session');
  await app.waitForText('You said: first session', { exact: false });
  const otherWindow = xdotool('search', '--onlyvisible', '--name', '^other application$').split('\n')[0];
  xdotool('windowfocus', '--sync', otherWindow);
  assert.equal(await app.findByText('You said: background work', { exact: false }), null, 'the running session is not on screen');

  const shown = await waitFor(() => notifications().at(-1), 60000, 'a desktop notification for the finished run');
  assert.equal(focusedWindow(), otherWindow, 'the app did not take the focus by itself');

  desktopCall('ClickAt', String(shown.id), 'default', await other.serverTime());
  await waitFor(() => focusedWindow() === appWindow(), 10000, 'the app window to come forward');
  await app.waitForText('You said: background work', { exact: false, within: '[data-testid="message-assistant"]', timeoutMs: 10000 });
  assert.equal(await app.findByText('You said: first session', { exact: false }), null, 'the clicked session is the one on screen');
});
