// The panel's view of the host's browser session, built from its pushes. Pure: every function
// takes the state and returns the next one.
import type { Box } from './coordinates';

export type Lifecycle = 'starting' | 'installing' | 'recovering' | 'ready' | 'failed' | 'disposed';
export type MirrorStatus = 'streaming' | 'degraded' | 'off';

export interface BrowserTab {
  pageId: string;
  title: string;
  url: string;
  active: boolean;
}

export interface PendingDialog {
  type: string;
  message: string;
}

export interface HostViewport {
  mode: string;
  width: number;
  height: number;
  followLeaseId?: string;
  setBy?: string;
}

export interface ConsoleLine {
  level: string;
  text: string;
  ts: number;
}

export interface NetworkLine {
  method: string;
  url: string;
  status: number | null;
  duration: number | null;
  ts: number;
}

export interface BrowserSessionState {
  lifecycle: Lifecycle | null;
  mirror: MirrorStatus | null;
  generation: number | null;
  pageId: string | null;
  documentRevision: number | null;
  committedUrl: string;
  title: string;
  tabs: BrowserTab[];
  pendingDialog: PendingDialog | null;
  viewport: HostViewport | null;
  owner: string;
  agentWantsLock: boolean;
  consoleLines: ConsoleLine[];
  networkLines: NetworkLine[];
  highlight: Box | null;
  pickPending: boolean;
  pickError: boolean;
  mirrorError: string | null;
}

export const CONSOLE_LIMIT = 100;
export const NETWORK_LIMIT = 50;

export const INITIAL_SESSION: BrowserSessionState = {
  lifecycle: null,
  mirror: null,
  generation: null,
  pageId: null,
  documentRevision: null,
  committedUrl: '',
  title: '',
  tabs: [],
  pendingDialog: null,
  viewport: null,
  owner: 'idle',
  agentWantsLock: false,
  consoleLines: [],
  networkLines: [],
  highlight: null,
  pickPending: false,
  pickError: false,
  mirrorError: null,
};

