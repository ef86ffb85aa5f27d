// Deciding, de-duplicating and delivering attention for runs that finish or wait while the user looks elsewhere.
import type { HostPush } from '../../host/protocol';
import type { Locale } from '../../i18n';
import type { AppState } from '../appState';
import { realTimers, type HostClientPort, type Timers } from '../hostPort';
import type { AppStore } from '../store';
import { stateText } from '../texts';
import { AttentionLedger } from './ledger';
import { badgeFor, decideSignal } from './policy';
import { readPreferences, type AttentionPreferences } from './preferences';
import { defaultAttentionShell, type AttentionCapabilities, type AttentionShell } from './shellPort';
import { isAttentionPush, signalFromPush, type AttentionSignal } from './signals';
import { signalBody, signalTitle, summaryBody, summaryTitle, type SessionDescription } from './texts';

export const CATCH_UP_QUIET_MS = 1500;
export const DELIVERY_WINDOW_MS = 60_000;
export const SUMMARY_THRESHOLD = 3;
export const CLICK_FALLBACK_MS = 60_000;
export const SUMMARY_IDENTIFIER = 'tavro.attention.summary';
export const sessionIdentifier = (sessionId: string) => `tavro.attention.${sessionId}`;

export interface AttentionNotice {
  tone: 'success' | 'error' | 'warning' | 'info';
  title: string | null;
  body: string;
  sessionId: string;
  actionLabel: string;
  /** Opens the session the notice is about. */
  jump(): void;
}

export interface AttentionControllerOptions {
  client: Pick<HostClientPort, 'subscribe'>;
  store: AppStore;
  showNotice: (notice: AttentionNotice) => void;
  openSession: (sessionId: string) => void;
  shell?: AttentionShell;
  timers?: Timers;
  locale?: () => Locale;
  preferences?: () => AttentionPreferences;
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  describeSession?: (sessionId: string) => SessionDescription | null;
}

export interface AttentionController {
  onPresenceChanged(presence: 'active' | 'inactive'): void;
  syncAttentionSessions(sessionIds: string[]): void;
  /** Whether signals are being collected for a catch-up summary. */
  isCatchingUp(): boolean;
  dispose(): void;
}

interface LastDelivered {
  sessionId: string;
  at: number;
  title: string;
  body: string;
  kind: AttentionSignal['kind'] | 'summary';
}

function defaultStorage(): Pick<Storage, 'getItem' | 'setItem'> | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Sessions needing attention: completed and failed marks, queued permission prompts, an open question. */
export function sessionsNeedingAttention(state: AppState): string[] {
  const ids = new Set<string>([...state.completedAttentionSessionIds, ...state.failedAttentionSessionIds]);
  for (const prompt of state.permissionQueue) ids.add(prompt.sessionId);
  if (state.extensionDialog?.sessionId) ids.add(state.extensionDialog.sessionId);
  return [...ids].sort();
}

export function describeFromStore(state: AppState, sessionId: string): SessionDescription | null {
  const entry = state.sessionEntitiesById[sessionId];
  if (!entry) return null;
  const description: SessionDescription = { title: entry.name, projectName: '' };
  if (entry.scope?.kind === 'project') {
    const path = entry.scope.projectPath;
    description.projectPath = path;
    description.projectName = path.split('/').filter(Boolean).pop() ?? path;
    if (/^project-[0-9a-f]{24}$/.test(path)) description.projectId = path;
  }
  return description;
}

