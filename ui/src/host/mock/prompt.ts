// "session/prompt": admission checks, the user message, and the streamed reply.
import type { MockContext } from './context';
import type { MockMessage, MockRunRecord, MockSession, MockToolCall } from './records';
import { emitRunEvent, createRun, finishRun, updateRun, activeRun } from './runs';
import {
  appendMessage,
  ensureTree,
  findMessage,
  isPlaceholderName,
  newMessage,
  requireSession,
  setActiveLeaf,
  branchPoints,
  touch,
} from './sessionStore';
import { pushContextUpdate } from './contextSimulator';
import { EDIT_FILES_MARKER, SLOW_WRITES_MARKER, WRITE_FAULT_MARKER, editFileSteps, recordRunChanges } from './turnChanges';
import { finishReadTool, promptFilePaths, READ_TOOL_MS, readTool } from './readTools';
import { sampleToolTranscript } from './fixtures';
import { alreadyAllowed, askPermission, wantsPermission, type PermissionDecision } from './permissions';
import { MockFailure, asRecord, cloneJson, isRecord, optArray, optString } from './util';
import { redactSecrets } from '../secretRedaction';
import { planReplySteps, planRunEnded } from './plans';
import { SUBAGENT_ACTIVITY_MARKER, olderActivityMessages, subagentReplySteps, type ReplyStep } from './subagents';
import { goalReplySteps } from './goals';
import { GENERATED_MEDIA_MARKER, GENERATED_MEDIA_REPLY, generatedMediaSteps } from './generatedMedia';
import { LONG_JOB_MARKER, startJob } from './catalogue';
import { ARTIFACTS_MARKER, CANVAS_ARTIFACT_MARKER, DOCUMENTS_MARKER, artifactReply, canvasArtifactReply, documentsReply } from './artifactReplies';

export const CHUNK_SIZE = 28;
export const CHUNK_INTERVAL_MS = 12;
export const LONG_CHUNK_INTERVAL_MS = 35;
export const RENDER_STRESS_MARKER = '__TAVRO_RENDER_STRESS__';
/** Appends the sample tool-card transcript before the reply (for tool card and branch checks). */
export const TOOL_CARDS_MARKER = '__TAVRO_TOOL_CARDS__';
/** Makes the run report that it repeats itself (the idle-loop notice) while it streams. */
export const IDLE_LOOP_MARKER = '__TAVRO_IDLE_LOOP__';
/**
 * Makes a user prompt meet a run that another client has just started in the session: the mock
 * starts that run (a reply of a few seconds) and refuses the prompt as a foreground mismatch.
 */
export const OTHER_CLIENT_MARKER = '__TAVRO_OTHER_CLIENT__';
const OTHER_CLIENT_TEXT = `Another client started this run. ${'Still working on it. '.repeat(150)}`;
/** Makes the reply think aloud for a while before it answers. */
export const THINKING_MARKER = '__TAVRO_THINKING__';
const THINKING_STEPS = 12;
const THINKING_STEP_MS = 150;
export const RENDER_STRESS_HISTORY = 500;
export const RENDER_STRESS_REPLY_CHARS = 100000;
export const RESUME_TEXT =
  'Continue the interrupted task from the current transcript and tool state. Inspect completed work before continuing.';

export type PromptSource = 'user' | 'resume' | 'continuation' | 'queued-turn';

export interface PromptRequest {
  sessionId: string | undefined;
  input: Record<string, unknown>;
  /** Set by the mock itself for resumed and queued prompts. */
  source?: PromptSource;
  checkpointId?: string;
  confirm?: boolean;
  /** The transcript message a queued turn already placed. */
  userMessageId?: string;
}

export interface PromptAccepted {
  sessionId: string;
  runId: string;
  acceptedAt: string;
  userMessageId?: string;
}

/** Whether a text asks for the slow, long reply that leaves time to pause or stop. */
export function wantsLongReply(text: string): boolean {
  return text.length > 120 || /abort|mid way|fairly long reply/i.test(text);
}

