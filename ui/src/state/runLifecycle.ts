// The user's run operations over the host, and keeping the page's picture of the foreground run current.
import { FOREGROUND_ASKS, foregroundMismatch } from './foregroundMismatch';
import { failureText, isTransportLostError } from '../host/failureText';
import type { HostResponse } from '../host/protocol';
import type { Locale } from '../i18n';
import type { Action } from './actions';
import { BUILT_IN_AGENT_ID, type AppState } from './appState';
import { newIdempotencyKey, realTimers, record, type HostClientPort, type Timers } from './hostPort';
import { isNothingToCompact } from './messageNormalize';
import { normalizePermissionPrompt } from './permissions';
import { buildPromptInput, type TurnDraft } from './promptInput';
import { isHostRun, isTerminalStatus } from './runRecords';
import { isPlaceholderName } from './sessionEntries';
import type { SessionNavigator } from './sessionNavigator';
import type { AppStore } from './store';
import { compactionFailureText, stateText } from './texts';
import type { ChatMessage, PermissionPrompt, PromptInput, QueuedTurn } from './types';

export const RECONCILE_RETRY_DELAYS_MS = [400, 1200, 3000] as const;
export const LIVE_CHECK_DELAYS_MS = [250, 1000, 3000, 5000] as const;
const LIVE_RUN_STATUSES = new Set(['queued', 'running', 'cancelling']);
const QUEUE_RELOAD_ERRORS = ['queued-turn-revision-conflict', 'queued-turn-not-found', 'queued-turn-not-pending'];
const PREVIEW_CHARS = 160;
/** How often one send asks about another client's run before the failure stands. */
const NAME_CHARS = 48;

export type { TurnDraft };

export type ForegroundChoice = 'interrupt' | 'queue' | 'dismiss';

export type OperationResult = { ok: true; runId?: string } | { ok: false; error: string | null; restored?: TurnDraft };

export interface RunLifecycleOptions {
  client: HostClientPort;
  store: AppStore;
  navigator?: Pick<SessionNavigator, 'createSession' | 'reloadTranscript' | 'loadQueuedTurns'>;
  timers?: Timers;
  locale?: () => Locale;
  /** A notice for the user; failures of the user's own operations come here. */
  notify?: (text: string) => void;
  /**
   * Another client holds the foreground run: ask the user what to do. Without it, the failure stands.
   * `replacement` is set when an interrupting send met yet another run; it cannot be queued then.
   */
  /** Another client runs the session: interrupt it, queue behind it (when `queueable`), or drop the prompt. */
  askForegroundChoice?: (context: { replacement: boolean; queueable?: boolean }) => Promise<ForegroundChoice>;
  /** Puts a withdrawn turn back into the composer of its session (or its saved draft). */
  restoreDraft?: (sessionId: string | null, draft: TurnDraft) => void;
  /** Runs a compaction for a "/compact" text typed into steer or send-now. */
  onCompactCommand?: (customInstructions: string | undefined) => void;
}

export interface RunLifecycle {
  /**
   * The active session, or a new one created in the draft scope with the draft agent (and, for
   * the built-in agent, the draft's model and thinking level); null when none could be made.
   */
  ensureSession(draft?: Pick<TurnDraft, 'model' | 'thinkingLevel'>): Promise<string | null>;
  send(draft: TurnDraft): Promise<OperationResult>;
  queue(draft: TurnDraft, options?: { quick?: boolean }): Promise<OperationResult>;
  steer(draft: TurnDraft): Promise<OperationResult>;
  editQueuedTurn(queuedTurnId: string, draft: TurnDraft): Promise<OperationResult>;
  cancelQueuedTurn(queuedTurnId: string): Promise<OperationResult>;
  sendQueuedTurnNow(queuedTurnId: string): Promise<OperationResult>;
  editIntervention(interventionId: string, text: string): Promise<OperationResult>;
  cancelIntervention(interventionId: string): Promise<OperationResult>;
  stop(): Promise<OperationResult>;
  pause(): Promise<OperationResult>;
  resume(text?: string): Promise<OperationResult>;
  compact(customInstructions?: string): Promise<OperationResult>;
  cancelCompaction(): Promise<OperationResult>;
  resolvePermission(requestId: string, decision: 'allow' | 'deny', scope?: 'once' | 'session' | 'project'): Promise<OperationResult>;
  dismissIdleLoop(runId: string): Promise<OperationResult>;
  reconcilePermissions(): Promise<void>;
  reconcileForeground(): Promise<void>;
  /** The user's "Check again" after the checks gave up: a fresh round of reconciliation. */
  retryForegroundCheck(): Promise<void>;
  /** A live check of the foreground run; "gap" also reloads the transcript while the run goes on. */
  checkForeground(reason: CheckReason): Promise<void>;
  /** The window regained focus or became visible. */
  onWindowFocus(): void;
  dispose(): void;
}

export type CheckReason = 'live' | 'gap' | 'catch-up';
const CHECK_STRENGTH: Record<CheckReason, number> = { live: 0, gap: 1, 'catch-up': 2 };

