// What goal mode derives from a session's transcript: the objective, the rounds since, the latest
// signal of the goal tools, the phase, the timeline, and which card stands for each goal tool.
// Pure, so the rules are checked in tables without rendering.
import type { ChatMessage, ToolCall } from '../../state/types';
import type { SurfaceLocale } from '../text';

export type GoalPhase = 'idle' | 'running' | 'waiting' | 'blocked' | 'completed' | 'unknown';

export interface GoalPayload {
  phase: 'completed' | 'blocked' | 'waited';
  summary?: string;
  verification?: string;
  artifacts?: string[];
  reason?: string;
  unblockAction?: string;
  durationSeconds?: number;
}

export interface GoalView {
  phase: GoalPhase;
  objective: string | null;
  roundCount: number;
  latest: GoalPayload | null;
  latestToolCallId: string | null;
  objectiveIndex: number;
}

export type TimelineKind = 'objective' | 'running' | 'waiting' | 'waited' | 'blocked' | 'completed';

export interface TimelineEntry {
  id: string;
  kind: TimelineKind;
  detail: string;
  at: string | null;
  toolCallId?: string;
  messageId?: string;
}

/** The fields of a tool call goal mode reads; the store's and the messages' tool calls both fit. */
export interface ToolLike {
  toolCallId: string;
  toolName: string;
  status: ToolCall['status'];
  output?: string;
  runId?: string;
  presentation?: object;
}
type MessageLike = Pick<ChatMessage, 'id' | 'role' | 'text' | 'createdAt' | 'agentMode'> & { tools: readonly ToolLike[] };

const str = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() !== '' ? value : undefined);

/** The tool's one-line summary from its presentation. */
export const summaryOf = (tool: Pick<ToolLike, 'presentation'>): string | undefined => str((tool.presentation as { summary?: unknown } | undefined)?.summary);

export const isGoalTool = (tool: Pick<ToolLike, 'toolName'>): boolean => tool.toolName.toLowerCase().startsWith('goal_');
const isRunningWait = (tool: ToolLike): boolean => tool.toolName.toLowerCase() === 'goal_wait' && tool.status === 'running';

/** The goal payload a goal tool's presentation carries, or null when it has none or it is unreadable. */
export function goalPayload(tool: Pick<ToolLike, 'presentation'>): GoalPayload | null {
  const raw = (tool.presentation as { goal?: unknown } | undefined)?.goal;
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const goal = raw as Record<string, unknown>;
  if (goal.phase !== 'completed' && goal.phase !== 'blocked' && goal.phase !== 'waited') return null;
  const payload: GoalPayload = { phase: goal.phase };
  for (const key of ['summary', 'verification', 'reason', 'unblockAction'] as const) {
    const value = str(goal[key]);
    if (value !== undefined) payload[key] = value;
  }
  if (Array.isArray(goal.artifacts)) payload.artifacts = goal.artifacts.filter((path): path is string => typeof path === 'string' && path.trim() !== '');
  if (typeof goal.durationSeconds === 'number' && Number.isFinite(goal.durationSeconds) && goal.durationSeconds >= 0) payload.durationSeconds = goal.durationSeconds;
  return payload;
}

/** The objective's index: the first user message sent in goal mode, else the user message at or before the first goal tool. */
export function objectiveIndex(messages: readonly MessageLike[]): number {
  const sent = messages.findIndex((message) => message.role === 'user' && message.agentMode === 'goal');
  if (sent >= 0) return sent;
  const firstTool = messages.findIndex((message) => message.tools.some(isGoalTool));
  for (let i = firstTool; i >= 0; i--) if (messages[i]!.role === 'user') return i;
  return -1;
}

const IDLE: GoalView = { phase: 'idle', objective: null, roundCount: 0, latest: null, latestToolCallId: null, objectiveIndex: -1 };