/**
 * A reply asked to be stopped "mid way" streams for about six seconds instead of under one: a
 * pause pressed once its first words show lands while it still streams, however late the presser
 * (a test runner's polling backs off to half a second and more) gets there.
 */
const MID_WAY = /mid way/i;

function mediaPaths(attachments: unknown[]): string[] {
  const paths: string[] = [];
  for (const attachment of attachments) {
    if (!isRecord(attachment)) continue;
    const isMedia = attachment.kind === 'media' || attachment.kind === 'image' || typeof attachment.mimeType === 'string';
    const path = optString(attachment, 'path') ?? optString(attachment, 'name') ?? optString(attachment, 'id');
    if (isMedia && path) paths.push(path);
  }
  return paths;
}

export function replyText(text: string, attachments: unknown[]): string {
  if (text.includes(RENDER_STRESS_MARKER)) return stressReply();
  if (text.includes(ARTIFACTS_MARKER)) return artifactReply();
  if (text.includes(CANVAS_ARTIFACT_MARKER)) return canvasArtifactReply();
  if (text.includes(DOCUMENTS_MARKER)) return documentsReply();
  if (text.includes(GENERATED_MEDIA_MARKER)) return GENERATED_MEDIA_REPLY;
  const paths = mediaPaths(attachments);
  let reply = `tavro desktop mock reply.\nYou said: ${text}`;
  if (paths.length > 0) reply += ` [attachments: ${paths.join(', ')}]`;
  if (wantsLongReply(text)) reply += `\n${'chunk '.repeat(MID_WAY.test(text) ? 800 : 80)}`;
  return reply;
}

function stressReply(): string {
  const paragraph =
    'Render stress paragraph with **bold**, `code`, and a [link](https://example.invalid) so that every block exercises the Markdown path.\n\n';
  let out = '';
  while (out.length < RENDER_STRESS_REPLY_CHARS) out += paragraph;
  return out.slice(0, RENDER_STRESS_REPLY_CHARS);
}

/** The echo tool's summary: what it echoes, in the user's own words and language. */
function firstLine(text: string): string {
  return text.replace(/__TAVRO_[A-Z_]+__/g, '').split('\n').map((part) => part.replace(/\s+/g, ' ').trim()).find((part) => part !== '') ?? '';
}

/** Name derived from the first user message: its first line, at most 48 characters. */
export function nameFromText(text: string): string {
  const line = text.replace(/__TAVRO_[A-Z_]+__/g, '').split('\n').map((part) => part.trim()).find((part) => part !== '') ?? '';
  const collapsed = line.replace(/\s+/g, ' ');
  return collapsed.length > 48 ? `${collapsed.slice(0, 47)}…` : collapsed;
}

function writesAfter(session: MockSession, fromIndex: number): string[] {
  const files = new Set<string>();
  for (const message of session.transcript.slice(fromIndex)) {
    for (const tool of message.tools) for (const path of tool.presentation?.changedPaths ?? []) files.add(path);
  }
  return [...files];
}

function requireUserMessage(session: MockSession, messageId: string, what: string): number {
  const index = session.transcript.findIndex((message) => message.id === messageId);
  if (index < 0 || session.transcript[index]?.role !== 'user') throw new MockFailure(`unknown ${what} message ${messageId}`);
  return index;
}

function pushBranchUpdated(ctx: MockContext, session: MockSession): void {
  ctx.emit({
    type: 'session/branch-updated',
    sessionId: session.id,
    activeLeafMessageId: session.tree?.activeLeafMessageId ?? null,
    branchPointCount: branchPoints(session).length,
  });
}

