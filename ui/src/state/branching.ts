// Starting a run from an earlier point of the transcript: edit and resend, retry, continue, and
// moving between branches or cutting the transcript.
import { failureText } from '../host/failureText';
import type { HostResponse } from '../host/protocol';
import type { Locale } from '../i18n';
import type { Action } from './actions';
import { newIdempotencyKey, realTimers, record, type HostClientPort, type Timers } from './hostPort';
import { artifactHostFields } from './artifactHost';
import { buildPromptInput, type TurnDraft } from './promptInput';
import type { SessionNavigator } from './sessionNavigator';
import type { AppStore } from './store';
import { branchText, branchWaitText, type BranchOperation } from './texts';
import type { ChatMessage, PromptInput } from './types';
import { FOREGROUND_ASKS, foregroundMismatch } from './foregroundMismatch';
import type { OperationResult, RunLifecycleOptions } from './runLifecycle';

const WRITE_CONFIRM_CODES = new Set(['retry-discards-writes', 'branch-leaves-writes']);

export interface LeftBehindWrites {
  files: unknown[];
  hasUnknownWrites: boolean;
}

export type BranchSwitchChoice = 'confirm' | 'stash' | 'cancel';

export interface BranchingOptions {
  client: HostClientPort;
  store: AppStore;
  navigator?: Pick<SessionNavigator, 'reloadTranscript'>;
  timers?: Timers;
  locale?: () => Locale;
  notify?: (text: string) => void;
  /** Earlier file writes would be left behind: may the run go ahead? */
  confirmWrites?: (writes: LeftBehindWrites) => Promise<boolean>;
  /** Switching would leave writes off the new path: confirm, stash first, or cancel. */
  confirmBranchSwitch?: (offPathWrites: unknown[]) => Promise<BranchSwitchChoice>;
  /** Another client runs the session (the send's question, without queueing). */
  askForegroundChoice?: RunLifecycleOptions['askForegroundChoice'];
  /** The branch points of the active session, whenever they are (re)loaded. */
  onBranchPoints?: (sessionId: string, branchPoints: unknown[]) => void;
  /** Whether this transcript shows inline artifacts (the host then sizes them to its column); yes unless told. */
  inlineArtifacts?: () => boolean;
}

export interface Branching {
  editAndResend(messageId: string, draft: TurnDraft): Promise<OperationResult>;
  retry(userMessageId: string, keepPreviousAttempt: boolean, draft?: Omit<TurnDraft, 'text'>): Promise<OperationResult>;
  continueTurn(draft?: Omit<TurnDraft, 'text'>): Promise<OperationResult>;
  switchBranch(targetMessageId: string): Promise<OperationResult>;
  truncateFrom(messageId: string): Promise<OperationResult>;
  loadBranchList(): Promise<void>;
  dispose(): void;
}

function sameList(a: unknown[] | undefined, b: unknown[] | undefined): boolean {
  return JSON.stringify(a ?? []) === JSON.stringify(b ?? []);
}

