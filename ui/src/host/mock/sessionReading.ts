// Handler group "session reading": lists, creation, resume and transcript queries.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import type { MockSession } from './records';
import { activeRun } from './runs';
import { currentContext } from './contextSimulator';
import { sessionList, sessionListPage } from './sessionList';
import { createSession, findMessage, parseScope, pushIndexUpdate, requireSession, sessionSummary } from './sessionStore';
import {
  PAGE_MAX_BYTES,
  TAIL_PAGE_BYTES,
  TAIL_PAGE_LIMIT,
  readPageLimits,
  transcriptPage,
  transcriptRevision,
  transcriptWindow,
  userMessageIndex,
} from './transcriptPages';
import { MockFailure, asRecord, cloneJson, inputOf, isRecord, optInteger, optString, optStringArray } from './util';
import type { MockCommand } from './util';

function queryOf(command: MockCommand): Record<string, unknown> {
  return isRecord(command.query) ? command.query : command;
}

function requireReadable(ctx: MockContext, sessionId: string | undefined): MockSession {
  const session = requireSession(ctx, sessionId);
  if (session.storage.state === 'offloaded') {
    throw new MockFailure(`session-body-offloaded: session ${session.id} is in cold storage`, 'session-body-offloaded');
  }
  if (session.storage.state === 'missing-pack') {
    throw new MockFailure(`session-pack-missing: the pack of session ${session.id} is missing`, 'session-pack-missing');
  }
  return session;
}

function create(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const input = inputOf(command);
  const scope = parseScope(input.scope ?? command.scope, optString(input, 'projectPath'));
  const name = optString(input, 'sessionName') ?? optString(input, 'name');
  const session = createSession(ctx, name ? { scope, name, nameSource: 'user' } : { scope });
  if (isRecord(input.model)) session.model = cloneJson(input.model);
  const thinkingLevel = optString(input, 'thinkingLevel');
  if (thinkingLevel) session.thinkingLevel = thinkingLevel;
  const agentId = optString(input, 'agentId');
  if (agentId) session.agentId = agentId;
  session.knowledgeBaseIds = optStringArray(input, 'knowledgeBaseIds');
  session.disabledMcpServerIds = optStringArray(input, 'disabledMcpServerIds');
  pushIndexUpdate(ctx, session, 'created');
  return { sessionId: session.id, session: sessionSummary(session) };
}

function resume(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const sessionId = optString(command, 'sessionId');
  // Like the host, a session that is gone says so in a problem code the page can act on.
  if (!sessionId || !ctx.state.sessions.has(sessionId)) throw new MockFailure(`unknown session ${sessionId ?? ''}`.trimEnd(), 'session-not-found');
  const session = requireReadable(ctx, sessionId);
  const tail = transcriptPage(session, { limit: TAIL_PAGE_LIMIT, maximumBytes: TAIL_PAGE_BYTES });
  const answer: Record<string, unknown> = {
    sessionId: session.id,
    name: session.name,
    scope: session.scope,
    workingDirectory: session.workingDirectory,
    messages: tail.status === 'page' ? tail.messages : [],
    transcriptPage: tail.status === 'page' ? tail.page : null,
    contextSnapshot: currentContext(ctx, session),
    activeRun: cloneJson(activeRun(ctx, session.id) ?? null),
    knowledgeBaseIds: session.knowledgeBaseIds,
    disabledMcpServerIds: session.disabledMcpServerIds,
  };
  if (session.model) answer.model = session.model;
  if (session.thinkingLevel) answer.thinkingLevel = session.thinkingLevel;
  if (session.agentId) answer.backend = { agentId: session.agentId };
  const checkpoint = ctx.state.pauseCheckpoints.get(session.id);
  if (checkpoint) answer.pauseCheckpoint = { ...checkpoint, sourceRunId: checkpoint.runId, active: true };
  return answer;
}