/** Checks and starts one prompt; the reply streams on the clock afterwards. */
export function startPrompt(ctx: MockContext, request: PromptRequest): PromptAccepted {
  const session = requireSession(ctx, request.sessionId);
  const input = request.input;
  if (ctx.state.activeRunBySession.has(session.id)) {
    throw new MockFailure(`run-active: session ${session.id} already has foreground run`);
  }
  const source = request.source ?? (input.source === 'continuation' ? 'continuation' : 'user');
  const branchFrom = optString(input, 'branchFromMessageId');
  const retryOf = optString(input, 'retryUserMessageId');
  if (source === 'resume') {
    const checkpoint = ctx.state.pauseCheckpoints.get(session.id);
    const asked = request.checkpointId ?? optString(input, 'resumeCheckpointId');
    if (!checkpoint || (asked !== undefined && asked !== checkpoint.checkpointId)) {
      throw new MockFailure('resume-checkpoint-mismatch', 'resume-checkpoint-mismatch');
    }
  }
  if (source === 'continuation' && (branchFrom || retryOf)) {
    throw new MockFailure('continuation-and-repair-conflict', 'continuation-and-repair-conflict');
  }
  if (branchFrom && retryOf) throw new MockFailure('retry-and-branch-conflict', 'retry-and-branch-conflict');

  const confirm = request.confirm === true || input.confirm === true;
  let leafIndex: number | undefined;
  if (retryOf) {
    const index = requireUserMessage(session, retryOf, 'retry');
    const files = writesAfter(session, index + 1);
    if (files.length > 0 && !confirm) {
      throw new MockFailure('retry-discards-writes', 'retry-discards-writes', { files, hasUnknownWrites: false });
    }
    leafIndex = index;
  } else if (branchFrom) {
    const index = requireUserMessage(session, branchFrom, 'branch');
    const files = writesAfter(session, index);
    if (files.length > 0 && !confirm) {
      throw new MockFailure('branch-leaves-writes', 'branch-leaves-writes', { files, hasUnknownWrites: false });
    }
    leafIndex = index - 1;
  }

  const text = typeof input.text === 'string' ? input.text : '';
  const attachments = optArray(input, 'attachments');
  const run = createRun(ctx, session, source);
  // The turn runs with the model and options it names; the session keeps the model for the next.
  if (isRecord(input.model)) {
    run.model = cloneJson(input.model);
    session.model = cloneJson(input.model);
  }
  const thinkingLevel = optString(input, 'thinkingLevel');
  if (thinkingLevel) run.thinkingLevel = thinkingLevel;
  const permissionPreset = optString(input, 'permissionPreset');
  if (permissionPreset) run.permissionPreset = permissionPreset;
  ctx.state.lastArtifactHost = { sessionId: session.id, inlineArtifactWidthPx: input.inlineArtifactWidthPx ?? null, artifactHostTheme: input.artifactHostTheme ?? null };
  updateRun(ctx, run, { phase: 'preparing' });
  // A resumed prompt consumes the checkpoint; any other prompt ends the pause.
  ctx.state.pauseCheckpoints.delete(session.id);

  if (leafIndex !== undefined) {
    ensureTree(session);
    setActiveLeaf(session, leafIndex >= 0 ? (session.transcript[leafIndex] as MockMessage).id : null);
  }
  let userMessage: MockMessage | undefined;
  const appendsUser = source === 'user' && !retryOf;
  if (appendsUser) {
    const clientMessageId = optString(input, 'clientMessageId');
    const existing = clientMessageId ? findMessage(session, clientMessageId) : undefined;
    if (existing && session.transcript.includes(existing)) {
      userMessage = existing;
    } else {
      userMessage = newMessage(ctx, 'user', text, { id: clientMessageId ?? ctx.newId(), runId: run.runId, attachments: attachments.filter(isRecord) });
      const contextRefs = optArray(input, 'contextRefs');
      if (contextRefs.length > 0) userMessage.contextRefs = contextRefs;
      const agentMode = optString(input, 'agentMode');
      if (agentMode) userMessage.agentMode = agentMode;
      appendMessage(session, userMessage);
    }
    run.userMessageId = userMessage.id;
  } else if (retryOf) {
    run.userMessageId = retryOf;
  } else if (request.userMessageId) {
    run.userMessageId = request.userMessageId;
  }
  if (retryOf || branchFrom) pushBranchUpdated(ctx, session);

  autoName(ctx, session);
  touch(ctx, session);

  const promptText = source === 'resume' && text === '' ? RESUME_TEXT : text;
  if (promptText.includes(RENDER_STRESS_MARKER)) appendStressHistory(ctx, session);
  if (promptText.includes(TOOL_CARDS_MARKER) || promptText.includes(SUBAGENT_ACTIVITY_MARKER)) {
    for (const message of promptText.includes(TOOL_CARDS_MARKER) ? sampleToolTranscript(ctx) : olderActivityMessages(ctx, session)) {
      appendMessage(session, message);
      ctx.emit({ type: 'transcript/append', sessionId: session.id, message });
    }
  }

  const accepted: PromptAccepted = { sessionId: session.id, runId: run.runId, acceptedAt: run.startedAt };
  if (userMessage) accepted.userMessageId = userMessage.id;
  // A retry's new branch only exists once its reply starts; announce it again then.
  streamReply(ctx, session, run, promptText, attachments, retryOf ? () => pushBranchUpdated(ctx, session) : undefined);
  return accepted;
}