const LIFECYCLES: readonly Lifecycle[] = ['starting', 'installing', 'recovering', 'ready', 'failed', 'disposed'];
const MIRRORS: readonly MirrorStatus[] = ['streaming', 'degraded', 'off'];

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function str(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function num(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function readTabs(value: unknown): BrowserTab[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.flatMap((raw) => {
    const tab = record(raw);
    const pageId = str(tab?.pageId);
    if (!tab || !pageId) return [];
    return [{ pageId, title: str(tab.title) ?? '', url: str(tab.url) ?? '', active: tab.active === true }];
  });
}

function readDialog(value: unknown): PendingDialog | null | undefined {
  if (value === null) return null;
  const dialog = record(value);
  if (!dialog) return undefined;
  return { type: str(dialog.type) ?? 'dialog', message: str(dialog.message) ?? '' };
}

function readViewport(value: unknown): HostViewport | undefined {
  const viewport = record(value);
  const width = num(viewport?.width);
  const height = num(viewport?.height);
  if (!viewport || width === undefined || height === undefined) return undefined;
  const result: HostViewport = { mode: str(viewport.mode) ?? 'fixed', width, height };
  const lease = str(viewport.followLeaseId);
  const setBy = str(viewport.setBy);
  if (lease) result.followLeaseId = lease;
  if (setBy) result.setBy = setBy;
  return result;
}

export interface StateUpdate {
  state: BrowserSessionState;
  /** The generation or page changed: the frame pipeline, highlight and pending pick start over. */
  newPage: boolean;
}

/** A `browser/state` push: missing fields keep their values; a change of generation or page is a new page. */
export function applyStatePush(state: BrowserSessionState, push: Record<string, unknown>): StateUpdate {
  const next: BrowserSessionState = { ...state };
  const generation = num(push.generation);
  const pageId = str(push.pageId);
  const newPage =
    (generation !== undefined && state.generation !== null && generation !== state.generation) ||
    (pageId !== undefined && state.pageId !== null && pageId !== state.pageId);
  if (generation !== undefined) next.generation = generation;
  if (pageId !== undefined) next.pageId = pageId;
  const revision = num(push.documentRevision);
  if (revision !== undefined) next.documentRevision = revision;
  const url = str(push.url);
  if (url !== undefined) next.committedUrl = url;
  const title = str(push.title);
  if (title !== undefined) next.title = title;
  if (LIFECYCLES.includes(push.lifecycle as Lifecycle)) next.lifecycle = push.lifecycle as Lifecycle;
  if (MIRRORS.includes(push.mirror as MirrorStatus)) next.mirror = push.mirror as MirrorStatus;
  const tabs = readTabs(push.tabs);
  const dialog = readDialog(push.pendingDialog);
  const viewport = readViewport(push.viewport);
  if (newPage) {
    next.highlight = null;
    next.pickPending = false;
    next.pickError = false;
    next.tabs = tabs ?? [];
    next.pendingDialog = dialog ?? null;
  } else {
    if (tabs) next.tabs = tabs;
    if (dialog !== undefined) next.pendingDialog = dialog;
  }
  if (viewport) next.viewport = viewport;
  if (next.lifecycle === 'ready' && next.mirror === 'streaming') next.mirrorError = null;
  return { state: next, newPage };
}

/**
 * The address field follows the committed URL unless the user is editing it: they typed in it
 * since the last submit, and it is neither empty nor the previous committed URL.
 */
export function nextAddressInput(input: string, typed: boolean, previousCommitted: string, nextCommitted: string): string {
  const editing = typed && input !== '' && input !== previousCommitted;
  return editing ? input : nextCommitted;
}

export function applyConsolePush(state: BrowserSessionState, push: Record<string, unknown>): BrowserSessionState {
  const line: ConsoleLine = { level: str(push.level) ?? 'log', text: str(push.text) ?? '', ts: num(push.ts) ?? 0 };
  return { ...state, consoleLines: [...state.consoleLines, line].slice(-CONSOLE_LIMIT) };
}

export function applyNetworkPush(state: BrowserSessionState, push: Record<string, unknown>): BrowserSessionState {
  const line: NetworkLine = {
    method: str(push.method) ?? 'GET',
    url: str(push.url) ?? '',
    status: num(push.status) ?? null,
    duration: num(push.duration) ?? null,
    ts: num(push.ts) ?? 0,
  };
  return { ...state, networkLines: [...state.networkLines, line].slice(-NETWORK_LIMIT) };
}

export function applyControllerPush(state: BrowserSessionState, push: Record<string, unknown>): BrowserSessionState {
  return { ...state, owner: str(push.owner) ?? state.owner, agentWantsLock: push.agentWantsLock === true };
}

/** The picked element's box, in page pixels, from a `browser/picked` push. */
export function pickedBox(push: Record<string, unknown>): Box | null {
  const rect = record(record(push.result)?.boundingRect);
  const x = num(rect?.x);
  const y = num(rect?.y);
  const width = num(rect?.width);
  const height = num(rect?.height);
  if (x === undefined || y === undefined || width === undefined || height === undefined) return null;
  return { x, y, width, height };
}

/** Interaction is off while the session is not ready, the mirror is degraded, or a mirror error stands without a stream. */
export function interactionEnabled(state: BrowserSessionState): boolean {
  if (state.lifecycle !== null && state.lifecycle !== 'ready') return false;
  if (state.mirror === 'degraded') return false;
  if ((state.mirror === 'off' || state.mirror === null) && state.mirrorError) return false;
  return true;
}

export type BannerKey = 'banner.failed' | 'banner.recovering' | 'banner.installing' | 'banner.starting' | 'banner.degraded';

/** The runtime banner (shown with Restart): a text key, or the mirror error itself; null when none. */
export function runtimeBanner(state: BrowserSessionState): { key: BannerKey } | { error: string } | null {
  const { lifecycle, mirror, mirrorError } = state;
  if (lifecycle === 'failed' || lifecycle === 'disposed') return mirrorError ? { error: mirrorError } : { key: 'banner.failed' };
  if (lifecycle === 'recovering') return { key: 'banner.recovering' };
  if (lifecycle === 'installing') return { key: 'banner.installing' };
  if (lifecycle === 'starting') return { key: 'banner.starting' };
  if (mirror === 'degraded') return { key: 'banner.degraded' };
  return mirrorError ? { error: mirrorError } : null;
}

/** The user's target: the page they see, sent with input and picks when all three parts are known. */
export function targetOf(state: BrowserSessionState): { generation: number; pageId: string; documentRevision: number } | undefined {
  if (state.generation === null || state.pageId === null || state.documentRevision === null) return undefined;
  return { generation: state.generation, pageId: state.pageId, documentRevision: state.documentRevision };
}

/** What a tab shows: its title, else its URL, else its page id. */
export function tabLabel(tab: BrowserTab): string {
  return tab.title || tab.url || tab.pageId;
}