function exportSession(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const session = requireReadable(ctx, optString(command, 'sessionId'));
  const format = command.format === 'html' ? 'html' : 'md';
  const redactTools = command.redactTools === true;
  const title = session.name || session.id;
  const blocks = session.transcript.map((message) => {
    const tools = message.tools.map((tool) => `\n\n> tool ${tool.toolName}${redactTools ? '' : `: ${tool.output.slice(0, 500)}`}`).join('');
    return `### ${message.role}\n\n${message.text}${tools}`;
  });
  const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const content =
    format === 'md'
      ? `# ${title}\n\n${blocks.join('\n\n')}\n`
      : `<!doctype html><meta charset="utf-8"><title>${escape(title)}</title><h1>${escape(title)}</h1>${blocks.map((block) => `<pre>${escape(block)}</pre>`).join('')}`;
  if (command.destination === 'content') return { format, content };
  const path = optString(command, 'destination') ?? `${session.workingDirectory}/${session.id}.${format}`;
  return { format, path, bytes: content.length };
}

export const sessionReadingGroup: HandlerGroup = {
  name: 'session reading',
  commands: {
    'session/list': (command, ctx) => sessionList(ctx, command),
    'session/list-page': (command, ctx) => sessionListPage(ctx, command),
    'session/create': create,
    'session/resume': resume,
    'session/transcript-page': (command, ctx) => {
      const query = queryOf(command);
      const session = requireReadable(ctx, optString(query, 'sessionId'));
      const limits = readPageLimits(query, { limit: TAIL_PAGE_LIMIT, maximumBytes: TAIL_PAGE_BYTES });
      return transcriptPage(session, limits, query.beforeCursor);
    },
    'session/transcript-window': (command, ctx) => {
      const query = queryOf(command);
      const session = requireReadable(ctx, optString(query, 'sessionId'));
      const anchor = optString(query, 'anchorMessageId');
      if (!anchor) throw new MockFailure('anchorMessageId is required');
      const before = optInteger(query, 'beforeItems') ?? 0;
      const after = optInteger(query, 'afterItems') ?? 0;
      const bytes = optInteger(query, 'maximumBytes') ?? TAIL_PAGE_BYTES;
      if (before < 0 || after < 0 || before > 599 || after > 599 || bytes < 16384 || bytes > PAGE_MAX_BYTES) {
        throw new MockFailure('Mock transcript window limits are invalid');
      }
      return transcriptWindow(session, anchor, before, after, bytes);
    },
    'session/user-message-index': (command, ctx) => {
      const query = queryOf(command);
      const session = requireReadable(ctx, optString(query, 'sessionId'));
      const ticks = query.maximumTicks === undefined ? 128 : query.maximumTicks;
      return userMessageIndex(session, typeof ticks === 'number' ? ticks : NaN);
    },
    'session/messages': (command, ctx) => {
      const session = requireReadable(ctx, optString(command, 'sessionId'));
      return { sessionId: session.id, messages: cloneJson(session.transcript), revision: transcriptRevision(session) };
    },
    'session/foreground-run': (command, ctx) => {
      const session = requireSession(ctx, optString(command, 'sessionId'));
      const run = activeRun(ctx, session.id);
      const answer: Record<string, unknown> = { sessionId: session.id, run: run ? cloneJson(run) : null };
      const checkpoint = ctx.state.pauseCheckpoints.get(session.id);
      if (checkpoint) answer.pauseCheckpoint = checkpoint;
      return answer;
    },
    'session/export': exportSession,
    'session/tool-output': (command, ctx) => {
      const session = requireReadable(ctx, optString(command, 'sessionId'));
      const message = findMessage(session, optString(command, 'messageId') ?? '');
      const tool = message?.tools.find((entry) => entry.toolCallId === optString(command, 'toolCallId'));
      if (!tool || tool.status === 'running') return { status: 'unavailable', reason: 'snapshot-unavailable' };
      const full = asRecord(tool.presentation?.output?.truncation).fullText;
      return { status: 'ready', output: typeof full === 'string' ? full : tool.output, truncated: false };
    },
  },
};