function autoName(ctx: MockContext, session: MockSession): void {
  if (session.nameSource) return;
  const firstUser = session.transcript.find((message) => message.role === 'user' && message.text.trim() !== '');
  if (!firstUser) return;
  const name = nameFromText(firstUser.text);
  if (name === '' || isPlaceholderName(name)) return;
  session.name = name;
  session.nameSource = 'text';
  ctx.emit({ type: 'session/name-updated', sessionId: session.id, name, nameSource: 'text' });
}

/** History is appended this many messages per task, so the page gets to paint in between. */
const STRESS_HISTORY_CHUNK = 50;

function appendStressHistory(ctx: MockContext, session: MockSession): void {
  // Every chunk is queued now, at delay 0: they run in order and before the reply's first step.
  for (let first = 1; first <= RENDER_STRESS_HISTORY; first += STRESS_HISTORY_CHUNK) {
    ctx.schedule(() => {
      for (let i = first; i < first + STRESS_HISTORY_CHUNK && i <= RENDER_STRESS_HISTORY; i++) {
        const role = i % 2 === 1 ? 'user' : 'assistant';
        const body =
          role === 'user'
            ? `Stress question ${i}: how does item ${i} render?`
            : `Stress answer ${i}.\n\n- point one for ${i}\n- point two with \`code ${i}\`\n\n\`\`\`ts\nconst value${i} = ${i};\n\`\`\``;
        const message = newMessage(ctx, role, body);
        appendMessage(session, message);
        ctx.emit({ type: 'transcript/append', sessionId: session.id, message });
      }
    }, 0);
  }
}