export function createBranching(options: BranchingOptions): Branching {
  const { client, store } = options;
  const timers = options.timers ?? realTimers;
  const locale = () => options.locale?.() ?? 'zh-CN';
  const dispatch = (action: Action) => store.dispatch(action);
  // A reply started from an earlier point is drawn for the same column and theme as a sent one.
  const withArtifactHost = (draft: TurnDraft): TurnDraft => ({ ...draft, extra: { ...artifactHostFields(options.inlineArtifacts?.() ?? true), ...draft.extra } });
  const refuse = (text: string): OperationResult => {
    options.notify?.(text);
    return { ok: false, error: text };
  };

  /** An active session with no streaming run, in a trusted project; null when allowed. */
  function blocked(operation: BranchOperation): OperationResult | null {
    const state = store.getState();
    if (state.streaming || state.runPhase !== 'idle') return refuse(branchWaitText(locale(), operation));
    if (state.activeScope.kind === 'project' && !state.projectTrusted) {
      dispatch({ type: 'project/trust-dialog', open: true });
      return { ok: false, error: null };
    }
    return null;
  }

  function submit(sessionId: string, input: PromptInput, foreground: Record<string, unknown>, confirm: boolean): Promise<HostResponse> {
    const command: Record<string, unknown> & { type: string } = { type: 'session/prompt', sessionId, input, foreground };
    if (confirm) command.confirm = true;
    return client.request(command, { idempotencyKey: newIdempotencyKey() });
  }

  /**
   * The send's prompt procedure: if-idle first; a run of another client is asked about (interrupt
   * it and send, or drop the prompt: a branch cannot wait in the queue); left-behind writes are
   * confirmed before the same prompt goes again.
   */
  async function prompt(sessionId: string, input: PromptInput, confirm = false): Promise<HostResponse> {
    let foreground: Record<string, unknown> = { kind: 'if-idle' };
    let response = await submit(sessionId, input, foreground, confirm);
    for (let replacement = false, asked = 0; asked < FOREGROUND_ASKS; asked++) {
      const mismatch = foregroundMismatch(response);
      if (mismatch?.reason !== 'active' || !mismatch.actualRunId || !options.askForegroundChoice) break;
      if ((await options.askForegroundChoice({ replacement, queueable: false })) !== 'interrupt') break;
      foreground = { kind: 'replace-run', runId: mismatch.actualRunId };
      response = await submit(sessionId, input, foreground, confirm);
      replacement = true;
    }
    const problem = response.problem;
    if (response.success || !problem || !WRITE_CONFIRM_CODES.has(problem.code) || confirm) return response;
    const data = record(problem.data);
    if (!Array.isArray(data?.files) || typeof data.hasUnknownWrites !== 'boolean' || !options.confirmWrites) return response;
    const go = await options.confirmWrites({ files: data.files, hasUnknownWrites: data.hasUnknownWrites });
    return go ? submit(sessionId, input, foreground, true) : response;
  }

  async function failed(response: HostResponse): Promise<OperationResult> {
    await options.navigator?.reloadTranscript({ preserveLiveTail: false });
    const text = failureText(response, locale());
    if (text) options.notify?.(text);
    return { ok: false, error: text };
  }

  function accepted(sessionId: string, response: HostResponse): string | undefined {
    const runId = record(response.data)?.runId;
    if (typeof runId !== 'string' || runId === '') return undefined;
    dispatch({ type: 'run/accepted', sessionId, runId, at: timers.now() });
    return runId;
  }

  function findUserMessage(id: string): ChatMessage | undefined {
    return store.getState().messages.find((m) => m.id === id && m.role === 'user');
  }

  async function retry(userMessageId: string, keepPreviousAttempt: boolean, draft: Omit<TurnDraft, 'text'> = {}): Promise<OperationResult> {
    const sessionId = store.getState().activeSessionId;
    if (!sessionId) return refuse(branchText(locale(), 'no-session-retry'));
    const gate = blocked('retrying');
    if (gate) return gate;
    if (!findUserMessage(userMessageId)) return refuse(branchText(locale(), 'retry-not-found', { id: userMessageId }));
    const input = buildPromptInput(store.getState(), withArtifactHost({ ...draft, text: '' }), '');
    input.retryUserMessageId = userMessageId;
    if (keepPreviousAttempt) input.keepPreviousAttempt = true;
    const response = await prompt(sessionId, input);
    if (!response.success) return failed(response);
    dispatch({ type: 'session/branch-switched', sessionId, clipAfterMessageId: userMessageId });
    const runId = accepted(sessionId, response);
    void loadBranchList();
    return runId ? { ok: true, runId } : { ok: true };
  }

  async function editAndResend(messageId: string, draft: TurnDraft): Promise<OperationResult> {
    const state = store.getState();
    const sessionId = state.activeSessionId;
    if (!sessionId) return { ok: false, error: null };
    const gate = blocked('branching');
    if (gate) return gate;
    const original = findUserMessage(messageId);
    if (!original) return refuse(branchText(locale(), 'branch-not-found', { id: messageId }));
    const attachments = draft.attachments ?? original.attachments;
    const contextRefs = draft.contextRefs ?? original.contextRefs;
    if (draft.text.trim() === '' && attachments.length === 0 && (contextRefs?.length ?? 0) === 0) return { ok: false, error: null };
    const lastUser = [...state.messages].reverse().find((m) => m.role === 'user');
    if (lastUser?.id === messageId && draft.text === original.text && sameList(attachments, original.attachments) && sameList(contextRefs, original.contextRefs)) {
      return retry(messageId, false, draft);
    }
    const clientMessageId = `u-${newIdempotencyKey()}`;
    const full: TurnDraft = { ...draft, attachments };
    if (contextRefs) full.contextRefs = contextRefs;
    const input = buildPromptInput(state, withArtifactHost(full), clientMessageId);
    input.branchFromMessageId = messageId;
    const response = await prompt(sessionId, input);
    if (!response.success) return failed(response);
    dispatch({ type: 'session/branch-switched', sessionId, clipBeforeMessageId: messageId });
    const message: ChatMessage = {
      id: clientMessageId,
      role: 'user',
      text: draft.text,
      thinking: '',
      tools: [],
      attachments,
      status: 'done',
      createdAt: new Date(timers.now()).toISOString(),
    };
    if (contextRefs && contextRefs.length > 0) message.contextRefs = contextRefs;
    dispatch({ type: 'user/send', sessionId, message, skill: draft.skill ?? null, pendingTurnModel: draft.model ?? null, at: timers.now() });
    const runId = accepted(sessionId, response);
    void loadBranchList();
    return runId ? { ok: true, runId } : { ok: true };
  }

  async function continueTurn(draft: Omit<TurnDraft, 'text'> = {}): Promise<OperationResult> {
    const sessionId = store.getState().activeSessionId;
    if (!sessionId) return refuse(branchText(locale(), 'no-session-continue'));
    const gate = blocked('continuing');
    if (gate) return gate;
    const full = buildPromptInput(store.getState(), { ...draft, text: '' }, '');
    const input: PromptInput = { text: '', source: 'continuation', ...withArtifactHost({ text: '' }).extra };
    if (full.model) input.model = full.model;
    if (full.thinkingLevel) input.thinkingLevel = full.thinkingLevel;
    const response = await prompt(sessionId, input);
    if (!response.success) return failed(response);
    const runId = accepted(sessionId, response);
    return runId ? { ok: true, runId } : { ok: true };
  }

  function replaceTranscript(sessionId: string, data: Record<string, unknown> | null): void {
    const page = record(data?.transcriptPage);
    dispatch({
      type: 'session/branch-switched',
      sessionId,
      messages: Array.isArray(data?.messages) ? data.messages : [],
      ...(page && typeof page.revision === 'string' ? { transcriptPage: page as never } : {}),
    });
  }

  async function switchBranch(targetMessageId: string): Promise<OperationResult> {
    const sessionId = store.getState().activeSessionId;
    if (!sessionId) return { ok: false, error: null };
    const gate = blocked('switching branches');
    if (gate) return gate;
    const send = (confirm: boolean) =>
      client.request({ type: 'session/branch-switch', sessionId, targetMessageId, messageProjection: 'tail', ...(confirm ? { confirm: true } : {}) });
    let response = await send(false);
    for (;;) {
      if (!response.success) {
        const text = failureText(response, locale());
        if (text) options.notify?.(text);
        return { ok: false, error: text };
      }
      const data = record(response.data);
      if (data?.status === 'run-active') return refuse(branchText(locale(), 'run-active'));
      if (data?.status !== 'needs-confirmation') {
        replaceTranscript(sessionId, data);
        void loadBranchList();
        return { ok: true };
      }
      const choice = options.confirmBranchSwitch ? await options.confirmBranchSwitch(Array.isArray(data.offPathWrites) ? data.offPathWrites : []) : 'cancel';
      if (choice === 'cancel') return { ok: false, error: null };
      if (choice === 'stash') {
        const stash = await client.request({ type: 'git/stash', input: { projectPath: store.getState().projectPath } });
        if (!stash.success) {
          const text = failureText(stash, locale());
          if (text) options.notify?.(text);
          return { ok: false, error: text };
        }
      }
      response = await send(true);
    }
  }

  async function truncateFrom(messageId: string): Promise<OperationResult> {
    const state = store.getState();
    const sessionId = state.activeSessionId;
    if (!sessionId) return { ok: false, error: null };
    if (state.awaitingTranscript) return refuse(branchText(locale(), 'transcript-loading'));
    const gate = blocked('deleting');
    if (gate) return gate;
    const response = await client.request({ type: 'session/truncate-from', sessionId, messageId, messageProjection: 'tail' });
    if (!response.success) {
      const text = failureText(response, locale());
      if (text) options.notify?.(text);
      return { ok: false, error: text };
    }
    replaceTranscript(sessionId, record(response.data));
    return { ok: true };
  }

  async function loadBranchList(): Promise<void> {
    const sessionId = store.getState().activeSessionId;
    if (!sessionId || !client.supportsCommand('session/branch-list')) return;
    const response = await client.request({ type: 'session/branch-list', sessionId });
    if (!response.success || store.getState().activeSessionId !== sessionId) return;
    const points = record(response.data)?.branchPoints;
    options.onBranchPoints?.(sessionId, Array.isArray(points) ? points : []);
  }

  const unsubscribe = client.subscribe((push) => {
    if (push.type === 'session/branch-updated' && push.sessionId === store.getState().activeSessionId) void loadBranchList();
  });

  return { editAndResend, retry, continueTurn, switchBranch, truncateFrom, loadBranchList, dispose: unsubscribe };
}
