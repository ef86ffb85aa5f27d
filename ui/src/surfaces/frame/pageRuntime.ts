// Start-up work of the page that does not draw anything: the root element's chrome and runtime
// attributes, fonts, memory care and external links. Only src/host/shell.ts touches the bridge.
import { isInShell, shellInvoke, shellListen, shellPlatform } from '../../host/shell';
import { setHighlightMemoryPressure } from '../messages/highlightPressure';
import { applyFonts } from './fonts';
import {
  INITIAL_PRESSURE,
  PARK_AFTER_MS,
  SELF_HEAL_INTERVAL_MS,
  applyPressureReport,
  parsePressureReport,
  shouldSelfHeal,
  type PressureLevel,
  type PressureState,
} from './memoryPressure';
import { readPreferences } from './preferences';

export type WindowChrome = 'windows-caption' | 'macos-overlay' | 'native-frame' | 'web';

export function detectWindowChrome(): WindowChrome {
  if (!isInShell()) return 'web';
  const platform = (shellPlatform() ?? '').toLowerCase();
  if (platform === 'windows' || platform === 'win32') return 'windows-caption';
  if (platform === 'macos' || platform === 'darwin') return 'macos-overlay';
  return 'native-frame';
}

export function runtimeName(): string {
  return isInShell() ? `shell-${(shellPlatform() ?? 'unknown').toLowerCase()}` : 'web';
}

export const MEMORY_PRESSURE_EVENT = 'desktop:memory-pressure';

type Listener = (level: PressureLevel) => void;

/** The page's memory care: one instance per page, started once. */
class MemoryCare {
  private state: PressureState = INITIAL_PRESSURE;
  private listeners = new Set<Listener>();
  private hiddenSince: number | null = null;
  private unfocusedSince: number | null = null;
  private lastHealAt: number | null = null;
  private parkTimer: ReturnType<typeof setTimeout> | null = null;
  runBusy = () => false;

  get level(): PressureLevel {
    return this.state.level;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  report(payload: unknown, now = Date.now()): void {
    const report = parsePressureReport(payload);
    if (!report) return;
    const previous = this.state.level;
    const step = applyPressureReport(this.state, report, now);
    this.state = step.state;
    if (step.escalated) this.purge();
    if (step.state.level !== previous) this.publish();
  }

  private publish(): void {
    const level = this.state.level;
    const root = document.documentElement;
    if (level === 'normal') delete root.dataset.memoryPressure;
    else root.dataset.memoryPressure = level;
    setHighlightMemoryPressure(level);
    for (const l of [...this.listeners]) l(level);
  }

  private purge(): void {
    if (!isInShell()) return;
    shellInvoke('purge_webview_memory').catch((error: unknown) => console.warn('[memory-pressure] webview memory purge failed:', error));
  }

  private selfHealCheck(): void {
    if (!isInShell()) return;
    const now = Date.now();
    const go = shouldSelfHeal({
      now,
      footprint: this.state.lastFootprint,
      runBusy: this.runBusy(),
      lastAttemptAt: this.lastHealAt,
      hiddenSince: this.hiddenSince,
      unfocusedSince: this.unfocusedSince,
    });
    if (!go) return;
    this.lastHealAt = now;
    console.warn('[renderer-self-heal] pinned WebContent footprint while backgrounded; relaunching renderer');
    shellInvoke('relaunch_webview_renderer').catch((error: unknown) => console.warn('[renderer-self-heal] relaunch failed:', error));
  }

  private park(): void {
    document.documentElement.dataset.memoryParked = 'true';
    this.purge();
    this.selfHealCheck();
  }

  start(): () => void {
    const onEvent = (e: Event) => this.report((e as CustomEvent).detail);
    window.addEventListener(MEMORY_PRESSURE_EVENT, onEvent);
    let unlisten: (() => void) | null = null;
    let disposed = false;
    if (isInShell()) {
      // The shell's event is re-dispatched inside the page under the same name.
      shellListen(MEMORY_PRESSURE_EVENT, (payload) => window.dispatchEvent(new CustomEvent(MEMORY_PRESSURE_EVENT, { detail: payload })))
        .then((u) => (disposed ? u() : (unlisten = u)))
        .catch(() => undefined);
    }
    const onVisibility = () => {
      if (document.hidden) {
        this.hiddenSince = Date.now();
        this.parkTimer = setTimeout(() => this.park(), PARK_AFTER_MS);
      } else {
        this.hiddenSince = null;
        if (this.parkTimer) clearTimeout(this.parkTimer);
        delete document.documentElement.dataset.memoryParked;
      }
    };
    const onBlur = () => (this.unfocusedSince = Date.now());
    const onFocus = () => (this.unfocusedSince = null);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    const interval = setInterval(() => this.selfHealCheck(), SELF_HEAL_INTERVAL_MS);
    return () => {
      disposed = true;
      unlisten?.();
      window.removeEventListener(MEMORY_PRESSURE_EVENT, onEvent);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
      clearInterval(interval);
      if (this.parkTimer) clearTimeout(this.parkTimer);
    };
  }
}

export const memoryCare = new MemoryCare();

/** Sends clicks on links to other web origins to the system browser instead of navigating the page. */
function routeExternalLinks(): () => void {
  if (!isInShell()) return () => undefined;
  const handler = (e: MouseEvent) => {
    if (e.defaultPrevented || (e.button !== 0 && e.button !== 1)) return;
    const a = (e.target as Element | null)?.closest?.('a[href]') as HTMLAnchorElement | null;
    if (!a) return;
    let url: URL;
    try {
      url = new URL(a.href, location.href);
    } catch {
      return;
    }
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.origin === location.origin) return;
    e.preventDefault();
    shellInvoke('shell_open', { path: url.href }).catch((error: unknown) => console.warn('[tavro] failed to open external link', error));
  };
  document.addEventListener('click', handler, true);
  document.addEventListener('auxclick', handler, true);
  return () => {
    document.removeEventListener('click', handler, true);
    document.removeEventListener('auxclick', handler, true);
  };
}

let started = false;

/** The page's start-up steps before the workspace draws; safe to call more than once. */
export function startPageRuntime(): () => void {
  const root = document.documentElement;
  root.dataset.windowChrome = detectWindowChrome();
  root.dataset.runtime = runtimeName();
  applyFonts(readPreferences().customFonts);
  if (started) return () => undefined;
  started = true;
  const stopMemory = memoryCare.start();
  const stopLinks = routeExternalLinks();
  return () => {
    started = false;
    stopMemory();
    stopLinks();
  };
}
