// "browser/…": a simulated browser session with tabs and history, no page loads.
import type { MockContext } from './context';
import type { CommandHandler } from './handlers';
import { MockFailure, optBool, optInteger, optString } from './util';
import type { MockCommand } from './util';

interface Tab {
  tabId: string;
  history: string[];
  index: number;
}

interface BrowserState {
  running: boolean;
  leaseId: string | null;
  tabs: Tab[];
  activeTabId: string | null;
  width: number;
  height: number;
}

/** A 1×1 transparent PNG: what a capture returns when nothing is drawn. */
const BLANK_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

function browserState(ctx: MockContext): BrowserState {
  return ctx.group<BrowserState>('browser', () => ({ running: false, leaseId: null, tabs: [], activeTabId: null, width: 1280, height: 800 }));
}

function checkUrl(value: string | undefined): string {
  if (!value) throw new MockFailure('url is required');
  if (value === 'about:blank') return value;
  const withScheme = /^[a-z][a-z0-9+.-]*:/i.test(value) ? value : `https://${value}`;
  const scheme = (withScheme.split(':')[0] ?? '').toLowerCase();
  if (scheme !== 'http' && scheme !== 'https') throw new MockFailure(`unsupported URL scheme: ${scheme}:`);
  const match = /^https?:\/\/([^/?#\s@]+@)?([A-Za-z0-9.-]+|\[[0-9A-Fa-f:]+\])(:\d{1,5})?([/?#][^\s]*)?$/i.exec(withScheme);
  if (!match) throw new MockFailure(`invalid URL: ${value}`);
  return match[4] ? withScheme : `${withScheme}/`;
}

function hostOf(url: string): string {
  return /^https?:\/\/(?:[^/?#@]+@)?([^/?#:]+|\[[^\]]+\])/i.exec(url)?.[1] ?? url;
}

function activeTab(state: BrowserState): Tab {
  const tab = state.tabs.find((entry) => entry.tabId === state.activeTabId);
  if (!state.running || !tab) throw new MockFailure('browser is not running');
  return tab;
}

function snapshot(state: BrowserState): Record<string, unknown> {
  const tab = state.tabs.find((entry) => entry.tabId === state.activeTabId);
  const url = tab ? (tab.history[tab.index] ?? 'about:blank') : null;
  return {
    running: state.running,
    leaseId: state.leaseId,
    url,
    title: url && url !== 'about:blank' ? hostOf(url) : 'New tab',
    canGoBack: tab ? tab.index > 0 : false,
    canGoForward: tab ? tab.index < tab.history.length - 1 : false,
    tabs: state.tabs.map((entry) => ({ tabId: entry.tabId, url: entry.history[entry.index], active: entry.tabId === state.activeTabId })),
    width: state.width,
    height: state.height,
  };
}

function changed(ctx: MockContext, state: BrowserState): Record<string, unknown> {
  const current = snapshot(state);
  ctx.emit({ type: 'browser/state', state: current });
  return current;
}

function newTab(ctx: MockContext, state: BrowserState, url = 'about:blank'): Tab {
  const tab: Tab = { tabId: ctx.newId(), history: [url], index: 0 };
  state.tabs.push(tab);
  state.activeTabId = tab.tabId;
  return tab;
}

function start(ctx: MockContext, command: MockCommand): Record<string, unknown> {
  const state = browserState(ctx);
  if (!state.running) {
    state.running = true;
    state.tabs = [];
    newTab(ctx, state);
  }
  state.leaseId = optString(command, 'leaseId') ?? state.leaseId ?? ctx.newId();
  return changed(ctx, state);
}

export const browserCommands: Record<string, CommandHandler> = {
  'browser/start': (command, ctx) => start(ctx, command),
  'browser/stop': (_command, ctx) => {
    const state = browserState(ctx);
    state.running = false;
    state.tabs = [];
    state.activeTabId = null;
    state.leaseId = null;
    return changed(ctx, state);
  },
  'browser/restart': (command, ctx) => {
    browserState(ctx).running = false;
    return start(ctx, command);
  },
  'browser/reload': (_command, ctx) => {
    activeTab(browserState(ctx));
    return changed(ctx, browserState(ctx));
  },
  'browser/navigate': (command, ctx) => {
    const state = browserState(ctx);
    const tab = activeTab(state);
    const url = checkUrl(optString(command, 'url'));
    tab.history = [...tab.history.slice(0, tab.index + 1), url];
    tab.index = tab.history.length - 1;
    ctx.emit({ type: 'browser/console', level: 'info', message: `navigated to ${url}` });
    return changed(ctx, state);
  },
  'browser/back': (_command, ctx) => {
    const state = browserState(ctx);
    const tab = activeTab(state);
    if (tab.index > 0) tab.index--;
    return changed(ctx, state);
  },
  'browser/forward': (_command, ctx) => {
    const state = browserState(ctx);
    const tab = activeTab(state);
    if (tab.index < tab.history.length - 1) tab.index++;
    return changed(ctx, state);
  },
  'browser/new-tab': (command, ctx) => {
    const state = browserState(ctx);
    activeTab(state);
    const url = command.url === undefined ? 'about:blank' : checkUrl(optString(command, 'url'));
    newTab(ctx, state, url);
    return changed(ctx, state);
  },
  'browser/select-tab': (command, ctx) => {
    const state = browserState(ctx);
    const tabId = optString(command, 'tabId');
    if (!state.tabs.some((tab) => tab.tabId === tabId)) throw new MockFailure(`unknown tab ${tabId ?? ''}`.trimEnd());
    state.activeTabId = tabId ?? null;
    return changed(ctx, state);
  },
  'browser/close-tab': (command, ctx) => {
    const state = browserState(ctx);
    const tabId = optString(command, 'tabId') ?? state.activeTabId;
    const index = state.tabs.findIndex((tab) => tab.tabId === tabId);
    if (index < 0) throw new MockFailure(`unknown tab ${tabId ?? ''}`.trimEnd());
    state.tabs.splice(index, 1);
    if (state.tabs.length === 0) newTab(ctx, state);
    else if (state.activeTabId === tabId) state.activeTabId = (state.tabs[Math.min(index, state.tabs.length - 1)] as Tab).tabId;
    return changed(ctx, state);
  },
  'browser/dialog': (_command, ctx) => {
    activeTab(browserState(ctx));
    return { handled: false, reason: 'no-dialog' };
  },
  'browser/pick-at': (command, ctx) => {
    activeTab(browserState(ctx));
    const x = optInteger(command, 'x');
    const y = optInteger(command, 'y');
    if (x === undefined || y === undefined) throw new MockFailure('x and y are required');
    const picked = { x, y, selector: 'body > main', text: 'Mock page content', target: command.target ?? null };
    ctx.emit({ type: 'browser/picked', ...picked });
    return picked;
  },
  'browser/capture': (command, ctx) => {
    const state = browserState(ctx);
    activeTab(state);
    return { mimeType: 'image/png', base64Data: BLANK_PNG, width: state.width, height: state.height, fullPage: optBool(command, 'fullPage') };
  },
  'browser/screenshot': (command, ctx) => {
    activeTab(browserState(ctx));
    return { path: optString(command, 'path') ?? `~/.tavro/screenshots/${ctx.now()}.png`, mimeType: 'image/png' };
  },
  'browser/input': (command, ctx) => {
    activeTab(browserState(ctx));
    const events = Array.isArray(command.events) ? command.events : [];
    return { accepted: events.length };
  },
  'browser/resize': (command, ctx) => {
    const state = browserState(ctx);
    const width = optInteger(command, 'width');
    const height = optInteger(command, 'height');
    if (!width || !height || width < 200 || height < 150 || width > 7680 || height > 4320) throw new MockFailure('browser size is out of range');
    state.width = width;
    state.height = height;
    return changed(ctx, state);
  },
};