function isLive(state: AppState): boolean {
  return state.runPhase === 'streaming' || state.runPhase === 'pausing' || state.runPhase === 'aborting';
}

function newMessageId(): string {
  return `u-${newIdempotencyKey()}`;
}

function sessionNameFrom(text: string): string {
  const line = text.trim().split('\n')[0]!.trim();
  return line.length > NAME_CHARS ? `${line.slice(0, NAME_CHARS - 1)}…` : line;
}

export function createRunLifecycle(options: RunLifecycleOptions): RunLifecycle {
  const { client, store } = options;
  const timers = options.timers ?? realTimers;
  const locale = () => options.locale?.() ?? 'zh-CN';
  const dispatch = (action: Action) => store.dispatch(action);
  const notify = (text: string | null) => {
    if (text) options.notify?.(text);
  };
  const shown = (response: HostResponse) => failureText(response, locale());
  const sendLocks = new Set<string>();
  const permissionKeys = new Map<string, string>();
  const permissionsInFlight = new Set<string>();
  const timerHandles = new Set<unknown>();
  let disposed = false;

  const later = (ms: number, fn: () => void) => {
    const handle = timers.setTimeout(() => {
      timerHandles.delete(handle);
      if (!disposed) fn();
    }, ms);
    timerHandles.add(handle);
    return handle;
  };

  /**
   * Send, pause, stop and resume wait until the page knows the session's foreground run. While the
   * host is not ready (starting, or restarting after a crash) they say so instead of doing nothing.
   */
  function gateOpen(): boolean {
    const state = store.getState();
    if (!state.hostReady) {
      notify(failureText({ command: 'session/prompt', error: 'Host transport is not open' }, locale()));
      return false;
    }
    return state.activeSessionId === null || state.foregroundAdmission === 'ready';
  }

  function promptInput(draft: TurnDraft, clientMessageId: string): PromptInput {
    return buildPromptInput(store.getState(), draft, clientMessageId);
  }

  function userMessage(id: string, draft: TurnDraft, fields: Partial<ChatMessage> = {}): ChatMessage {
    const message: ChatMessage = {
      id,
      role: 'user',
      text: draft.text,
      thinking: '',
      tools: [],
      attachments: draft.attachments ?? [],
      status: 'done',
      createdAt: new Date(timers.now()).toISOString(),
      ...fields,
    };
    if (draft.contextRefs && draft.contextRefs.length > 0) message.contextRefs = draft.contextRefs;
    if (draft.agentMode) message.agentMode = draft.agentMode;
    return message;
  }

  function withdraw(sessionId: string | null, messageId: string, draft: TurnDraft, runStarted = false): void {
    dispatch({ type: 'user/send-rollback', sessionId, messageId, runStarted });
    options.restoreDraft?.(sessionId, draft);
  }

  function chainLog(event: string, fields: Record<string, unknown>): void {
    console.debug('[tavro.session-chain]', { event, hostInstanceId: client.getHostInstanceId(), ...fields });
  }

  function touchListEntry(sessionId: string, text: string): void {
    const entry = store.getState().sessionEntitiesById[sessionId];
    const update: Record<string, unknown> & { id: string } = {
      id: sessionId,
      updatedAt: new Date(timers.now()).toISOString(),
      lastPreview: text.slice(0, PREVIEW_CHARS),
    };
    if (isPlaceholderName(entry?.name) && text.trim() !== '') update.name = sessionNameFrom(text);
    dispatch({ type: 'session/update', session: update });
  }

  async function submitPrompt(sessionId: string, input: PromptInput, foreground: Record<string, unknown>): Promise<HostResponse> {
    if (!client.supportsForegroundAdmission()) {
      return {
        type: 'response',
        command: 'session/prompt',
        success: false,
        error: 'host-too-old: foregroundRunAdmission required',
        problem: { code: 'host-too-old' },
      };
    }
    return client.request({ type: 'session/prompt', sessionId, input, foreground }, { idempotencyKey: newIdempotencyKey() });
  }

  async function ensureSession(draft: Pick<TurnDraft, 'model' | 'thinkingLevel'> = {}): Promise<string | null> {
    const state = store.getState();
    if (state.activeSessionId) return state.activeSessionId;
    if (!options.navigator) return null;
    const agentId = state.draftAgentId;
    const input: Parameters<SessionNavigator['createSession']>[0] = { agentId };
    if (agentId === BUILT_IN_AGENT_ID) {
      if (draft.model) input.model = draft.model;
      if (draft.thinkingLevel) input.thinkingLevel = draft.thinkingLevel;
    }
    return options.navigator.createSession(input);
  }

  async function send(draft: TurnDraft): Promise<OperationResult> {
    if (!gateOpen()) return { ok: false, error: null };
    let state = store.getState();
    const owner = state.activeSessionId ?? 'draft';
    if (sendLocks.has(owner)) return { ok: false, error: null };
    sendLocks.add(owner);
    const started = timers.now();
    const operationId = newIdempotencyKey();
    try {
      let sessionId = state.activeSessionId;
      if (!sessionId) {
        sessionId = await ensureSession(draft);
        if (!sessionId) return { ok: false, error: null };
        state = store.getState();
      }
      if (state.runPhase !== 'idle' && state.activeRunId !== null) return queue(draft);
      const messageId = newMessageId();
      const input = promptInput(draft, messageId);
      dispatch({ type: 'user/send', sessionId, message: userMessage(messageId, draft), skill: draft.skill ?? null, pendingTurnModel: draft.model ?? null, at: timers.now() });
      chainLog('send/start', { operationId, owner, scopeKey: sessionId, elapsedMs: 0 });
      let response = await submitPrompt(sessionId, input, { kind: 'if-idle' });
      // Each interrupt names the run it replaces; a run that started meanwhile is asked about again.
      for (let replacement = false, asked = 0; asked < FOREGROUND_ASKS; asked++) {
        const mismatch = foregroundMismatch(response);
        if (mismatch?.reason !== 'active' || !mismatch.actualRunId || !options.askForegroundChoice) break;
        const choice = await options.askForegroundChoice({ replacement });
        if (choice === 'interrupt') {
          response = await submitPrompt(sessionId, input, { kind: 'replace-run', runId: mismatch.actualRunId });
          replacement = true;
          continue;
        }
        if (choice === 'queue' && !replacement) {
          dispatch({ type: 'user/send-rollback', sessionId, messageId, runStarted: false });
          return submitQueuedTurn(sessionId, draft, messageId, input);
        }
        break;
      }
      if (!response.success) {
        const stillOurs = store.getState().activeSessionId === sessionId;
        withdraw(sessionId, messageId, draft, stillOurs && store.getState().activeRunId !== null);
        const text = shown(response);
        notify(text);
        const code = (response.error ?? '').trim().slice(0, 120) || 'unknown';
        chainLog('send/failed', { operationId, owner, scopeKey: sessionId, elapsedMs: timers.now() - started, errorCode: code });
        return { ok: false, error: text, restored: draft };
      }
      const data = record(response.data) ?? {};
      const runId = typeof data.runId === 'string' ? data.runId : '';
      const acceptedAt = typeof data.acceptedAt === 'string' ? Date.parse(data.acceptedAt) : NaN;
      if (runId) {
        const accepted: Action = { type: 'run/accepted', sessionId, runId, at: timers.now() };
        if (!Number.isNaN(acceptedAt)) accepted.acceptedAt = acceptedAt;
        dispatch(accepted);
      }
      touchListEntry(sessionId, draft.text);
      chainLog('send/accepted', { operationId, owner, scopeKey: sessionId, elapsedMs: timers.now() - started });
      return runId ? { ok: true, runId } : { ok: true };
    } finally {
      sendLocks.delete(owner);
    }
  }

  async function submitQueuedTurn(sessionId: string, draft: TurnDraft, messageId: string, input: PromptInput): Promise<OperationResult> {
    const queuedTurnId = `qt-${newIdempotencyKey()}`;
    dispatch({ type: 'user/queue', sessionId, message: userMessage(messageId, draft, { instructionDelivery: { kind: 'queued-turn', instructionId: queuedTurnId, status: 'pending', revision: 0 } }) });
    const response = await client.request(
      { type: 'session/queued-turn-submit', sessionId, queuedTurnId, userMessageId: messageId, input },
      { idempotencyKey: newIdempotencyKey() },
    );
    if (!response.success) {
      withdraw(sessionId, messageId, draft);
      const text = shown(response);
      notify(text);
      return { ok: false, error: text, restored: draft };
    }
    const turn = record(response.data)?.queuedTurn;
    if (turn) {
      const queueRevision = record(response.data)?.queueRevision;
      const action: Action = { type: 'session/queued-turn-updated', sessionId, queuedTurn: turn as QueuedTurn };
      if (typeof queueRevision === 'number') action.queueRevision = queueRevision;
      dispatch(action);
    }
    await options.navigator?.loadQueuedTurns(sessionId);
    return { ok: true };
  }

  async function queue(draft: TurnDraft, opts: { quick?: boolean } = {}): Promise<OperationResult> {
    const sessionId = store.getState().activeSessionId;
    if (!sessionId) return { ok: false, error: null };
    if (opts.quick && draft.attachments && draft.attachments.length > 0) {
      const text = stateText(locale(), 'run.queue-attachments');
      notify(text);
      return { ok: false, error: text, restored: draft };
    }
    const messageId = newMessageId();
    return submitQueuedTurn(sessionId, draft, messageId, promptInput(draft, messageId));
  }

  function findTurn(queuedTurnId: string): { sessionId: string; turn: QueuedTurn } | null {
    const state = store.getState();
    const sessionId = state.activeSessionId;
    const turn = sessionId ? state.queuedTurnsBySession[sessionId]?.find((t) => t.queuedTurnId === queuedTurnId) : undefined;
    return sessionId && turn ? { sessionId, turn } : null;
  }

  async function queueCommand(sessionId: string, command: Record<string, unknown> & { type: string }): Promise<OperationResult> {
    const response = await client.request(command);
    if (response.success) {
      const turn = record(response.data)?.queuedTurn;
      if (turn) dispatch({ type: 'session/queued-turn-updated', sessionId, queuedTurn: turn as QueuedTurn });
      return { ok: true };
    }
    const text = shown(response);
    notify(text);
    if (QUEUE_RELOAD_ERRORS.some((code) => (response.error ?? '').includes(code))) await options.navigator?.loadQueuedTurns(sessionId);
    return { ok: false, error: text };
  }

  async function editQueuedTurn(queuedTurnId: string, draft: TurnDraft): Promise<OperationResult> {
    const found = findTurn(queuedTurnId);
    if (!found || found.turn.status !== 'pending') return { ok: false, error: null };
    const input = { ...found.turn.input, ...promptInput(draft, found.turn.userMessageId) };
    if (!draft.attachments) delete input.attachments;
    return queueCommand(found.sessionId, {
      type: 'session/queued-turn-edit',
      sessionId: found.sessionId,
      queuedTurnId,
      expectedRevision: found.turn.revision,
      input,
    });
  }

  async function cancelQueuedTurn(queuedTurnId: string): Promise<OperationResult> {
    const found = findTurn(queuedTurnId);
    if (!found || found.turn.status !== 'pending') return { ok: false, error: null };
    return queueCommand(found.sessionId, { type: 'session/queued-turn-cancel', sessionId: found.sessionId, queuedTurnId, expectedRevision: found.turn.revision });
  }

  function isCompactCommand(text: string): string | undefined | false {
    const trimmed = text.trim();
    if (trimmed !== '/compact' && !trimmed.startsWith('/compact ')) return false;
    const rest = trimmed.slice('/compact'.length).trim();
    return rest === '' ? undefined : rest;
  }

  async function submitIntervention(command: Record<string, unknown> & { type: string }): Promise<HostResponse> {
    let response = await client.request(command);
    if (!response.success && (response.error ?? '').toLowerCase().includes('host request timed out')) response = await client.request(command);
    return response;
  }

  async function sendQueuedTurnNow(queuedTurnId: string): Promise<OperationResult> {
    const found = findTurn(queuedTurnId);
    const state = store.getState();
    if (!found || found.turn.status !== 'pending' || !state.activeRunId || !state.streaming) return { ok: false, error: null };
    const compact = isCompactCommand(found.turn.input.text ?? '');
    if (compact !== false) return compactOrDelegate(compact);
    const response = await submitIntervention({
      type: 'run/intervention-submit',
      sessionId: found.sessionId,
      runId: state.activeRunId,
      interventionId: `iv-${newIdempotencyKey()}`,
      userMessageId: found.turn.userMessageId,
      input: found.turn.input,
      adoptQueuedTurn: queuedTurnId,
      expectedRevision: found.turn.revision,
    });
    if (!response.success) {
      const text = shown(response);
      notify(text);
      if (QUEUE_RELOAD_ERRORS.some((code) => (response.error ?? '').includes(code))) await options.navigator?.loadQueuedTurns(found.sessionId);
      return { ok: false, error: text };
    }
    const intervention = record(response.data)?.intervention;
    if (intervention) dispatch({ type: 'run/intervention-updated', sessionId: found.sessionId, intervention: intervention as never });
    return { ok: true };
  }

  async function steer(draft: TurnDraft): Promise<OperationResult> {
    const compact = isCompactCommand(draft.text);
    if (compact !== false) return compactOrDelegate(compact);
    const state = store.getState();
    const sessionId = state.activeSessionId;
    const runId = state.activeRunId;
    if (!sessionId || !runId || !state.streaming) {
      const text = stateText(locale(), 'run.no-active-run-to-adjust');
      notify(text);
      return { ok: false, error: text, restored: draft };
    }
    const messageId = newMessageId();
    const interventionId = `iv-${newIdempotencyKey()}`;
    dispatch({
      type: 'user/steer',
      sessionId,
      message: userMessage(messageId, draft, {
        runId,
        instructionDelivery: { kind: 'run-intervention', instructionId: interventionId, status: 'pending', targetRunId: runId, revision: 1 },
      }),
    });
    const input: Record<string, unknown> = { text: draft.text };
    if (draft.contextRefs && draft.contextRefs.length > 0) input.contextRefs = draft.contextRefs;
    const response = await submitIntervention({ type: 'run/intervention-submit', sessionId, runId, interventionId, userMessageId: messageId, input });
    if (!response.success) {
      withdraw(sessionId, messageId, draft, true);
      const text = shown(response);
      notify(text);
      return { ok: false, error: text, restored: draft };
    }
    const intervention = record(response.data)?.intervention;
    if (intervention) dispatch({ type: 'run/intervention-updated', sessionId, intervention: intervention as never });
    return { ok: true, runId };
  }

  function findSteer(interventionId: string): { sessionId: string; message: ChatMessage } | null {
    const state = store.getState();
    const message = state.messages.find((m) => m.instructionDelivery?.kind === 'run-intervention' && m.instructionDelivery.instructionId === interventionId);
    return state.activeSessionId && message ? { sessionId: state.activeSessionId, message } : null;
  }

  async function interventionCommand(interventionId: string, text: string | null): Promise<OperationResult> {
    const found = findSteer(interventionId);
    const delivery = found?.message.instructionDelivery;
    if (!found || !delivery || delivery.status !== 'pending' || !delivery.targetRunId) {
      const shownText = stateText(locale(), 'run.steer-not-editable');
      notify(shownText);
      return { ok: false, error: shownText };
    }
    const command: Record<string, unknown> & { type: string } = {
      type: text === null ? 'run/intervention-cancel' : 'run/intervention-edit',
      sessionId: found.sessionId,
      runId: delivery.targetRunId,
      interventionId,
      expectedRevision: delivery.revision,
    };
    if (text !== null) command.input = { text };
    const response = await client.request(command);
    if (!response.success) {
      const shownText = shown(response);
      notify(shownText);
      return { ok: false, error: shownText };
    }
    const intervention = record(response.data)?.intervention;
    if (intervention) dispatch({ type: 'run/intervention-updated', sessionId: found.sessionId, intervention: intervention as never });
    return { ok: true };
  }

  async function stop(): Promise<OperationResult> {
    if (!gateOpen()) return { ok: false, error: null };
    const state = store.getState();
    const sessionId = state.activeSessionId;
    if (!sessionId || state.runPhase === 'pausing' || state.runPhase === 'aborting') return { ok: false, error: null };
    const live = isLive(state) || state.activeRunId !== null;
    if (!live && state.runTerminal.kind === 'paused') return { ok: false, error: null };
    if (live) dispatch({ type: 'run/aborting' });
    const command: Record<string, unknown> & { type: string } = { type: 'session/abort', sessionId };
    if (state.activeRunId) command.runId = state.activeRunId;
    const response = await client.request(command, { idempotencyKey: newIdempotencyKey() });
    if (!response.success) {
      dispatch({ type: 'run/abort-failed' });
      const text = shown(response);
      notify(text);
      return { ok: false, error: text };
    }
    if (record(response.data)?.cancelled !== true) {
      dispatch(live ? { type: 'run/stale-clear', sessionId } : { type: 'run/terminal-dismiss' });
    }
    return { ok: true };
  }

  async function pause(): Promise<OperationResult> {
    if (!gateOpen()) return { ok: false, error: null };
    const state = store.getState();
    const sessionId = state.activeSessionId;
    if (!sessionId || !(state.activeRunId || state.streaming) || state.runPhase === 'pausing' || state.runPhase === 'aborting') return { ok: false, error: null };
    dispatch({ type: 'run/pausing' });
    let runId = state.activeRunId;
    pendingRetract = pausedBeforeOutput(state) ? { sessionId, runId } : null;
    if (!runId) {
      const found = await client.request({ type: 'session/foreground-run', sessionId });
      const run = record(found.data)?.run;
      runId = found.success && isHostRun(run) ? run.runId : null;
      if (!runId) {
        dispatch({ type: 'run/stale-clear', sessionId });
        return { ok: false, error: null };
      }
    }
    const response = await client.request({ type: 'session/pause', sessionId, runId }, { idempotencyKey: newIdempotencyKey() });
    const data = record(response.data) ?? {};
    if (!response.success) {
      dispatch({ type: 'run/pause-failed' });
      const text = shown(response);
      notify(text);
      return { ok: false, error: text };
    }
    if (data.reason === 'run-mismatch') {
      dispatch({ type: 'run/pause-failed' });
      const text = stateText(locale(), 'run.pause-mismatch');
      notify(text);
      return { ok: false, error: text };
    }
    if (data.reason === 'no-active-run') {
      dispatch({ type: 'run/stale-clear', sessionId });
      return { ok: false, error: null };
    }
    if (data.state !== 'pausing' && data.state !== 'paused') {
      dispatch({ type: 'run/pause-failed' });
      const text = stateText(locale(), 'run.pause-unconfirmed');
      notify(text);
      return { ok: false, error: text };
    }
    if (pendingRetract && pendingRetract.sessionId === sessionId) pendingRetract.runId = runId;
    return { ok: true, runId };
  }

  /** Paused before any reply followed the last user message: the prompt can go back to the composer. */
  function pausedBeforeOutput(state: AppState): boolean {
    let lastUser = -1;
    for (let i = state.messages.length - 1; i >= 0; i--) {
      if (state.messages[i]!.role === 'user') {
        lastUser = i;
        break;
      }
    }
    if (lastUser < 0) return false;
    return state.messages.slice(lastUser + 1).every((m) => m.text === '' && m.tools.length === 0);
  }

  let pendingRetract: { sessionId: string; runId: string | null } | null = null;

  async function retractPausedPrompt(sessionId: string, checkpointId: string): Promise<void> {
    if (!client.supportsCommand('session/retract-paused-prompt')) return;
    const lastUser = [...store.getState().messages].reverse().find((m) => m.role === 'user');
    const response = await client.request({ type: 'session/retract-paused-prompt', sessionId, checkpointId, messageProjection: 'tail' });
    const data = record(response.data);
    if (!response.success) {
      console.warn('[tavro] retracting the paused prompt failed', response.error);
      return;
    }
    if (data?.retracted !== true || disposed || store.getState().activeSessionId !== sessionId) return;
    const page = record(data.transcriptPage);
    dispatch({
      type: 'session/branch-switched',
      sessionId,
      messages: Array.isArray(data.messages) ? data.messages : [],
      ...(page && typeof page.revision === 'string' ? { transcriptPage: page as never } : {}),
    });
    dispatch({ type: 'run/terminal-dismiss' });
    const prompt = record(data.prompt) ?? record(data.retractedPrompt) ?? data;
    const draft: TurnDraft = { text: typeof prompt?.text === 'string' ? prompt.text : (lastUser?.text ?? '') };
    const attachments = Array.isArray(prompt?.attachments) ? (prompt.attachments as TurnDraft['attachments']) : lastUser?.attachments;
    const contextRefs = Array.isArray(prompt?.contextRefs) ? prompt.contextRefs : lastUser?.contextRefs;
    if (attachments && attachments.length > 0) draft.attachments = attachments;
    if (contextRefs && contextRefs.length > 0) draft.contextRefs = contextRefs;
    options.restoreDraft?.(sessionId, draft);
  }

  async function resume(text?: string): Promise<OperationResult> {
    if (!gateOpen()) return { ok: false, error: null };
    const state = store.getState();
    const sessionId = state.activeSessionId;
    if (!sessionId || state.runTerminal.kind !== 'paused' || state.runPhase !== 'idle') return { ok: false, error: null };
    const command: Record<string, unknown> & { type: string } = { type: 'session/resume-run', sessionId };
    if (state.runTerminal.checkpointId) command.checkpointId = state.runTerminal.checkpointId;
    const extra = text?.trim();
    if (extra) command.text = extra;
    const response = await client.request(command, { idempotencyKey: newIdempotencyKey() });
    if (!response.success) {
      const shownText = shown(response);
      notify(shownText);
      return { ok: false, error: shownText };
    }
    const runId = record(response.data)?.runId;
    if (typeof runId !== 'string' || runId === '') {
      const shownText = stateText(locale(), 'run.resume-unconfirmed');
      notify(shownText);
      return { ok: false, error: shownText };
    }
    dispatch({ type: 'run/accepted', sessionId, runId, at: timers.now() });
    return { ok: true, runId };
  }

  function compactOrDelegate(customInstructions: string | undefined): Promise<OperationResult> {
    if (options.onCompactCommand) {
      options.onCompactCommand(customInstructions);
      return Promise.resolve({ ok: true });
    }
    return compact(customInstructions);
  }

  async function compact(customInstructions?: string): Promise<OperationResult> {
    const state = store.getState();
    const sessionId = state.activeSessionId;
    const refuse = (key: Parameters<typeof stateText>[1]) => {
      const text = stateText(locale(), key);
      notify(text);
      return { ok: false as const, error: text };
    };
    if (!sessionId) return refuse('compact.no-session');
    if (state.compacting) return refuse('compact.already-running');
    if (state.streaming || state.runPhase !== 'idle') return refuse('compact.run-in-progress');
    const command: Record<string, unknown> & { type: string } = { type: 'session/compact', sessionId };
    const instructions = customInstructions?.trim();
    if (instructions) command.customInstructions = instructions;
    const response = await client.request(command);
    const data = record(response.data);
    const message = typeof data?.message === 'string' ? data.message : response.error;
    if ((!response.success || data?.ok === false) && isNothingToCompact(message)) {
      notify(stateText(locale(), 'compact.nothing'));
      return { ok: true };
    }
    if (!response.success) {
      const text = isTransportLostError(response.error) ? shown(response) : compactionFailureText(response.error ?? '');
      notify(text);
      return { ok: false, error: text };
    }
    return { ok: true };
  }

  async function cancelCompaction(): Promise<OperationResult> {
    const sessionId = store.getState().activeSessionId;
    if (!sessionId) return { ok: false, error: null };
    const response = await client.request({ type: 'session/compact-abort', sessionId });
    if (response.success) return { ok: true };
    const text = shown(response);
    notify(text);
    return { ok: false, error: text };
  }

  function backendOptionFor(prompt: PermissionPrompt | undefined, decision: 'allow' | 'deny', scope: string): string | null {
    const choices = prompt?.context?.backendOptions;
    if (!choices || choices.length === 0) return null;
    const wanted = decision === 'allow' ? (scope === 'once' ? 'allow_once' : 'allow_always') : scope === 'once' ? 'reject_once' : 'reject_always';
    const exact = choices.find((c) => c.kind === wanted);
    if (exact) return exact.optionId;
    const fallback = choices.find((c) => (decision === 'allow' ? c.kind.startsWith('allow') : c.kind.startsWith('reject')));
    return fallback?.optionId ?? null;
  }

  async function resolvePermission(requestId: string, decision: 'allow' | 'deny', scope: 'once' | 'session' | 'project' = 'once'): Promise<OperationResult> {
    // A double click must not answer twice: the second press finds the request in flight.
    if (permissionsInFlight.has(requestId)) return { ok: false, error: null };
    permissionsInFlight.add(requestId);
    try {
      const prompt = store.getState().permissionQueue.find((p) => p.requestId === requestId);
      const keyName = `${requestId}:${decision}:${scope}`;
      let key = permissionKeys.get(keyName);
      if (!key) {
        key = newIdempotencyKey();
        permissionKeys.set(keyName, key);
      }
      const command: Record<string, unknown> & { type: string } = { type: 'permission/resolve', requestId, decision };
      const optionId = backendOptionFor(prompt, decision, scope);
      if (optionId) command.backendOptionId = optionId;
      else if (decision === 'allow') command.rememberScope = scope;
      dispatch({ type: 'permission/clear', requestId });
      const response = await client.request(command, { idempotencyKey: key });
      let result: OperationResult = { ok: true };
      if (response.success) permissionKeys.delete(keyName);
      else {
        const text = shown(response);
        notify(text);
        result = { ok: false, error: text };
      }
      await reconcilePermissions();
      return result;
    } finally {
      permissionsInFlight.delete(requestId);
    }
  }

  async function dismissIdleLoop(runId: string): Promise<OperationResult> {
    const sessionId = store.getState().activeSessionId;
    if (!sessionId) return { ok: false, error: null };
    dispatch({ type: 'run/idle-loop-dismissed', runId, dismissed: true });
    const response = await client.request({ type: 'run/idle-loop-dismiss', sessionId, runId });
    if (response.success) return { ok: true };
    dispatch({ type: 'run/idle-loop-dismissed', runId, dismissed: false });
    const text = stateText(locale(), 'run.idle-loop-dismiss-failed');
    notify(text);
    return { ok: false, error: text };
  }

  async function reconcilePermissions(): Promise<void> {
    if (!client.supportsCommand('permission/pending-list')) return;
    const response = await client.request({ type: 'permission/pending-list' });
    if (!response.success || disposed) return;
    const data = record(response.data);
    const list = Array.isArray(data?.pending) ? data.pending : Array.isArray(data?.requests) ? data.requests : Array.isArray(response.data) ? response.data : null;
    if (!list) return;
    const pending = list.map(normalizePermissionPrompt).filter((p): p is PermissionPrompt => p !== null).slice(0, 16);
    dispatch({ type: 'permission/reconcile', pending });
  }

  // ---- foreground reconciliation ---------------------------------------------------------

  let reconcileGeneration = 0;
  let reconcileRetries = 0;
  let reconcileTimer: unknown = null;

  function foregroundSupported(): boolean {
    return client.supportsCommand('session/foreground-run');
  }

  async function reconcileForeground(): Promise<void> {
    const state = store.getState();
    const sessionId = state.activeSessionId;
    if (reconcileTimer !== null) {
      timers.clearTimeout(reconcileTimer);
      timerHandles.delete(reconcileTimer);
      reconcileTimer = null;
    }
    if (!sessionId) {
      dispatch({ type: 'foreground/admission', admission: 'unknown' });
      return;
    }
    const generation = ++reconcileGeneration;
    dispatch({ type: 'foreground/admission', admission: 'reconciling' });
    if (!foregroundSupported()) {
      dispatch({ type: 'foreground/admission', admission: 'ready' });
      return;
    }
    const response = await client.request({ type: 'session/foreground-run', sessionId });
    if (disposed || generation !== reconcileGeneration || store.getState().activeSessionId !== sessionId) return;
    if (response.success) {
      const run = record(response.data)?.run;
      if (isHostRun(run) && LIVE_RUN_STATUSES.has(run.status)) dispatch({ type: 'run/updated', run, at: timers.now() });
      else if (!isLive(store.getState())) dispatch({ type: 'run/stale-clear', sessionId });
      reconcileRetries = 0;
      dispatch({ type: 'foreground/admission', admission: 'ready' });
      return;
    }
    if (!store.getState().hostReady) {
      dispatch({ type: 'foreground/admission', admission: 'unknown' });
      return;
    }
    const live = isLive(store.getState());
    if (!live && reconcileRetries >= RECONCILE_RETRY_DELAYS_MS.length) {
      // Out of retries: say so and leave a way on (the composer offers "Check again"; focus retries too).
      const failure = shown(response) ?? response.error ?? 'session/foreground-run failed';
      dispatch({ type: 'foreground/admission', admission: 'unknown', failure });
      notify(stateText(locale(), 'run.foreground-check-failed', { error: failure }));
      return;
    }
    const delay = RECONCILE_RETRY_DELAYS_MS[Math.min(reconcileRetries, RECONCILE_RETRY_DELAYS_MS.length - 1)]!;
    if (!live) reconcileRetries++;
    reconcileTimer = later(delay, () => {
      reconcileTimer = null;
      void reconcileForeground();
    });
  }

  // ---- live catch-up ---------------------------------------------------------------------

  let checking = false;
  let pendingCheck: CheckReason | null = null;

  async function runCheck(reason: CheckReason): Promise<void> {
    const state = store.getState();
    const sessionId = state.activeSessionId;
    if (!sessionId || !state.hostReady) return;
    if (!isLive(state)) {
      if (reason === 'catch-up' || reason === 'gap') await options.navigator?.reloadTranscript({ preserveLiveTail: true });
      return;
    }
    if (!foregroundSupported()) return;
    const runBefore = state.activeRunId;
    const response = await client.request({ type: 'session/foreground-run', sessionId });
    const now = store.getState();
    if (disposed || now.activeSessionId !== sessionId || now.activeRunId !== runBefore || !response.success) return;
    const run = record(response.data)?.run;
    if (isHostRun(run) && isTerminalStatus(run.status)) {
      await options.navigator?.reloadTranscript({ preserveLiveTail: true });
      dispatch({ type: 'run/terminal', run, at: timers.now() });
    } else if (!run) {
      await options.navigator?.reloadTranscript({ preserveLiveTail: true });
      dispatch({ type: 'run/stale-clear', sessionId });
    } else if (reason !== 'live') {
      await options.navigator?.reloadTranscript({ preserveLiveTail: true });
    }
  }

  async function checkForeground(reason: CheckReason): Promise<void> {
    if (checking) {
      if (pendingCheck === null || CHECK_STRENGTH[reason] > CHECK_STRENGTH[pendingCheck]) pendingCheck = reason;
      return;
    }
    checking = true;
    try {
      let next: CheckReason | null = reason;
      while (next !== null && !disposed) {
        pendingCheck = null;
        await runCheck(next);
        next = pendingCheck;
      }
    } finally {
      checking = false;
    }
  }

  function scheduleLiveChecks(): void {
    for (const delay of LIVE_CHECK_DELAYS_MS) later(delay, () => void checkForeground('live'));
  }

  function onWindowFocus(): void {
    const state = store.getState();
    if (state.foregroundAdmission === 'unknown' && state.hostReady && !isLive(state) && state.activeSessionId) void reconcileForeground();
    if (isLive(state)) void checkForeground('live');
  }

  client.registerSequenceGapHandler(() => {
    void reconcilePermissions();
    void checkForeground('gap');
  });

  const unsubscribe = store.subscribe((state, previous) => {
    if (state.activeSessionId !== previous.activeSessionId && state.activeSessionId !== null && state.foregroundAdmission === 'reconciling') {
      reconcileRetries = 0;
      void reconcileForeground();
    }
    if (state.hostReady && !previous.hostReady) {
      reconcileRetries = 0;
      void reconcileForeground();
      void reconcilePermissions();
      void checkForeground('catch-up');
    }
    if (isLive(state) && !isLive(previous)) scheduleLiveChecks();
    const terminal = state.runTerminal;
    // An abort event shows the run stopped before its paused record arrives; wait for the record.
    if (pendingRetract && terminal !== previous.runTerminal && (terminal.kind === 'paused' || terminal.kind === 'complete' || terminal.kind === 'failed')) {
      const retract = pendingRetract;
      pendingRetract = null;
      const sameRun = retract.runId === null || retract.runId === state.lastTerminalRunId;
      if (terminal.kind === 'paused' && terminal.checkpointId && sameRun && state.activeSessionId === retract.sessionId) {
        void retractPausedPrompt(retract.sessionId, terminal.checkpointId);
      }
    }
    if (previous.compacting && !state.compacting && isLive(state)) scheduleLiveChecks();
  });

  return {
    ensureSession,
    send,
    queue,
    steer,
    editQueuedTurn,
    cancelQueuedTurn,
    sendQueuedTurnNow,
    editIntervention: (interventionId, text) => interventionCommand(interventionId, text),
    cancelIntervention: (interventionId) => interventionCommand(interventionId, null),
    stop,
    pause,
    resume,
    compact,
    cancelCompaction,
    resolvePermission,
    dismissIdleLoop,
    reconcilePermissions,
    reconcileForeground,
    retryForegroundCheck: () => {
      reconcileRetries = 0;
      return reconcileForeground();
    },
    checkForeground,
    onWindowFocus,
    dispose() {
      disposed = true;
      unsubscribe();
      client.registerSequenceGapHandler(null);
      for (const handle of timerHandles) timers.clearTimeout(handle);
      timerHandles.clear();
    },
  };
}