export function createAttentionController(options: AttentionControllerOptions): AttentionController {
  const { store } = options;
  const shell = options.shell ?? defaultAttentionShell();
  const timers = options.timers ?? realTimers;
  const locale = () => options.locale?.() ?? 'zh-CN';
  const preferences = () => options.preferences?.() ?? readPreferences();
  const describe = (id: string) => options.describeSession?.(id) ?? describeFromStore(store.getState(), id);
  const ledger = new AttentionLedger(options.storage === undefined ? defaultStorage() : options.storage, (fn) => {
    timers.setTimeout(fn, 0);
  });
  const inFlight = new Set<string>();
  const held: AttentionSignal[] = [];
  let deliveries: number[] = [];
  let catchingUp = false;
  let catchUpTimer: unknown = null;
  let lastDelivered: LastDelivered | null = null;
  let fallbackShownFor: LastDelivered | null = null;
  let capabilities: AttentionCapabilities = { nativeCenter: false, clickActivation: false, authorizationReliable: false };
  let presence = store.getState().attentionPresence;
  let attentionSet: string[] = [];
  let badge: string | null = null;
  let disposed = false;
  let everReady = store.getState().hostReady;

  void shell.capabilities().then(
    (caps) => {
      capabilities = caps;
    },
    () => {},
  );

  const requestAttention = () => void shell.requestUserAttention().catch(() => {});

  function notice(signal: AttentionSignal | null, title: string | null, body: string, sessionId: string): void {
    const tone: AttentionNotice['tone'] = !signal ? 'info' : signal.kind === 'turn-complete' ? 'success' : signal.kind === 'turn-failed' ? 'error' : 'warning';
    options.showNotice({
      tone,
      title: signal?.kind === 'turn-complete' ? null : title,
      body,
      sessionId,
      actionLabel: stateText(locale(), 'attention.jump'),
      jump: () => options.openSession(sessionId),
    });
  }

  function threadFor(sessionId: string): string {
    const d = describe(sessionId);
    return d?.projectId ?? d?.projectPath ?? 'general';
  }

  async function deliverSystem(signal: AttentionSignal, wantsAttention: boolean): Promise<void> {
    const now = timers.now();
    inFlight.add(signal.key);
    deliveries = deliveries.filter((t) => now - t < DELIVERY_WINDOW_MS);
    const title = signalTitle(signal, locale());
    const body = signalBody(signal, describe(signal.sessionId), locale());
    const identifier = deliveries.length >= SUMMARY_THRESHOLD ? SUMMARY_IDENTIFIER : sessionIdentifier(signal.sessionId);
    let status = 'failed';
    try {
      status = await shell.deliver({
        identifier,
        threadId: threadFor(signal.sessionId),
        title,
        body,
        sessionId: signal.sessionId,
        attentionKey: signal.key,
        sound: preferences().sound,
      });
    } catch {
      status = 'failed';
    }
    inFlight.delete(signal.key);
    if (disposed) return;
    if (status === 'delivered') {
      const at = timers.now();
      deliveries.push(at);
      lastDelivered = { sessionId: signal.sessionId, at, title, body, kind: signal.kind };
      ledger.record(signal.key, at);
      if (wantsAttention) requestAttention();
    } else if ((status === 'not-authorized' || status === 'unsupported') && presence === 'active') {
      notice(signal, title, body, signal.sessionId);
      ledger.record(signal.key, timers.now());
    }
  }

  function raise(signal: AttentionSignal): void {
    const state = store.getState();
    const now = timers.now();
    const decision = decideSignal(signal, {
      alreadyAnnounced: ledger.has(signal.key, now) || inFlight.has(signal.key) || held.some((h) => h.key === signal.key),
      preferences: preferences(),
      presence,
      conversationCovered: state.attentionConversationCovered,
      visibleSessionIds: state.attentionVisibleSessionIds,
      activeSessionId: state.activeSessionId,
      catchingUp,
      now,
    });
    switch (decision.kind) {
      case 'none':
        return;
      case 'hold':
        held.push(signal);
        if (!catchingUp) enterCatchUp();
        return;
      case 'in-app':
        notice(signal, signalTitle(signal, locale()), signalBody(signal, describe(signal.sessionId), locale()), signal.sessionId);
        ledger.record(signal.key, now);
        if (decision.requestAttention) requestAttention();
        return;
      case 'system':
        void deliverSystem(signal, decision.requestAttention);
        return;
    }
  }

  function settle(key: string): void {
    const index = held.findIndex((h) => h.key === key);
    if (index >= 0) held.splice(index, 1);
  }

  function restartQuietPeriod(): void {
    if (catchUpTimer !== null) timers.clearTimeout(catchUpTimer);
    catchUpTimer = timers.setTimeout(() => {
      catchUpTimer = null;
      endCatchUp();
    }, CATCH_UP_QUIET_MS);
  }

  function enterCatchUp(): void {
    catchingUp = true;
    restartQuietPeriod();
  }

  function endCatchUp(): void {
    if (catchUpTimer !== null) {
      timers.clearTimeout(catchUpTimer);
      catchUpTimer = null;
    }
    catchingUp = false;
    const now = timers.now();
    const fresh = held.splice(0).filter((s, i, all) => !ledger.has(s.key, now) && !inFlight.has(s.key) && all.findIndex((o) => o.key === s.key) === i);
    if (fresh.length === 0 || disposed || !preferences().enabled) return;
    for (const signal of fresh) ledger.record(signal.key, now);
    const sessions = [...new Set(fresh.map((s) => s.sessionId))];
    const needsInput = fresh.filter((s) => s.kind === 'needs-input');
    const title = summaryTitle(sessions.length, locale());
    const body = summaryBody(needsInput.length, locale());
    const first = fresh[0]!;
    if (presence === 'active') {
      notice(null, title, body, (needsInput[0] ?? first).sessionId);
      return;
    }
    void shell
      .deliver({ identifier: SUMMARY_IDENTIFIER, threadId: 'general', title, body, sessionId: first.sessionId, attentionKey: first.key, sound: preferences().sound })
      .then((status) => {
        if (disposed) return;
        if (status === 'delivered') {
          const at = timers.now();
          deliveries.push(at);
          lastDelivered = { sessionId: first.sessionId, at, title, body, kind: 'summary' };
        }
      })
      .catch(() => {});
  }

  function onPush(push: HostPush): void {
    if (!push || typeof push.type !== 'string' || push.type === 'response') return;
    if (push.type === 'snapshot' || push.type === 'hydration') {
      enterCatchUp();
      return;
    }
    if (push.type === 'host/replay-done' || push.type === 'replay/done') {
      if (catchingUp) endCatchUp();
      return;
    }
    if (catchingUp && isAttentionPush(push)) restartQuietPeriod();
    const signal = signalFromPush(push);
    if (!signal) return;
    if ('settle' in signal) settle(signal.settle);
    else raise(signal.raise);
  }

  function syncAttentionSessions(sessionIds: string[]): void {
    const next = [...new Set(sessionIds)].sort();
    const left = attentionSet.filter((id) => !next.includes(id));
    attentionSet = next;
    if (left.length > 0) void shell.removeDelivered(left.map(sessionIdentifier)).catch(() => {});
    const nextBadge = badgeFor(next.length, preferences().badge);
    if (nextBadge !== badge) {
      badge = nextBadge;
      void shell.setBadge(nextBadge).catch(() => {});
    }
  }

  function onPresenceChanged(next: 'active' | 'inactive'): void {
    const previous = presence;
    presence = next;
    if (previous === 'inactive' && next === 'active' && !capabilities.clickActivation && lastDelivered && lastDelivered !== fallbackShownFor) {
      if (timers.now() - lastDelivered.at <= CLICK_FALLBACK_MS) {
        fallbackShownFor = lastDelivered;
        const d = lastDelivered;
        options.showNotice({
          tone: d.kind === 'turn-complete' ? 'success' : d.kind === 'turn-failed' ? 'error' : d.kind === 'needs-input' ? 'warning' : 'info',
          title: d.kind === 'turn-complete' ? null : d.title,
          body: d.body,
          sessionId: d.sessionId,
          actionLabel: stateText(locale(), 'attention.jump'),
          jump: () => options.openSession(d.sessionId),
        });
      }
    }
  }

  const unsubscribePushes = options.client.subscribe(onPush);
  const unsubscribeStore = store.subscribe((state, previous) => {
    if (state.hostReady && !previous.hostReady) {
      if (everReady) enterCatchUp();
      everReady = true;
    }
    if (state.attentionPresence !== previous.attentionPresence && state.attentionPresence !== presence) onPresenceChanged(state.attentionPresence);
    if (
      state.completedAttentionSessionIds !== previous.completedAttentionSessionIds ||
      state.failedAttentionSessionIds !== previous.failedAttentionSessionIds ||
      state.permissionQueue !== previous.permissionQueue ||
      state.extensionDialog !== previous.extensionDialog
    ) {
      const ids = sessionsNeedingAttention(state);
      if (ids.length !== attentionSet.length || ids.some((id, i) => id !== attentionSet[i])) syncAttentionSessions(ids);
    }
  });

  return {
    onPresenceChanged,
    syncAttentionSessions,
    isCatchingUp: () => catchingUp,
    dispose() {
      disposed = true;
      unsubscribePushes();
      unsubscribeStore();
      if (catchUpTimer !== null) timers.clearTimeout(catchUpTimer);
      catchUpTimer = null;
    },
  };
}