/** Streams the reply on the clock; run control can stop it through the registered control. */
function streamReply(
  ctx: MockContext,
  session: MockSession,
  run: MockRunRecord,
  text: string,
  attachments: unknown[],
  onReplyStarted?: () => void,
): void {
  let reply = replyText(text, attachments);
  const interval = text.includes(RENDER_STRESS_MARKER) || !wantsLongReply(text) ? CHUNK_INTERVAL_MS : LONG_CHUNK_INTERVAL_MS;
  const assistantId = ctx.newId();
  let assistant: MockMessage | undefined;
  let tool: MockToolCall | undefined;
  let offset = 0;
  let timer: unknown;
  let stopped = false;
  let waiting = false;
  let decision: PermissionDecision = 'allow';
  let withdrawPermission: (() => void) | undefined;

  // A step may name the delay before the next one.
  const steps: ReplyStep[] = [
    () => updateRun(ctx, run, { phase: 'waiting-first-token' }),
    () => {
      assistant = newMessage(ctx, 'assistant', '', { id: assistantId, status: 'streaming', runId: run.runId });
      appendMessage(session, assistant);
      onReplyStarted?.();
      const start: Record<string, unknown> = { type: 'message/start', messageId: assistantId, role: 'assistant' };
      if (session.model) start.model = session.model;
      emitRunEvent(ctx, session, run.runId, start);
      tool = {
        toolCallId: `mock-echo-${ctx.newId()}`,
        toolName: 'mock_echo',
        status: 'running',
        output: '',
        runId: run.runId,
        responseMessageId: assistantId,
        presentation: { inputPreview: redactSecrets(text.slice(0, 80)), summary: firstLine(redactSecrets(text)) },
      };
      assistant.tools.push(tool);
      emitRunEvent(ctx, session, run.runId, {
        type: 'tool/start',
        toolCallId: tool.toolCallId,
        toolName: tool.toolName,
        responseMessageId: assistantId,
        args: { text: redactSecrets(text.slice(0, 2000)) },
        presentation: tool.presentation,
      });
    },
    ...promptFilePaths(text).flatMap((path) => readSteps(path)),
    ...(text.includes(EDIT_FILES_MARKER) ? editFileSteps(ctx, session, run.runId, () => assistant, text.includes(WRITE_FAULT_MARKER), text.includes(SLOW_WRITES_MARKER)) : []),
    ...(text.includes(THINKING_MARKER) ? Array.from({ length: THINKING_STEPS }, (_, i) => () => thinkAloud(i)) : []),
    () => {
      if (!tool || !wantsPermission(text) || alreadyAllowed(ctx, session, tool.toolName)) return;
      waiting = true;
      withdrawPermission = askPermission(ctx, session, run.runId, tool.toolName, `echo ${JSON.stringify(text.slice(0, 80))}`, (answer) => {
        withdrawPermission = undefined;
        waiting = false;
        decision = answer;
        if (!stopped) timer = ctx.schedule(tick, CHUNK_INTERVAL_MS);
      });
    },
    () => {
      if (tool && decision === 'deny') {
        tool.status = 'error';
        tool.output = 'Permission denied by the user.';
        tool.presentation = { ...tool.presentation, summary: 'Permission denied' };
        emitRunEvent(ctx, session, run.runId, {
          type: 'tool/end',
          toolCallId: tool.toolCallId,
          toolName: tool.toolName,
          responseMessageId: assistantId,
          isError: true,
          result: tool.output,
          presentation: tool.presentation,
        });
        reply += `\nPermission denied: ${tool.toolName} did not run.`;
      } else if (tool) {
        // Like a real host, the record never keeps a credential the tool printed.
        const raw = text.slice(0, 2000);
        const echoed = redactSecrets(raw);
        tool.status = 'done';
        tool.output = echoed;
        tool.presentation = { ...tool.presentation, output: { text: echoed, truncated: false, redacted: echoed !== raw }, summary: firstLine(echoed) };
        emitRunEvent(ctx, session, run.runId, {
          type: 'tool/end',
          toolCallId: tool.toolCallId,
          toolName: tool.toolName,
          responseMessageId: assistantId,
          isError: false,
          presentation: tool.presentation,
        });
      }
      const patch: Partial<MockRunRecord> = { phase: 'streaming' };
      if (text.includes(IDLE_LOOP_MARKER)) patch.idleLoop = idleLoopNotice('looping');
      updateRun(ctx, run, patch);
    },
    ...(text.includes(LONG_JOB_MARKER) ? [() => void startJob(ctx, { command: 'npm run dev -- --port 5173', label: 'npm run dev', cwd: session.workingDirectory }, { lines: 120, intervalMs: 1000 })] : []),
    ...planReplySteps(ctx, session, run, text, () => assistant),
    ...subagentReplySteps(ctx, session, run, text, () => assistant),
    ...goalReplySteps(ctx, session, run, text, () => assistant),
    ...generatedMediaSteps(ctx, session, run, text, () => assistant),
  ];

  function readSteps(path: string): (() => void | number)[] {
    let read: MockToolCall | undefined;
    let startedAt = '';
    return [
      () => {
        if (!assistant) return;
        read = readTool(ctx.newId(), path, run.runId, assistantId);
        startedAt = ctx.nowIso();
        assistant.tools.push(read);
        emitRunEvent(ctx, session, run.runId, { type: 'tool/start', toolCallId: read.toolCallId, toolName: read.toolName, responseMessageId: assistantId, args: { path }, presentation: read.presentation });
        return READ_TOOL_MS;
      },
      () => {
        if (!read) return;
        finishReadTool(read, startedAt, ctx.nowIso());
        emitRunEvent(ctx, session, run.runId, { type: 'tool/end', toolCallId: read.toolCallId, toolName: read.toolName, responseMessageId: assistantId, isError: false, presentation: read.presentation });
      },
    ];
  }

  function thinkAloud(step: number): number {
    if (!assistant) return CHUNK_INTERVAL_MS;
    const delta = `Thinking step ${step + 1} about the request.\n`;
    assistant.thinking += delta;
    assistant.thinkingStartedAt ??= ctx.now();
    emitRunEvent(ctx, session, run.runId, { type: 'message/thinking_delta', messageId: assistantId, delta });
    return THINKING_STEP_MS;
  }

  const finish = () => {
    if (assistant) assistant.status = 'done';
    emitRunEvent(ctx, session, run.runId, { type: 'message/end', messageId: assistantId, role: 'assistant' });
    touch(ctx, session);
    pushContextUpdate(ctx, session);
    recordRunChanges(ctx, session, run.runId);
    const end: Partial<MockRunRecord> & { status: 'completed' } = { status: 'completed', terminalCode: 'completed' };
    if (run.idleLoop && !run.idleLoop.dismissed) end.idleLoop = { ...run.idleLoop, state: 'recovered' };
    finishRun(ctx, run, end);
  };

  const tick = () => {
    timer = undefined;
    if (stopped) return;
    const step = steps.shift();
    let delay: number | void = undefined;
    if (step) {
      const next = step();
      if (typeof next === 'object') {
        steps.unshift(step);
        delay = next.repeatAfter;
      } else delay = next;
      if (waiting) return;
    } else if (offset < reply.length) {
      const delta = reply.slice(offset, offset + CHUNK_SIZE);
      offset += delta.length;
      if (assistant) {
        assistant.text += delta;
        // The answer's first words end the thinking, as the page also reads them.
        if (assistant.thinkingStartedAt !== undefined) assistant.thinkingEndedAt ??= ctx.now();
      }
      emitRunEvent(ctx, session, run.runId, { type: 'message/text_delta', messageId: assistantId, delta });
    } else {
      finish();
      return;
    }
    timer = ctx.schedule(tick, typeof delay === 'number' ? delay : steps.length > 0 ? CHUNK_INTERVAL_MS : interval);
  };

  ctx.state.streams.set(run.runId, {
    stop(outcome) {
      if (stopped) return;
      stopped = true;
      if (timer !== undefined) ctx.cancel(timer);
      withdrawPermission?.();
      if (assistant) {
        assistant.status = 'done';
        for (const entry of assistant.tools) {
          if (entry.status === 'running') {
            entry.status = 'error';
            entry.output = outcome === 'paused' ? 'Paused before the tool finished.' : 'Cancelled before the tool finished.';
            // The page learns the tool ended, so nothing keeps showing it as still running.
            emitRunEvent(ctx, session, run.runId, { type: 'tool/end', toolCallId: entry.toolCallId, toolName: entry.toolName, responseMessageId: assistant.id, isError: true, result: entry.output, presentation: entry.presentation });
          }
        }
      }
      emitRunEvent(ctx, session, run.runId, { type: 'session/aborted', reason: outcome });
      touch(ctx, session);
      // Files a stopped run already wrote stay written, so its turn can still be undone.
      recordRunChanges(ctx, session, run.runId);
      const loop: Partial<MockRunRecord> = run.idleLoop && !run.idleLoop.dismissed ? { idleLoop: { ...run.idleLoop, state: 'ended' } } : {};
      if (outcome === 'paused') {
        const checkpointId = ctx.state.pendingPauses.get(run.runId) ?? ctx.newId();
        ctx.state.pauseCheckpoints.set(session.id, { checkpointId, runId: run.runId, createdAt: ctx.nowIso() });
        finishRun(ctx, run, { ...loop, status: 'interrupted', terminalCode: 'paused', resumeCheckpointId: checkpointId });
      } else {
        finishRun(ctx, run, { ...loop, status: 'cancelled', terminalCode: 'cancelled' });
      }
      planRunEnded(ctx, run);
    },
  });
  timer = ctx.schedule(tick, CHUNK_INTERVAL_MS);
}