/** The goal view of a session; idle unless the session is in goal mode. */
export function goalView(messages: readonly MessageLike[], goalMode: boolean, streaming: boolean): GoalView {
  if (!goalMode) return IDLE;
  const index = objectiveIndex(messages);
  if (index < 0) return { ...IDLE, phase: streaming ? 'running' : 'unknown' };
  const roundCount = messages.slice(index).filter((message) => message.role === 'user').length;
  let lastUser = index;
  for (let i = messages.length - 1; i > index; i--) {
    if (messages[i]!.role === 'user') {
      lastUser = i;
      break;
    }
  }
  let waiting = false;
  let unreadable = false;
  let latest: GoalPayload | null = null;
  let latestToolCallId: string | null = null;
  let signalAt = -1;
  scan: for (let i = messages.length - 1; i >= index; i--) {
    const tools = messages[i]!.tools;
    for (let j = tools.length - 1; j >= 0; j--) {
      const tool = tools[j]!;
      if (!isGoalTool(tool)) continue;
      if (isRunningWait(tool)) {
        waiting = true;
        latestToolCallId = tool.toolCallId;
        break scan;
      }
      const payload = goalPayload(tool);
      if (payload) {
        latest = payload;
        latestToolCallId = tool.toolCallId;
        signalAt = i;
        break scan;
      }
      unreadable = true;
    }
  }
  const base = { objective: messages[index]!.text, roundCount, latest, latestToolCallId, objectiveIndex: index };
  if (waiting) return { ...base, phase: 'waiting' };
  // A new round that is already running is not held back by the outcome of an earlier one.
  const earlierRound = signalAt >= 0 && signalAt < lastUser;
  if (streaming && (earlierRound || !latest)) return { ...base, phase: 'running' };
  if (latest?.phase === 'completed' || latest?.phase === 'blocked') return { ...base, phase: latest.phase };
  if (streaming) return { ...base, phase: 'running' };
  if (latest?.phase === 'waited' || (unreadable && !latest)) return { ...base, phase: 'unknown' };
  return { ...base, phase: 'running' };
}

/** The objective, then one entry per goal signal from it on; a lone objective is followed by "running". */
export function goalTimeline(messages: readonly MessageLike[], view: GoalView): TimelineEntry[] {
  if (view.objectiveIndex < 0) return [];
  const objective = messages[view.objectiveIndex]!;
  const entries: TimelineEntry[] = [{ id: `objective:${objective.id}`, kind: 'objective', detail: objective.text, at: objective.createdAt || null, messageId: objective.id }];
  for (const message of messages.slice(view.objectiveIndex)) {
    for (const tool of message.tools) {
      if (!isGoalTool(tool)) continue;
      const at = message.createdAt || null;
      if (isRunningWait(tool)) {
        entries.push({ id: tool.toolCallId, kind: 'waiting', detail: summaryOf(tool) ?? str(tool.output) ?? '', at, toolCallId: tool.toolCallId });
        continue;
      }
      const payload = goalPayload(tool);
      if (!payload) continue;
      const kind: TimelineKind = payload.phase === 'waited' ? 'waited' : payload.phase === 'blocked' ? 'blocked' : 'completed';
      const detail = (kind === 'completed' ? payload.summary : payload.reason) ?? '';
      entries.push({ id: tool.toolCallId, kind, detail, at, toolCallId: tool.toolCallId });
    }
  }
  if (entries.length === 1) entries.push({ id: `running:${objective.id}`, kind: 'running', detail: '', at: null });
  return entries;
}

export type GoalCard = { kind: 'delivery'; payload: GoalPayload | null } | { kind: 'blocked'; payload: GoalPayload | null } | { kind: 'waited'; payload: GoalPayload } | { kind: 'waiting' };

/** The card a goal tool is drawn as, or null for an ordinary tool card. */
export function goalCard(tool: ToolLike): GoalCard | null {
  if (!isGoalTool(tool)) return null;
  const payload = goalPayload(tool);
  const name = tool.toolName.toLowerCase();
  if (payload?.phase === 'completed' || (!payload && name === 'goal_complete' && tool.status === 'done')) return { kind: 'delivery', payload };
  if (payload?.phase === 'blocked' || (!payload && name === 'goal_blocked')) return { kind: 'blocked', payload };
  if (payload?.phase === 'waited') return { kind: 'waited', payload };
  if (isRunningWait(tool)) return { kind: 'waiting' };
  return null;
}

/** A clock time as HH:MM:SS, 24-hour, in local time; empty for an unreadable time. */
export function clockTime(at: string | null): string {
  const ms = at ? Date.parse(at) : NaN;
  if (!Number.isFinite(ms)) return '';
  const date = new Date(ms);
  return [date.getHours(), date.getMinutes(), date.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

/** A wait's duration: "{s}s", "{m}m" or "{m}m {s}s" (in Chinese "{s} 秒", "{m} 分", "{m} 分 {s} 秒"). */
export function waitDuration(seconds: number, locale: SurfaceLocale): string {
  const total = Math.max(0, Math.round(seconds));
  const zh = locale === 'zh-CN';
  if (total < 60) return zh ? `${total} 秒` : `${total}s`;
  const m = Math.floor(total / 60);
  const s = total % 60;
  if (s === 0) return zh ? `${m} 分` : `${m}m`;
  return zh ? `${m} 分 ${s} 秒` : `${m}m ${s}s`;
}
