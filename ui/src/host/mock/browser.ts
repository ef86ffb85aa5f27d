// "browser/…": a simulated browser session with tabs, history and a mirror. No page loads: each
// frame is a tiny generated JPEG (a shade per address, a dark mark at the last pointer position,
// a bar as long as the typed text) and the page title tells what the last input was, so the
// panel's every path can be driven. Reserved addresses act out failures:
// - any host under ".invalid" fails to load;
// - "crash.mock.test" makes the browser session fail (Restart recovers it);
// - "update.mock.test" answers with a frame the client cannot show (an update is needed);
// - "redacted.mock.test" sends its frames redacted;
// - "dialog.mock.test" opens a page dialog that waits for Accept or Dismiss.
import type { MockContext } from './context';
import type { CommandHandler } from './handlers';
import { encodeBlockJpeg, jpegDataUrl } from './jpeg';
import { MockFailure, optInteger, optString } from './util';
import type { MockCommand } from './util';

type Lifecycle = 'starting' | 'ready' | 'failed';
type Mirror = 'streaming' | 'off';

interface Tab {
  pageId: string;
  history: string[];
  index: number;
  documentRevision: number;
  lastInput: string;
  typed: string;
  pointer: { x: number; y: number } | null;
  scrollY: number;
  /** Modifier keys held down, in the order pressed. */
  modifiers: string[];
}

interface Viewport {
  mode: string;
  width: number;
  height: number;
  followLeaseId?: string;
  setBy: string;
}

interface BrowserState {
  lifecycle: Lifecycle | null;
  mirror: Mirror;
  generation: number;
  leaseId: string | null;
  tabs: Tab[];
  activePageId: string | null;
  pendingDialog: { type: string; message: string } | null;
  viewport: Viewport;
  frameCounter: number;
  /** How this page's frames go wrong: unavailable (a client too old for this host), redacted, or not at all. */
  frameFault: 'client-update-required' | 'redacted' | null;
}

/** The mock's frames are small on purpose: 160 × 100 pixels whatever the viewport. */
export const MOCK_FRAME_SIZE = { width: 160, height: 100 } as const;
const START_DELAY_MS = 30;
const BLANK = 'about:blank';
const MODIFIERS = ['Shift', 'Alt', 'Control', 'Meta'];

function browserState(ctx: MockContext): BrowserState {
  return ctx.group<BrowserState>('browser', () => ({
    lifecycle: null,
    mirror: 'off',
    generation: 1,
    leaseId: null,
    tabs: [],
    activePageId: null,
    pendingDialog: null,
    viewport: { mode: 'follow', width: 1280, height: 800, setBy: 'user' },
    frameCounter: 0,
    frameFault: null,
  }));
}

