// Handler group "run control": prompts, queues, pause/resume/abort, steers, compaction.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import { adoptedTurnIdOf, cancelIntervention, editIntervention, requireForegroundRun, submitIntervention } from './interventions';
import { RESUME_TEXT, promptCommand, startPrompt, stopActiveRunSoon } from './prompt';
import { cancelQueuedTurn, editQueuedTurn, listQueuedTurns, reorderQueuedTurns, replaceRun, submitQueuedTurn } from './queue';
import { activeRun, updateRun } from './runs';
import type { MockMessage } from './records';
import { removeMessage, requireSession, touch } from './sessionStore';
import { invalidateContext, measureContext, pushContextUpdate } from './contextSimulator';
import { TAIL_PAGE_BYTES, TAIL_PAGE_LIMIT, transcriptPage } from './transcriptPages';
import { MockFailure, cloneJson, isRecord, jsonBytes, optInteger, optString } from './util';
import type { MockCommand } from './util';

function sessionIdOf(command: MockCommand): string | undefined {
  return optString(command, 'sessionId');
}

function pause(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const session = requireSession(ctx, sessionIdOf(command));
  const run = activeRun(ctx, session.id);
  if (!run) {
    const checkpoint = ctx.state.pauseCheckpoints.get(session.id);
    return checkpoint
      ? { state: 'paused', checkpointId: checkpoint.checkpointId, runId: checkpoint.runId }
      : { state: 'idle', reason: 'no-active-run' };
  }
  const asked = optString(command, 'runId');
  if (asked && asked !== run.runId) return { state: 'pausing', reason: 'run-mismatch', activeRunId: run.runId };
  let checkpointId = ctx.state.pendingPauses.get(run.runId);
  if (!checkpointId) {
    checkpointId = ctx.newId();
    ctx.state.pendingPauses.set(run.runId, checkpointId);
    updateRun(ctx, run, { status: 'cancelling', phase: 'pausing' });
    stopActiveRunSoon(ctx, session.id, 'paused');
  }
  return { state: 'pausing', runId: run.runId, checkpointId };
}

function resumeRun(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const session = requireSession(ctx, sessionIdOf(command));
  if (ctx.state.activeRunBySession.has(session.id)) {
    throw new MockFailure(`run-active: session ${session.id} already has foreground run`);
  }
  const checkpoint = ctx.state.pauseCheckpoints.get(session.id);
  if (!checkpoint) throw new MockFailure('no-active-checkpoint', 'no-active-checkpoint');
  const extra = optString(command, 'text');
  const accepted = startPrompt(ctx, {
    sessionId: session.id,
    input: { text: extra ? `${RESUME_TEXT}\n\n${extra}` : RESUME_TEXT, source: 'resume' },
    source: 'resume',
    checkpointId: optString(command, 'checkpointId') ?? checkpoint.checkpointId,
  });
  return { sessionId: session.id, runId: accepted.runId, checkpointId: checkpoint.checkpointId, acceptedAt: accepted.acceptedAt };
}

function abort(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const session = requireSession(ctx, sessionIdOf(command));
  const run = activeRun(ctx, session.id);
  if (!run) return { cancelled: false, reason: 'no-active-run' };
  const asked = optString(command, 'runId');
  if (asked && asked !== run.runId) return { cancelled: false, reason: 'run-mismatch', activeRunId: run.runId };
  if (run.status !== 'cancelling') updateRun(ctx, run, { status: 'cancelling', phase: 'stopping' });
  stopActiveRunSoon(ctx, session.id, 'cancelled');
  return { cancelled: true, runId: run.runId, status: 'cancelling' };
}

function compact(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const session = requireSession(ctx, sessionIdOf(command));
  if (ctx.state.activeRunBySession.has(session.id)) {
    throw new MockFailure(`session-busy: session ${session.id} has a foreground run`, 'session-busy');
  }
  if (session.transcript.length < 4) return { ok: false, message: 'nothing to compact' };
  const before = measureContext(ctx, session).tokensUsed;
  const compactedBytes = session.transcript.reduce((sum, message) => sum + jsonBytes({ role: message.role, text: message.text, tools: message.tools }), 0);
  ctx.state.compactedBytes.set(session.id, compactedBytes);
  const operationId = `compaction:${session.id}:${ctx.now()}`;
  const reason = 'manual';
  ctx.emit({ type: 'event', sessionId: session.id, event: { type: 'compaction/start', operationId, reason } });
  const after = pushContextUpdate(ctx, session).tokensUsed;
  const summary = `Summary of ${session.transcript.length} messages${optString(command, 'customInstructions') ? ' (with custom instructions)' : ''}.`;
  ctx.emit({
    type: 'event',
    sessionId: session.id,
    event: { type: 'compaction/end', operationId, ok: true, message: 'Context compacted', summary, tokensBefore: before, tokensAfter: after, durationMs: 0 },
  });
  return { ok: true, operationId, summary, tokensBefore: before, tokensAfter: after, durationMs: 0 };
}