/** What the mock reports about a run that repeats itself. */
function idleLoopNotice(state: 'looping' | 'recovered' | 'ended'): NonNullable<MockRunRecord['idleLoop']> {
  return {
    dismissed: false,
    state,
    model: 'mock-model',
    firstToolCall: 3,
    lastToolCall: 8,
    durationMs: 65_000,
    repeatedCalls: [{ name: 'mock_echo', count: 6 }],
    textRepeat: false,
  };
}

/** Stops the session's active run after the current command has been answered. */
export function stopActiveRunSoon(ctx: MockContext, sessionId: string, outcome: 'cancelled' | 'paused'): void {
  const run = activeRun(ctx, sessionId);
  if (!run) return;
  const runId = run.runId;
  ctx.schedule(() => ctx.state.streams.get(runId)?.stop(outcome), 0);
}

export function promptInputOf(command: Record<string, unknown>): Record<string, unknown> {
  const input = asRecord(command.input);
  // Older callers put the text at the top level.
  if (input.text === undefined && typeof command.message === 'string') return { ...input, text: command.message };
  return input;
}

function foregroundMismatch(reason: string, run?: MockRunRecord): MockFailure {
  const data: Record<string, unknown> = { reason };
  if (run) data.actualRun = { runId: run.runId, status: run.status };
  return new MockFailure(`foreground-run-mismatch: ${reason}`, 'foreground-run-mismatch', data);
}

