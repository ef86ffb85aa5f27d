// Consecutive exploring tools (reads, searches, web fetches) of one message fold into one capsule;
// this module groups them and sums up a group for the capsule's title, facts and marquee.
import { shellCommandOf, toolClusterKind, type ClusterKind } from './toolModel';
import type { ToolCallLike } from './types';

const EXPLORATORY: ReadonlySet<ClusterKind> = new Set(['read', 'search', 'web']);

export type ToolGroup = { kind: 'single'; tool: ToolCallLike } | { kind: 'batch'; id: string; tools: ToolCallLike[] };

/** The message's tools in order, with each run of two or more exploring tools as one batch. */
export function groupTools(tools: readonly ToolCallLike[]): ToolGroup[] {
  const groups: ToolGroup[] = [];
  let run: ToolCallLike[] = [];
  const flush = () => {
    if (run.length >= 2) groups.push({ kind: 'batch', id: run[0]!.toolCallId, tools: run });
    else for (const tool of run) groups.push({ kind: 'single', tool });
    run = [];
  };
  for (const tool of tools) {
    if (EXPLORATORY.has(toolClusterKind(tool))) {
      run.push(tool);
    } else {
      flush();
      groups.push({ kind: 'single', tool });
    }
  }
  flush();
  return groups;
}

export type MarqueeKind = 'read' | 'search' | 'web' | 'command' | 'other';

export interface BatchSummary {
  total: number;
  running: number;
  /** The first running tool, named by the marquee. */
  active: { kind: MarqueeKind; target: string } | null;
  errors: number;
  cancelled: number;
  durationMs: number | null;
  keyTargets: string[];
  files: number;
  searches: number;
}

function errorCategory(tool: ToolCallLike): string | null {
  const error = tool.presentation?.error as unknown;
  if (error && typeof error === 'object') {
    const category = (error as { category?: unknown }).category;
    return typeof category === 'string' ? category : 'other';
  }
  return tool.status === 'error' ? 'other' : null;
}

function time(value: string | number | undefined): number | null {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string') {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? null : parsed;
  }
  return null;
}

/** Total time of the tools: overlapping [startedAt, endedAt] spans count once, plain durations add. */
function batchDuration(tools: readonly ToolCallLike[]): number | null {
  const spans: [number, number][] = [];
  let plain = 0;
  let known = false;
  for (const tool of tools) {
    const p = tool.presentation ?? {};
    const start = time(p.startedAt);
    const end = time(p.endedAt);
    if (start !== null && end !== null && end >= start) {
      spans.push([start, end]);
      known = true;
    } else if (typeof p.durationMs === 'number') {
      plain += p.durationMs;
      known = true;
    }
  }
  if (!known) return null;
  spans.sort((a, b) => a[0] - b[0]);
  let total = plain;
  let current: [number, number] | null = null;
  for (const span of spans) {
    if (current && span[0] <= current[1]) current[1] = Math.max(current[1], span[1]);
    else {
      if (current) total += current[1] - current[0];
      current = [...span];
    }
  }
  if (current) total += current[1] - current[0];
  return total;
}

function baseName(path: string): string {
  return path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || path;
}

function clip(text: string): string {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  return collapsed.length > 20 ? `${collapsed.slice(0, 18)}…` : collapsed;
}

function keyTarget(tool: ToolCallLike, kind: ClusterKind): string | null {
  const p = tool.presentation ?? {};
  const command = shellCommandOf(tool);
  if (command && kind !== 'read' && kind !== 'search') return command.trim().split(/\s+/).slice(0, 2).join(' ');
  if (kind === 'read' || p.actionVerb?.toLowerCase() === 'explored') {
    const path = p.targetPaths?.[0];
    return path ? baseName(path) : null;
  }
  if (kind === 'search') return p.countTag ?? p.summary ?? null;
  return p.summary ?? null;
}

function marqueeKind(tool: ToolCallLike): MarqueeKind {
  if (shellCommandOf(tool)) return 'command';
  const kind = toolClusterKind(tool);
  return kind === 'read' || kind === 'search' || kind === 'web' ? kind : 'other';
}

export function batchSummary(tools: readonly ToolCallLike[]): BatchSummary {
  const readTargets = new Set<string>();
  let untargetedReads = 0;
  let searches = 0;
  const keyTargets: string[] = [];
  let errors = 0;
  let cancelled = 0;
  for (const tool of tools) {
    const kind = toolClusterKind(tool);
    if (kind === 'read') {
      const targets = tool.presentation?.targetPaths ?? [];
      if (targets.length) targets.forEach((target) => readTargets.add(target));
      else if (!shellCommandOf(tool)) untargetedReads++;
    }
    if (kind === 'search') searches++;
    const category = errorCategory(tool);
    if (category === 'cancelled') cancelled++;
    else if (category) errors++;
    const target = keyTarget(tool, kind);
    if (target && keyTargets.length < 4 && !keyTargets.includes(clip(target))) keyTargets.push(clip(target));
  }
  const runningTools = tools.filter((tool) => tool.status === 'running');
  const first = runningTools[0];
  const p = first?.presentation ?? {};
  const activeTarget = first ? (shellCommandOf(first) ?? p.targetPaths?.[0] ?? p.summary ?? first.toolName) : '';
  return {
    total: tools.length,
    running: runningTools.length,
    active: first ? { kind: marqueeKind(first), target: activeTarget.replace(/\s+/g, ' ').trim() } : null,
    errors,
    cancelled,
    durationMs: batchDuration(tools),
    keyTargets,
    files: readTargets.size + untargetedReads,
    searches,
  };
}