/** Takes back the user message of a turn paused before any reply, so the page can put it back in the composer. */
function retractPausedPrompt(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const session = requireSession(ctx, sessionIdOf(command));
  if (ctx.state.activeRunBySession.has(session.id)) {
    throw new MockFailure(`run-active: session ${session.id} already has foreground run`);
  }
  const checkpoint = ctx.state.pauseCheckpoints.get(session.id);
  const asked = optString(command, 'checkpointId');
  if (!checkpoint || (asked && asked !== checkpoint.checkpointId)) return { retracted: false, reason: 'checkpoint-mismatch' };
  const userMessageId = ctx.state.runs.get(checkpoint.runId)?.userMessageId;
  const index = session.transcript.findIndex((message) => message.id === userMessageId);
  if (index < 0) return { retracted: false, reason: 'prompt-not-found' };
  const after = session.transcript.slice(index + 1);
  if (after.some((message) => message.role === 'user' || message.text.trim() !== '' || message.tools.length > 0)) {
    return { retracted: false, reason: 'assistant-output-exists' };
  }
  const prompt = session.transcript[index] as MockMessage;
  for (const message of [...after].reverse()) removeMessage(session, message.id);
  removeMessage(session, prompt.id);
  ctx.state.pauseCheckpoints.delete(session.id);
  invalidateContext(ctx, session.id);
  touch(ctx, session);
  const tail = transcriptPage(session, { limit: TAIL_PAGE_LIMIT, maximumBytes: TAIL_PAGE_BYTES });
  return {
    retracted: true,
    text: prompt.text,
    attachments: prompt.attachments,
    contextRefs: prompt.contextRefs ?? [],
    messages: tail.status === 'page' ? tail.messages : [],
    transcriptPage: tail.status === 'page' ? tail.page : null,
  };
}

function steer(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const session = requireSession(ctx, sessionIdOf(command));
  requireForegroundRun(ctx, session, optString(command, 'runId'));
  const intervention = submitIntervention(ctx, {
    sessionId: session.id,
    runId: optString(command, 'runId'),
    interventionId: undefined,
    userMessageId: optString(command, 'clientMessageId'),
    input: { text: typeof command.message === 'string' ? command.message : '' },
  });
  return { ok: true, intervention };
}

export const runControlGroup: HandlerGroup = {
  name: 'run control',
  commands: {
    'session/prompt': (command, ctx) => promptCommand(ctx, command),
    'session/queued-turn-submit': (command, ctx) =>
      submitQueuedTurn(ctx, {
        sessionId: sessionIdOf(command),
        queuedTurnId: optString(command, 'queuedTurnId'),
        userMessageId: optString(command, 'userMessageId'),
        input: isRecord(command.input) ? command.input : {},
      }),
    'session/queued-turn-list': (command, ctx) => listQueuedTurns(ctx, sessionIdOf(command)),
    'session/queued-turn-edit': (command, ctx) => editQueuedTurn(ctx, command),
    'session/queued-turn-cancel': (command, ctx) => cancelQueuedTurn(ctx, command),
    'session/queued-turn-reorder': (command, ctx) => reorderQueuedTurns(ctx, command),
    'session/replace-run': (command, ctx) => replaceRun(ctx, command),
    'session/pause': pause,
    'session/resume-run': resumeRun,
    'session/retract-paused-prompt': retractPausedPrompt,
    'session/abort': abort,
    'session/steer': steer,
    'run/intervention-submit': (command, ctx) => ({
      intervention: submitIntervention(ctx, {
        sessionId: sessionIdOf(command),
        runId: optString(command, 'runId'),
        interventionId: optString(command, 'interventionId'),
        userMessageId: optString(command, 'userMessageId'),
        input: command.input,
        adoptQueuedTurn: adoptedTurnIdOf(command),
        expectedRevision: optInteger(command, 'expectedRevision'),
      }),
    }),
    'run/intervention-edit': (command, ctx) => ({ intervention: editIntervention(ctx, command) }),
    'run/intervention-cancel': (command, ctx) => ({ intervention: cancelIntervention(ctx, command) }),
    'run/idle-loop-dismiss': (command, ctx) => {
      const session = requireSession(ctx, sessionIdOf(command));
      const runId = optString(command, 'runId');
      const run = runId ? ctx.state.runs.get(runId) : undefined;
      if (!run || run.sessionId !== session.id) throw new MockFailure(`unknown run ${runId ?? ''}`.trimEnd());
      updateRun(ctx, run, { idleLoop: { ...run.idleLoop, dismissed: true } });
      return { run: cloneJson(run) };
    },
    'session/compact': compact,
    'session/compact-export': (command, ctx) => {
      const session = requireSession(ctx, sessionIdOf(command));
      const lines = session.transcript.map((message) => `- **${message.role}**: ${message.text.slice(0, 200).replace(/\n/g, ' ')}`);
      const content = `# Compacted context of ${session.name || session.id}\n\n${lines.join('\n')}\n`;
      const outputPath = optString(command, 'outputPath') ?? `${session.workingDirectory}/compact-${session.id}.md`;
      return { ok: true, outputPath, bytes: jsonBytes(content) - 2, content };
    },
    'session/compact-abort': (command, ctx) => {
      requireSession(ctx, sessionIdOf(command));
      // Compaction finishes within the command itself here, so there is never one to abort.
      return { aborted: false, reason: 'no-active-compaction' };
    },
    'session/compaction-settings': (command, ctx) => {
      const sessionId = sessionIdOf(command);
      const session = sessionId ? requireSession(ctx, sessionId) : undefined;
      return { autoCompaction: session?.autoCompaction ?? true, thresholdRatio: 0.85, reserveTokens: 16384 };
    },
    'session/set-auto-compaction': (command, ctx) => {
      const session = requireSession(ctx, sessionIdOf(command));
      if (typeof command.enabled !== 'boolean') throw new MockFailure('enabled must be a boolean');
      session.autoCompaction = command.enabled;
      return { sessionId: session.id, autoCompaction: session.autoCompaction };
    },
    'session/set-composer-profile': (command, ctx) => {
      const session = requireSession(ctx, sessionIdOf(command));
      if (isRecord(command.model)) session.model = cloneJson(command.model);
      const thinkingLevel = optString(command, 'thinkingLevel');
      if (thinkingLevel) session.thinkingLevel = thinkingLevel;
      return { sessionId: session.id, model: session.model ?? null, thinkingLevel: session.thinkingLevel ?? null };
    },
  },
};
