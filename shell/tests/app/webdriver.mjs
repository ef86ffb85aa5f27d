// A small W3C WebDriver client for driving the real app through WebKitWebDriver.
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitFor(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch (err) {
      lastError = err;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

export class WebDriverSession {
  constructor(base, sessionId, driver) {
    this.base = base;
    this.sessionId = sessionId;
    this.driver = driver;
  }

  /** Starts WebKitWebDriver and a session on the given application binary. */
  static async start({ binary, args = [], browserName = 'tavro', env = process.env }) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let driverLog = '';
    driver.stderr.on('data', (d) => (driverLog += d));
    const base = `http://127.0.0.1:${port}`;
    await waitFor(async () => (await fetch(`${base}/status`)).ok, 10000, 'WebKitWebDriver');
    const response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: { browserName, 'webkitgtk:browserOptions': { binary, args } },
        },
      }),
    });
    const body = await response.json();
    if (!response.ok) {
      driver.kill();
      throw new Error(`session not created: ${JSON.stringify(body.value)}\n${driverLog}`);
    }
    return new WebDriverSession(base, body.value.sessionId, driver);
  }

  async command(method, path, payload) {
    const response = await fetch(`${this.base}/session/${this.sessionId}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: payload === undefined ? undefined : JSON.stringify(payload),
    });
    const body = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(body.value)}`);
    return body.value;
  }

  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  /** Runs an async function body; it must call `arguments[arguments.length - 1](value)`. */
  executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', { script, args });
  }

  /** Evaluates `expression` in the page until it is truthy. */
  async waitForTruthy(expression, timeoutMs = 15000) {
    return waitFor(() => this.execute(`return (${expression});`), timeoutMs, expression);
  }

  /** The element reference of the first match of a CSS selector. */
  async find(css) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: css });
    return Object.values(value)[0];
  }

  click(element) {
    return this.command('POST', `/element/${element}/click`, {});
  }

  /** A right click on the element's centre, as a mouse does it (the page sees a contextmenu event). */
  contextClick(element) {
    const origin = { 'element-6066-11e4-a52e-4f735466cecf': element };
    const actions = [
      { type: 'pointerMove', origin, x: 0, y: 0 },
      { type: 'pointerDown', button: 2 },
      { type: 'pointerUp', button: 2 },
    ];
    // Released afterwards, so no button or key state lingers into later typing.
    return this.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] }).then(() => this.command('DELETE', '/actions'));
  }

  /** Right-clicks what a person sees as `label`. */
  async contextClickText(label, options) {
    return this.contextClick(await this.waitForText(label, options));
  }

  /** Types text as key presses; "\uE007" is Enter. */
  type(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  /**
   * The element a person would mean by `label`: the innermost visible element whose own
   * text, aria-label, title or placeholder equals it (or contains it, with `exact: false`).
   * Resolves null when nothing on screen matches.
   */
  findByText(label, { exact = true, within = 'body' } = {}) {
    return this.execute(
      `const [label, exact, within] = arguments;
       const root = document.querySelector(within);
       if (!root) return null;
       const visible = (el) => {
         const r = el.getBoundingClientRect();
         const style = getComputedStyle(el);
         return r.width > 0 && r.height > 0 && style.visibility !== 'hidden' && style.display !== 'none';
       };
       const matches = (value) => {
         // Inside this template literal "\\s" reaches the page as "\s" (a lone "\s" would be a plain "s").
         const text = (value || '').replace(/\\s+/g, ' ').trim();
         return exact ? text === label : text.includes(label);
       };
       const hits = [];
       for (const el of root.querySelectorAll('*')) {
         if (!visible(el)) continue;
         const own = ['aria-label', 'title', 'placeholder'].some((a) => matches(el.getAttribute(a)));
         if (own || matches(el.innerText)) hits.push(el);
       }
       // The innermost match: drop any hit that contains another hit.
       const inner = hits.filter((el) => !hits.some((other) => other !== el && el.contains(other)));
       return inner[0] ?? null;`,
      label,
      exact,
      within,
    );
  }

  /** Waits until `label` is on screen and returns its element reference. */
  async waitForText(label, { timeoutMs = 15000, ...options } = {}) {
    const found = await waitFor(() => this.findByText(label, options), timeoutMs, `"${label}" on screen`);
    return Object.values(found)[0];
  }

  /** Clicks what a person sees as `label` (text, aria-label, title or placeholder). */
  /**
   * Clicks the element showing `label`. When the page redraws it between finding and clicking (a
   * row that settles as a run ends), the text is found again, as a person would click what is shown.
   */
  async clickText(label, options) {
    for (let attempt = 1; ; attempt += 1) {
      try {
        return await this.click(await this.waitForText(label, options));
      } catch (error) {
        if (attempt >= 3 || !/stale element reference/.test(String(error?.message))) throw error;
      }
    }
  }

  /** Types into whatever has the keyboard focus. */
  async typeIntoFocused(text) {
    const active = Object.values(await this.command('GET', '/element/active'))[0];
    return this.type(active, text);
  }

  /**
   * Presses a chord with the keyboard, e.g. keys(Key.Control, 'o'): modifiers go down in
   * order, the last key is pressed, then everything is released.
   */
  keys(...chord) {
    const down = chord.map((value) => ({ type: 'keyDown', value }));
    const up = [...chord].reverse().map((value) => ({ type: 'keyUp', value }));
    return this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
  }

  switchToFrame(element) {
    return this.command('POST', '/frame', { id: element === null ? null : { 'element-6066-11e4-a52e-4f735466cecf': element } });
  }

  switchToParentFrame() {
    return this.command('POST', '/frame/parent', {});
  }

  /** The handles of the app's windows the driver can switch to (every window under automation). */
  windowHandles() {
    return this.command('GET', '/window/handles');
  }

  currentWindow() {
    return this.command('GET', '/window');
  }

  switchToWindow(handle) {
    return this.command('POST', '/window', { handle });
  }

  /**
   * Switches to the window whose page address ends with `page` ("pet-overlay.html") once it is
   * open, and resolves with the handle of the window that was current before, to switch back to.
   */
  async switchToWindowShowing(page, timeoutMs = 20000) {
    const previous = await this.currentWindow();
    const found = await waitFor(
      async () => {
        for (const handle of await this.windowHandles()) {
          await this.switchToWindow(handle);
          const href = await this.execute('return location.href;');
          if (new URL(href).pathname.endsWith(`/${page}`)) return handle;
        }
        await this.switchToWindow(previous);
        return null;
      },
      timeoutMs,
      `a window showing ${page}`,
    );
    await this.switchToWindow(found);
    return previous;
  }

  /** Invokes a shell command through the page's bridge; resolves with {ok, value} or {ok: false, error}. */
  invoke(command, args = {}) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       window.__TAVRO__.invoke(command, args).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      command,
      args,
    );
  }

  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  /** The processes the driver started: the app itself. */
  appPids() {
    return childPids(this.driver.pid);
  }

  async close() {
    try {
      // Bounded: a session that never answers its close must not hold the suite.
      await Promise.race([this.command('DELETE', ''), new Promise((resolve) => setTimeout(resolve, 20000).unref())]);
    } catch {
      // The app may already have closed its window.
    }
    // The browser the driver started (the app) goes with it: one that ignored the session's
    // close would otherwise outlive the driver and keep the test file's pipes open.
    const browsers = childPids(this.driver.pid);
    this.driver.kill();
    await new Promise((resolve) => (this.driver.exitCode !== null ? resolve() : this.driver.once('exit', resolve)));
    for (const pid of browsers) signal(pid, 'SIGTERM');
    const deadline = Date.now() + 5000;
    while (browsers.some(alive) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
    for (const pid of browsers.filter(alive)) signal(pid, 'SIGKILL');
  }
}

/** WebDriver's codes for the keys a test presses. */
export const Key = {
  Enter: '\uE007',
  Escape: '\uE00C',
  Tab: '\uE004',
  Backspace: '\uE003',
  Control: '\uE009',
  Shift: '\uE008',
  Alt: '\uE00A',
  ArrowDown: '\uE015',
  ArrowUp: '\uE013',
};

function childPids(parent) {
  try {
    return execFileSync('ps', ['-o', 'pid=', '--ppid', String(parent)], { encoding: 'utf8' })
      .split('\n')
      .map((line) => Number(line.trim()))
      .filter((pid) => pid > 0);
  } catch {
    return [];
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // Already gone.
  }
}

export { alive, waitFor };