/**
 * "session/prompt" with its foreground directive. The mock does not check "if-idle" (a busy session
 * answers "run-active"), but it does honour "replace-run": the named run is cancelled at once and
 * the prompt starts; a run that already ended or is not the named one is a foreground mismatch.
 */
export function promptCommand(ctx: MockContext, command: Record<string, unknown>): PromptAccepted {
  const sessionId = optString(command, 'sessionId');
  const input = promptInputOf(command);
  const foreground = isRecord(command.foreground) ? command.foreground : null;
  if (foreground?.kind === 'replace-run') {
    const session = requireSession(ctx, sessionId);
    const run = activeRun(ctx, session.id);
    if (!run) throw foregroundMismatch('already-finished');
    if (optString(foreground, 'runId') !== run.runId) throw foregroundMismatch('changed', run);
    ctx.state.streams.get(run.runId)?.stop('cancelled');
    if (ctx.state.activeRunBySession.get(session.id) === run.runId) finishRun(ctx, run, { status: 'cancelled', terminalCode: 'cancelled' });
  } else if (typeof input.text === 'string' && input.text.includes(OTHER_CLIENT_MARKER) && input.source === undefined) {
    const session = requireSession(ctx, sessionId);
    if (!activeRun(ctx, session.id)) startPrompt(ctx, { sessionId: session.id, input: { text: OTHER_CLIENT_TEXT } });
    throw foregroundMismatch('active', activeRun(ctx, session.id));
  }
  return startPrompt(ctx, { sessionId, input, confirm: command.confirm === true });
}