function checkUrl(value: string | undefined): string {
  if (!value) throw new MockFailure('url is required');
  if (value === BLANK) return value;
  if (/^file:\/\/\//i.test(value)) return value;
  const withScheme = /^[a-z][a-z0-9+.-]*:/i.test(value) ? value : `https://${value}`;
  const scheme = (withScheme.split(':')[0] ?? '').toLowerCase();
  if (scheme !== 'http' && scheme !== 'https') throw new MockFailure(`unsupported URL scheme: ${scheme}:`);
  const match = /^https?:\/\/([^/?#\s@]+@)?([A-Za-z0-9.-]+|\[[0-9A-Fa-f:]+\])(:\d{1,5})?([/?#][^\s]*)?$/i.exec(withScheme);
  if (!match) throw new MockFailure(`invalid URL: ${value}`);
  return match[4] ? withScheme : `${withScheme}/`;
}

function hostOf(url: string): string {
  if (url === BLANK) return url;
  return /^[a-z]+:\/\/(?:[^/?#@]+@)?([^/?#]*)/i.exec(url)?.[1] || url;
}

function urlOf(tab: Tab): string {
  return tab.history[tab.index] ?? BLANK;
}

function titleOf(tab: Tab): string {
  const url = urlOf(tab);
  const base = url === BLANK ? 'New tab' : hostOf(url);
  return tab.lastInput ? `${base} · ${tab.lastInput}` : base;
}

function activeTab(state: BrowserState): Tab | undefined {
  return state.tabs.find((tab) => tab.pageId === state.activePageId);
}

function requireTab(state: BrowserState): Tab {
  const tab = activeTab(state);
  if (state.lifecycle !== 'ready' || !tab) throw new MockFailure('browser is not running');
  return tab;
}

function snapshot(state: BrowserState): Record<string, unknown> {
  const tab = activeTab(state);
  return {
    lifecycle: state.lifecycle ?? 'starting',
    mirror: state.mirror,
    generation: state.generation,
    ...(tab ? { pageId: tab.pageId, documentRevision: tab.documentRevision, url: urlOf(tab), title: titleOf(tab) } : {}),
    tabs: state.tabs.map((entry) => ({ pageId: entry.pageId, title: titleOf(entry), url: urlOf(entry), active: entry.pageId === state.activePageId })),
    pendingDialog: state.pendingDialog,
    viewport: { ...state.viewport },
  };
}

function hash(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0;
  return h;
}

/** The picture of the active tab: a shade per address, the pointer mark, the typed-text bar. */
function framePicture(state: BrowserState, tab: Tab): Uint8Array {
  const { width, height } = MOCK_FRAME_SIZE;
  const columns = Math.ceil(width / 8);
  const background = 170 + (hash(urlOf(tab)) % 70);
  const mark = tab.pointer
    ? { bx: Math.min(columns - 1, Math.floor((tab.pointer.x / state.viewport.width) * columns)), by: Math.min(Math.ceil(height / 8) - 1, Math.floor((tab.pointer.y / state.viewport.height) * Math.ceil(height / 8))) }
    : null;
  const typedBlocks = Math.min(columns - 2, tab.typed.length);
  const scroll = Math.floor(tab.scrollY / 100);
  return encodeBlockJpeg(width, height, (bx, by) => {
    if (mark && bx === mark.bx && by === mark.by) return 16;
    if (by === 0) return 96;
    if (by === 2 && bx >= 1 && bx <= typedBlocks) return 60;
    if ((by + scroll) % 4 === 0 && bx > 1 && bx < columns - 2) return background - 30;
    return background;
  });
}

function emitState(ctx: MockContext, state: BrowserState): Record<string, unknown> {
  const current = snapshot(state);
  ctx.emit({ type: 'browser/state', ...current });
  return current;
}

function emitFrame(ctx: MockContext, state: BrowserState): void {
  const tab = activeTab(state);
  if (!tab || state.lifecycle !== 'ready' || state.mirror !== 'streaming') return;
  state.frameCounter += 1;
  const payload =
    state.frameFault === 'client-update-required'
      ? { kind: 'unavailable', reason: state.frameFault }
      : { kind: 'inline', dataUrl: state.frameFault === 'redacted' ? '[redacted]' : jpegDataUrl(framePicture(state, tab)) };
  ctx.emit({
    type: 'browser/frame',
    frameId: String(state.frameCounter),
    generation: state.generation,
    pageId: tab.pageId,
    documentRevision: tab.documentRevision,
    width: state.viewport.width,
    height: state.viewport.height,
    encodedWidth: MOCK_FRAME_SIZE.width,
    encodedHeight: MOCK_FRAME_SIZE.height,
    sourceDpr: 1,
    quality: 60,
    producer: 'mock',
    payload,
  });
}

/** State, then a frame of it: what every change of the page sends. */
function changed(ctx: MockContext, state: BrowserState): Record<string, unknown> {
  const current = emitState(ctx, state);
  emitFrame(ctx, state);
  return current;
}

function newTab(ctx: MockContext, state: BrowserState, url = BLANK): Tab {
  const tab: Tab = { pageId: ctx.newId(), history: [url], index: 0, documentRevision: 1, lastInput: '', typed: '', pointer: null, scrollY: 0, modifiers: [] };
  state.tabs.push(tab);
  state.activePageId = tab.pageId;
  return tab;
}

function logLine(ctx: MockContext, level: string, text: string): void {
  ctx.emit({ type: 'browser/console', level, text, ts: ctx.now() });
}

/** Starting takes a moment, as a real browser does: "starting", then "ready" with the mirror on. */
function launch(ctx: MockContext, state: BrowserState, url = BLANK): void {
  state.lifecycle = 'starting';
  state.mirror = 'off';
  state.tabs = [];
  state.pendingDialog = null;
  state.frameFault = null;
  newTab(ctx, state, url);
  emitState(ctx, state);
  ctx.schedule(() => {
    if (state.lifecycle !== 'starting') return;
    state.lifecycle = 'ready';
    state.mirror = 'streaming';
    changed(ctx, state);
  }, START_DELAY_MS);
}

function visit(ctx: MockContext, state: BrowserState, tab: Tab, url: string): void {
  const host = hostOf(url).replace(/:\d+$/, '').toLowerCase();
  if (host.endsWith('.invalid')) {
    logLine(ctx, 'error', `Failed to load ${url}: net::ERR_NAME_NOT_RESOLVED`);
    ctx.emit({ type: 'browser/network', method: 'GET', url, status: 0, duration: 5, ts: ctx.now() });
    throw new MockFailure(`net::ERR_NAME_NOT_RESOLVED at ${url}`, 'browser-navigation-failed');
  }
  tab.history = [...tab.history.slice(0, tab.index + 1), url];
  tab.index = tab.history.length - 1;
  tab.documentRevision += 1;
  tab.lastInput = '';
  tab.typed = '';
  tab.pointer = null;
  tab.scrollY = 0;
  state.frameFault = host === 'update.mock.test' ? 'client-update-required' : host === 'redacted.mock.test' ? 'redacted' : null;
  state.pendingDialog = host === 'dialog.mock.test' ? { type: 'confirm', message: 'Leave this page?' } : null;
  if (url !== BLANK) ctx.emit({ type: 'browser/network', method: 'GET', url, status: 200, duration: 12, ts: ctx.now() });
  logLine(ctx, 'info', `navigated to ${url}`);
  if (host === 'crash.mock.test') {
    state.lifecycle = 'failed';
    state.mirror = 'off';
    logLine(ctx, 'error', 'The browser process crashed');
  }
}

function checkTarget(state: BrowserState, tab: Tab, target: unknown): void {
  if (target === undefined || target === null) return;
  const t = target as Record<string, unknown>;
  if (t.generation !== state.generation || t.pageId !== tab.pageId) throw new MockFailure('the page changed before the input arrived', 'browser-target-stale');
}

function describeInput(tab: Tab, events: unknown[]): void {
  for (const raw of events) {
    if (!raw || typeof raw !== 'object') continue;
    const event = raw as Record<string, unknown>;
    if (event.type === 'mouse') {
      const x = typeof event.x === 'number' ? event.x : 0;
      const y = typeof event.y === 'number' ? event.y : 0;
      tab.pointer = { x, y };
      if (event.action === 'wheel') {
        const deltaY = typeof event.deltaY === 'number' ? event.deltaY : 0;
        tab.scrollY = Math.max(0, tab.scrollY + deltaY);
        tab.lastInput = `wheel ${deltaY > 0 ? 'down' : 'up'} to ${tab.scrollY}`;
      } else if (event.action !== 'move' || !tab.lastInput.startsWith('mouse')) {
        tab.lastInput = `mouse ${String(event.action)} ${x},${y}`;
      }
    } else if (event.type === 'insertText' && typeof event.text === 'string') {
      tab.typed += event.text;
      tab.lastInput = `typed "${tab.typed.length > 40 ? `…${tab.typed.slice(-40)}` : tab.typed}"`;
    } else if (event.type === 'key' && typeof event.key === 'string') {
      if (MODIFIERS.includes(event.key)) {
        tab.modifiers = event.action === 'down' ? [...new Set([...tab.modifiers, event.key])] : tab.modifiers.filter((m) => m !== event.key);
      } else if (event.action === 'down') {
        if (event.key === 'Backspace') tab.typed = [...tab.typed].slice(0, -1).join('');
        tab.lastInput = `key ${[...tab.modifiers, event.key].join('+')}`;
      }
    }
  }
}

function leaseOf(command: MockCommand): string | undefined {
  return optString(command, 'leaseId');
}

export const browserCommands: Record<string, CommandHandler> = {
  'browser/start': (command, ctx) => {
    const state = browserState(ctx);
    state.leaseId = leaseOf(command) ?? state.leaseId ?? ctx.newId();
    if (state.lifecycle === null) launch(ctx, state);
    else {
      if (state.lifecycle === 'ready') state.mirror = 'streaming';
      changed(ctx, state);
    }
    return { leaseId: state.leaseId, lifecycle: state.lifecycle };
  },
  'browser/stop': (command, ctx) => {
    const state = browserState(ctx);
    const lease = leaseOf(command);
    // The browser stays; only the mirror of this lease stops.
    if (lease === undefined || lease === state.leaseId) {
      state.mirror = 'off';
      state.leaseId = null;
      if (state.viewport.followLeaseId === lease) delete state.viewport.followLeaseId;
    }
    return { stopped: true };
  },
  'browser/restart': (_command, ctx) => {
    const state = browserState(ctx);
    const url = activeTab(state) ? urlOf(activeTab(state)!) : BLANK;
    state.generation += 1;
    launch(ctx, state, url === 'https://crash.mock.test/' ? BLANK : url);
    return { generation: state.generation };
  },
  'browser/reload': (_command, ctx) => {
    const state = browserState(ctx);
    const tab = requireTab(state);
    tab.documentRevision += 1;
    tab.lastInput = '';
    tab.typed = '';
    logLine(ctx, 'info', `reloaded ${urlOf(tab)}`);
    return changed(ctx, state);
  },
  'browser/navigate': (command, ctx) => {
    const state = browserState(ctx);
    const tab = requireTab(state);
    try {
      visit(ctx, state, tab, checkUrl(optString(command, 'url')));
    } catch (error) {
      // The page did not change: its last frame stays.
      emitState(ctx, state);
      throw error;
    }
    return changed(ctx, state);
  },
  'browser/back': (_command, ctx) => {
    const state = browserState(ctx);
    const tab = requireTab(state);
    if (tab.index > 0) tab.index--;
    tab.documentRevision += 1;
    return changed(ctx, state);
  },
  'browser/forward': (_command, ctx) => {
    const state = browserState(ctx);
    const tab = requireTab(state);
    if (tab.index < tab.history.length - 1) tab.index++;
    tab.documentRevision += 1;
    return changed(ctx, state);
  },
  'browser/new-tab': (command, ctx) => {
    const state = browserState(ctx);
    requireTab(state);
    const url = command.url === undefined ? BLANK : checkUrl(optString(command, 'url'));
    newTab(ctx, state, url);
    return changed(ctx, state);
  },
  'browser/select-tab': (command, ctx) => {
    const state = browserState(ctx);
    const pageId = optString(command, 'pageId');
    if (!state.tabs.some((tab) => tab.pageId === pageId)) throw new MockFailure(`unknown page ${pageId ?? ''}`.trimEnd());
    state.activePageId = pageId ?? null;
    return changed(ctx, state);
  },
  'browser/close-tab': (command, ctx) => {
    const state = browserState(ctx);
    const pageId = optString(command, 'pageId') ?? state.activePageId;
    const index = state.tabs.findIndex((tab) => tab.pageId === pageId);
    if (index < 0) throw new MockFailure(`unknown page ${pageId ?? ''}`.trimEnd());
    state.tabs.splice(index, 1);
    if (state.tabs.length === 0) newTab(ctx, state);
    else if (state.activePageId === pageId) state.activePageId = (state.tabs[Math.min(index, state.tabs.length - 1)] as Tab).pageId;
    return changed(ctx, state);
  },
  'browser/dialog': (command, ctx) => {
    const state = browserState(ctx);
    const tab = requireTab(state);
    const action = optString(command, 'action');
    if (action !== 'accept' && action !== 'dismiss') throw new MockFailure('action must be accept or dismiss');
    if (!state.pendingDialog) throw new MockFailure('no dialog is open');
    state.pendingDialog = null;
    tab.lastInput = action === 'accept' ? 'dialog accepted' : 'dialog dismissed';
    changed(ctx, state);
    return { handled: true, action };
  },
  'browser/pick-at': (command, ctx) => {
    const state = browserState(ctx);
    const tab = requireTab(state);
    const x = optInteger(command, 'x');
    const y = optInteger(command, 'y');
    if (x === undefined || y === undefined) throw new MockFailure('x and y are required');
    if (command.target !== undefined) checkTarget(state, tab, command.target);
    if (x < 0 || y < 0 || x > state.viewport.width || y > state.viewport.height) throw new MockFailure(`no element at ${x},${y}`);
    // The "element" is the 200 × 120 tile of the page under the point.
    const boundingRect = { x: Math.floor(x / 200) * 200, y: Math.floor(y / 120) * 120, width: 200, height: 120 };
    const result = { selector: `main > section:nth-of-type(${Math.floor(y / 120) + 1})`, tagName: 'section', text: `Mock block at ${x},${y}`, url: urlOf(tab), boundingRect };
    ctx.emit({ type: 'browser/picked', result });
    return { result };
  },
  'browser/capture': (command, ctx) => {
    const state = browserState(ctx);
    const tab = requireTab(state);
    const sessionId = optString(command, 'sessionId');
    return {
      mimeType: 'image/jpeg',
      dataUrl: jpegDataUrl(framePicture(state, tab)),
      width: MOCK_FRAME_SIZE.width,
      height: MOCK_FRAME_SIZE.height,
      ...(sessionId ? { sessionId } : {}),
    };
  },
  'browser/screenshot': (command, ctx) => {
    requireTab(browserState(ctx));
    return { path: optString(command, 'path') ?? `~/.tavro/screenshots/${ctx.now()}.jpg`, mimeType: 'image/jpeg' };
  },
  'browser/input': (command, ctx) => {
    const state = browserState(ctx);
    const tab = requireTab(state);
    checkTarget(state, tab, command.target);
    const events = Array.isArray(command.events) ? command.events : [];
    describeInput(tab, events);
    changed(ctx, state);
    return { accepted: events.length };
  },
  'browser/resize': (command, ctx) => {
    const state = browserState(ctx);
    const width = optInteger(command, 'width');
    const height = optInteger(command, 'height');
    if (!width || !height || width < 1 || height < 1 || width > 7680 || height > 4320) throw new MockFailure('browser size is out of range');
    const mode = optString(command, 'mode') ?? 'fixed';
    const lease = leaseOf(command);
    if (mode === 'follow') {
      const holder = state.viewport.mode === 'follow' ? state.viewport.followLeaseId : undefined;
      if (holder && lease !== holder && command.claim !== true) throw new MockFailure('another panel owns the browser viewport', 'browser-viewport-owned');
      state.viewport = { mode, width, height, setBy: 'user', ...(lease ? { followLeaseId: lease } : {}) };
    } else {
      state.viewport = { mode, width, height, setBy: 'user' };
    }
    return changed(ctx, state);
  },
};
