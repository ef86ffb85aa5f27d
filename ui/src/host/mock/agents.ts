// Handler group "agents": subagents, plans, cron jobs, hooks, todos and walkthroughs.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import { findMessage, requireSession } from './sessionStore';
import { MockFailure, cloneJson, isRecord, optBool, optInteger, optString, optStringArray } from './util';
import type { MockCommand } from './util';
import { planCommands } from './plans';
import { subagentCommands } from './subagents';

interface Walkthrough {
  messageId: string;
  generationId: string;
  status: 'generating' | 'ready' | 'cancelled';
  content?: string;
  timer?: unknown;
}

interface AgentsState {
  cron: Map<string, Record<string, unknown>>;
  hooks: Record<string, unknown>;
  todos: Map<string, { revision: number; todos: unknown[] }>;
  walkthroughs: Map<string, Map<string, Walkthrough>>;
}

const WALKTHROUGH_DELAY_MS = 200;

function agentsState(ctx: MockContext): AgentsState {
  return ctx.group<AgentsState>('agents', () => ({ cron: new Map(), hooks: { version: 1, hooks: [] }, todos: new Map(), walkthroughs: new Map() }));
}

function sessionOf(ctx: MockContext, command: MockCommand) {
  return requireSession(ctx, optString(command, 'sessionId'));
}

function checkCronSchedule(schedule: unknown): string {
  if (typeof schedule !== 'string' || schedule.trim().split(/\s+/).length !== 5) throw new MockFailure('cron schedule must have five fields');
  return schedule.trim();
}

function walkthroughView(entry: Walkthrough): Record<string, unknown> {
  const { timer: _timer, ...rest } = entry;
  return rest;
}

export const agentsGroup: HandlerGroup = {
  name: 'agents',
  commands: {
    'agents/status': () => ({ agents: [{ agentId: 'zeph', name: 'Zeph', state: 'ready', builtIn: true }] }),
    'agents/sessions-sync': (command) => {
      const agentId = optString(command, 'agentId');
      if (agentId !== 'zeph') throw new MockFailure(`unknown agent ${agentId ?? ''}`.trimEnd());
      return { agentId, synced: 0 };
    },
    'subagent/continue': (command) => {
      throw new MockFailure(`unknown subagent session ${optString(command, 'childSessionId') ?? optString(command, 'sessionId') ?? ''}`.trimEnd());
    },
    ...planCommands,
    ...subagentCommands,
    'cron/list': (_command, ctx) => ({ jobs: [...agentsState(ctx).cron.values()] }),
    'cron/upsert': (command, ctx) => {
      if (!isRecord(command.job)) throw new MockFailure('job is required');
      const prompt = optString(command.job, 'prompt');
      if (!prompt) throw new MockFailure('cron job needs a prompt');
      const id = optString(command.job, 'id') ?? optString(command.job, 'jobId') ?? ctx.newId();
      const job = { ...cloneJson(command.job), id, schedule: checkCronSchedule(command.job.schedule), prompt, enabled: command.job.enabled !== false, updatedAt: ctx.nowIso() };
      agentsState(ctx).cron.set(id, job);
      return { job };
    },
    'cron/delete': (command, ctx) => {
      const jobId = optString(command, 'jobId');
      if (!jobId || !agentsState(ctx).cron.delete(jobId)) throw new MockFailure(`unknown cron job ${jobId ?? ''}`.trimEnd());
      return { deleted: jobId };
    },
    'cron/run': (command, ctx) => {
      const jobId = optString(command, 'jobId');
      const job = jobId ? agentsState(ctx).cron.get(jobId) : undefined;
      if (!job) throw new MockFailure(`unknown cron job ${jobId ?? ''}`.trimEnd());
      job.lastRunAt = ctx.nowIso();
      return { jobId, startedAt: job.lastRunAt };
    },
    'hooks/list': (_command, ctx) => ({ hooks: cloneJson(agentsState(ctx).hooks) }),
    'hooks/set': (command, ctx) => {
      if (!isRecord(command.hooks)) throw new MockFailure('hooks must be an object');
      agentsState(ctx).hooks = cloneJson(command.hooks);
      return { hooks: cloneJson(command.hooks) };
    },
    'todo/get': (command, ctx) => {
      const session = sessionOf(ctx, command);
      return { sessionId: session.id, ...cloneJson(agentsState(ctx).todos.get(session.id) ?? { revision: 0, todos: [] }) };
    },
    'todo/set': (command, ctx) => {
      const session = sessionOf(ctx, command);
      const current = agentsState(ctx).todos.get(session.id) ?? { revision: 0, todos: [] };
      const expected = optInteger(command, 'expectedRevision');
      if (expected !== undefined && expected !== current.revision) throw new MockFailure('todo-revision-conflict', 'todo-revision-conflict');
      if (!Array.isArray(command.todos)) throw new MockFailure('todos must be a list');
      const next = { revision: current.revision + 1, todos: cloneJson(command.todos) };
      agentsState(ctx).todos.set(session.id, next);
      return { sessionId: session.id, ...cloneJson(next) };
    },
    'walkthrough/list': (command, ctx) => {
      const session = sessionOf(ctx, command);
      const known = new Set(optStringArray(command, 'knownMessageIds'));
      const entries = [...(agentsState(ctx).walkthroughs.get(session.id)?.values() ?? [])];
      return { walkthroughs: entries.filter((entry) => known.size === 0 || known.has(entry.messageId)).map(walkthroughView) };
    },
    'walkthrough/generate': (command, ctx) => {
      const session = sessionOf(ctx, command);
      const messageId = optString(command, 'messageId') ?? '';
      const message = findMessage(session, messageId);
      if (!message || message.role !== 'assistant') throw new MockFailure(`unknown assistant message ${messageId}`.trimEnd());
      const all = agentsState(ctx).walkthroughs;
      const map = all.get(session.id) ?? new Map<string, Walkthrough>();
      all.set(session.id, map);
      const existing = map.get(messageId);
      if (existing && (existing.status === 'generating' || (existing.status === 'ready' && !optBool(command, 'force')))) return { walkthrough: walkthroughView(existing) };
      const entry: Walkthrough = { messageId, generationId: ctx.newId(), status: 'generating' };
      map.set(messageId, entry);
      ctx.emit({ type: 'walkthrough/updated', sessionId: session.id, walkthrough: walkthroughView(entry) });
      entry.timer = ctx.schedule(() => {
        entry.timer = undefined;
        entry.status = 'ready';
        entry.content = `## Walkthrough\n\n1. ${message.text.split('\n')[0]?.slice(0, 120) ?? ''}\n2. Tools used: ${message.tools.map((tool) => tool.toolName).join(', ') || 'none'}\n`;
        ctx.emit({ type: 'walkthrough/updated', sessionId: session.id, walkthrough: walkthroughView(entry) });
      }, WALKTHROUGH_DELAY_MS);
      return { walkthrough: walkthroughView(entry) };
    },
    'walkthrough/cancel': (command, ctx) => {
      const session = sessionOf(ctx, command);
      const entry = agentsState(ctx).walkthroughs.get(session.id)?.get(optString(command, 'messageId') ?? '');
      const generationId = optString(command, 'generationId');
      if (!entry || entry.status !== 'generating' || (generationId && generationId !== entry.generationId)) return { cancelled: false };
      if (entry.timer !== undefined) ctx.cancel(entry.timer);
      entry.timer = undefined;
      entry.status = 'cancelled';
      ctx.emit({ type: 'walkthrough/updated', sessionId: session.id, walkthrough: walkthroughView(entry) });
      return { cancelled: true };
    },
  },
};
