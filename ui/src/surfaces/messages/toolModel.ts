// Everything a tool card derives from a ToolCall before drawing: its activity, its grouping kind,
// its action verb, summary, file pill and meta facts. Pure, so the transcript can group and the
// tests can check without rendering.
import { fill, type SurfaceLocale } from '../text';
import { ACTIVITY_CATALOG, plainActivityLabel } from './activityCatalog';
import { messageTexts } from './messages.i18n';
import { classifyShellCommand } from './shellIntent';
import type { ToolCallLike, ToolPresentation } from './types';

const lower = (s: string | undefined) => (s ?? '').toLowerCase();

function hasWord(text: string, words: string[]): boolean {
  return text
    .split(/[^a-z0-9]+/)
    .filter(Boolean)
    .some((w) => words.includes(w));
}

function isFinished(tool: ToolCallLike): boolean {
  return tool.status !== 'running';
}

function computeActivityId(tool: ToolCallLike): string {
  const p = tool.presentation ?? {};
  const n = lower(tool.toolName);
  const v = lower(p.actionVerb);
  const kind = lower(p.kind);
  if (n === 'tavro_compact') return 'run.compacting';
  const toolboxCatalog = n === 'tavro_toolbox' && /discover|status|catalog/.test(v);
  if (kind === 'mcp' || n === 'mcp_gateway' || n.startsWith('mcp__') || n.startsWith('mcp:') || toolboxCatalog) {
    if (v.includes('status')) return 'mcp.server.status';
    if (/discover/.test(v) || (n === 'mcp_gateway' && !v.includes('call'))) return 'mcp.discovery';
    if (!isFinished(tool)) return 'mcp.call';
    return tool.status === 'error' ? 'mcp.call.error' : 'mcp.call.done';
  }
  if (n.startsWith('skill:') || n.startsWith('skill_') || n === 'skill') return 'skill.use';
  if (n.startsWith('extension:') || n.startsWith('extension_')) return 'extension.load';
  if (hasWord(n, ['test', 'tests', 'vitest', 'jest', 'pytest', 'mocha']) || ['test', 'tested', 'testing'].includes(v)) return 'test';
  if (hasWord(n, ['build', 'compile', 'tsc', 'vite', 'webpack', 'rollup']) || v === 'built' || v === 'building') return 'build';
  if (kind === 'process') return 'process';
  if (kind === 'web') return v.startsWith('searched') || n.includes('search') ? 'web.search' : 'web.fetch';
  if (kind === 'video' || kind === 'image') return kind;
  if (v === 'generated video' || n.includes('video')) return 'video';
  if (v === 'generated image' || n.includes('image')) return 'image';
  if (v === 'explored') return 'explore';
  if (v === 'searched' || n.includes('search') || n.includes('grep')) return 'search';
  if (v === 'read' || n.includes('read') || n.includes('view')) return 'read';
  if (v === 'edited' || ['write', 'edit', 'patch', 'replace'].some((w) => n.includes(w))) return 'edit';
  if (v === 'ran command' || kind === 'shell' || ['bash', 'shell', 'command', 'exec'].some((w) => n.includes(w))) return 'shell';
  if (v.startsWith('git') || kind === 'git' || n.includes('git')) return 'git';
  if (v === 'fetched' || n.includes('fetch') || n.includes('browser')) return n.includes('browser') ? 'browser' : 'web.fetch';
  if (['subagent', 'delegate', 'spawn_agent'].some((w) => n.includes(w))) {
    if (!isFinished(tool)) return 'subagent.batch.running';
    return tool.status === 'error' ? 'subagent.batch.fail' : 'subagent.batch.complete';
  }
  return 'tool.other';
}

export type ClusterKind = 'subagent' | 'search' | 'read' | 'edit' | 'command' | 'web' | 'other';

/** Splits a tool name into lower-case words at case changes and non-alphanumerics. */
export function nameWords(name: string): string[] {
  return name
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2')
    .split(/[^A-Za-z0-9]+/)
    .filter(Boolean)
    .map((w) => w.toLowerCase());
}

function computeClusterKind(tool: ToolCallLike): ClusterKind {
  const p = tool.presentation ?? {};
  const n = lower(tool.toolName);
  const v = lower(p.actionVerb);
  const kind = lower(p.kind);
  if (kind === 'subagent' || ['subagent', 'delegate', 'spawn_agent'].some((w) => n.includes(w))) return 'subagent';
  if (v === 'searched' || v === 'explored') return 'search';
  if (v === 'read') return 'read';
  if (v === 'edited') return 'edit';
  if (v === 'ran tests' || v === 'built') return 'command';
  if (v === 'fetched') return 'web';
  const command = shellCommandOf(tool);
  if ((kind === 'shell' || kind === 'process' || isShellName(n)) && command) {
    const intent = classifyShellCommand(command);
    if (intent.intent === 'read-only') return intent.search ? 'search' : 'read';
    return 'command';
  }
  if (['mcp', 'git', 'image', 'video', 'health'].includes(kind) || n.startsWith('mcp__') || n.includes('.')) return 'other';
  const words = nameWords(tool.toolName);
  const any = (list: string[]) => words.some((w) => list.includes(w));
  if (any(['browser', 'playwright', 'puppeteer', 'git'])) return 'other';
  if (any(['grep', 'rg', 'ripgrep', 'search', 'find', 'locate'])) return 'search';
  if (any(['glob', 'ls', 'dir', 'tree', 'read', 'view', 'cat'])) return 'read';
  if (any(['write', 'edit', 'editor', 'multiedit', 'replace', 'patch'])) return 'edit';
  if (any(['bash', 'shell', 'command', 'cmd', 'exec', 'terminal', 'test', 'tests', 'build'])) return 'command';
  if (any(['web', 'websearch', 'webfetch', 'fetch', 'url', 'http'])) return 'web';
  if (kind === 'filesystem') return 'read';
  if (kind === 'web') return 'web';
  return 'other';
}

function isShellName(n: string): boolean {
  return ['bash', 'shell', 'command', 'exec'].some((w) => n.includes(w));
}

function parseInput(tool: ToolCallLike): Record<string, unknown> | null {
  const raw = tool.presentation?.inputPreview;
  if (!raw) return null;
  try {
    const value: unknown = JSON.parse(raw);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** The shell command a tool ran: the presentation's command, else a command field of its input. */
export function shellCommandOf(tool: ToolCallLike): string | null {
  const p = tool.presentation;
  if (p?.command) return p.command;
  const input = parseInput(tool);
  for (const key of ['command', 'cmd']) {
    const v = input?.[key];
    if (typeof v === 'string' && v.trim()) return v;
  }
  return null;
}

interface Derived {
  activityId: string;
  clusterKind: ClusterKind;
}

// Keyed by the tool object and its status: the store replaces the object on every change, and a
// running tool's activity changes once it finishes.
const derivedCache = new WeakMap<ToolCallLike, { status: string; value: Derived }>();

function derived(tool: ToolCallLike): Derived {
  const hit = derivedCache.get(tool);
  if (hit && hit.status === tool.status) return hit.value;
  const value = { activityId: computeActivityId(tool), clusterKind: computeClusterKind(tool) };
  derivedCache.set(tool, { status: tool.status, value });
  return value;
}

export const toolActivityId = (tool: ToolCallLike): string => derived(tool).activityId;
export const toolClusterKind = (tool: ToolCallLike): ClusterKind => derived(tool).clusterKind;

/** The action verb of the tool, derived from its name and kind when the host gave none. */
export function toolActionVerb(tool: ToolCallLike): string {
  const given = tool.presentation?.actionVerb?.trim();
  if (given) return given;
  const n = lower(tool.toolName);
  if (n === 'goal_complete') return 'Goal Completed';
  if (n === 'goal_blocked') return 'Goal Blocked';
  if (n === 'goal_wait') return 'Goal Waiting';
  const has = (...words: string[]) => words.some((w) => n.includes(w));
  if (has('grep', 'search')) return 'Searched';
  if (has('glob', 'list_dir') || n === 'ls' || hasWord(n, ['ls'])) return 'Explored';
  if (has('read', 'view')) return 'Read';
  if (has('write', 'edit', 'replace')) return 'Edited';
  if (has('test')) return 'Ran tests';
  if (has('build', 'compile')) return 'Built';
  if (has('bash', 'shell', 'command')) return 'Ran command';
  if (has('git')) return 'Git';
  if (has('fetch')) return 'Fetched';
  if (has('image')) return 'Generated image';
  switch (lower(tool.presentation?.kind)) {
    case 'filesystem':
      return 'Read';
    case 'shell':
    case 'process':
      return 'Ran command';
    case 'git':
      return 'Git';
    case 'web':
      return 'Fetched';
    case 'mcp':
      return 'MCP';
    case 'image':
      return 'Generated image';
    case 'video':
      return 'Generated video';
  }
  const spaced = tool.toolName.replace(/[_-]+/g, ' ').trim();
  return spaced || 'Tool';
}

/** Short labels shown on a card for the activities that have one of their own. */
export const SHORT_ACTION_LABEL: Record<string, string> = {
  explore: 'Explore',
  search: 'Search',
  read: 'Read',
  edit: 'Edit',
  shell: 'Bash',
  test: 'Test',
  build: 'Build',
  process: 'Process',
  git: 'Git',
  'mcp.discovery': 'MCP',
  'mcp.call': 'MCP',
  'mcp.call.done': 'MCP',
  'mcp.call.error': 'MCP',
  'web.search': 'Search',
  'web.fetch': 'Fetch',
  browser: 'Browser',
  image: 'Image',
  video: 'Video',
  'subagent.batch.running': 'Subagent',
  'subagent.batch.complete': 'Subagent',
  'subagent.batch.fail': 'Subagent',
};

const collapse = (s: string) => s.replace(/\s+/g, ' ').trim();

export function cut(s: string, max: number): string {
  return s.length > max ? `${s.slice(0, max - 1)}…` : s;
}

/** The banner an agent writes at the top of a shell command: "# why" or echo "=== step ===". */
function shellBanner(command: string): string | null {
  const lines = command.split('\n').map((l) => l.trim());
  const comment = lines.find((l) => l.startsWith('#') && !l.startsWith('#!'));
  if (comment) return comment.replace(/^#+\s*/, '');
  const echo = /^echo\s+(["'])(.*?)\1/.exec(lines[0] ?? '');
  if (echo) return (echo[2] as string).replace(/^=+\s*/, '').replace(/\s*=+$/, '');
  const meaningful = lines.filter(Boolean);
  if (meaningful.length > 1) return meaningful[0] as string;
  return null;
}

const MCP_ARG_FIELDS = ['prompt', 'description', 'query', 'command', 'cmd'];

/** The one-line summary beside the action label, or null when there is nothing worth showing. */
export function toolSummaryText(tool: ToolCallLike): string | null {
  const p: ToolPresentation = tool.presentation ?? {};
  const activity = toolActivityId(tool);
  let summary: string | null = null;
  if (activity.startsWith('mcp.')) {
    const display = p.displayName && p.displayName !== 'MCP gateway' ? p.displayName : null;
    const name = p.routedToolName ?? tool.toolName;
    const base = display ?? p.summary ?? name.replace(/^mcp__/, '').replace(/__/g, ' / ');
    const input = parseInput(tool);
    const arg = MCP_ARG_FIELDS.map((k) => input?.[k]).find((v): v is string => typeof v === 'string' && v.trim() !== '');
    summary = arg ? `${base} · ${cut(collapse(arg), 96)}` : base;
  } else {
    const command = isShellActivity(activity) ? shellCommandOf(tool) : null;
    summary = (command && shellBanner(command)) ?? (command && !command.includes('\n') ? command : null) ?? p.summary ?? null;
  }
  if (!summary) return null;
  summary = collapse(summary).replace(/^cd\s+(?:"[^"]*"|'[^']*'|\S+)\s*(?:&&|;)\s*/, '');
  return summary ? cut(summary, 48) : null;
}

export function isShellActivity(activity: string): boolean {
  return activity === 'shell' || activity === 'test' || activity === 'build' || activity === 'process';
}

/** True when a summary text reads like a JSON dump rather than words. */
export function looksLikeJson(s: string): boolean {
  const t = s.trim();
  return /^[[{]/.test(t) && /["':]/.test(t);
}

export interface FilePill {
  path: string;
  dir: string;
  file: string;
  document: boolean;
}

/** Shortens a path to `max` characters, keeping its file name. */
export function shortenPath(path: string, max = 52): string {
  if (path.length <= max) return path;
  const slash = path.lastIndexOf('/');
  const file = slash >= 0 ? path.slice(slash + 1) : path;
  if (file.length + 2 > max) return `…${path.slice(path.length - (max - 1))}`;
  const headLength = max - file.length - 2;
  return `${path.slice(0, headLength)}…/${file}`;
}

export function toolFilePill(tool: ToolCallLike): FilePill | null {
  const p = tool.presentation ?? {};
  const doc = p.documentTargets?.find((d) => d.path);
  const path = p.targetPaths?.[0] ?? p.fileChange?.path ?? doc?.path;
  if (!path) return null;
  const short = shortenPath(path);
  const slash = short.lastIndexOf('/');
  return {
    path,
    dir: slash >= 0 ? short.slice(0, slash + 1) : '',
    file: slash >= 0 ? short.slice(slash + 1) : short,
    document: !!doc && doc.path === path && doc.kind === 'skill',
  };
}

/** "{n}ms" under a second, "{x.x}s" under ten, else "{n}s". */
export function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)}ms`;
  if (ms < 10_000) return `${(ms / 1000).toFixed(1)}s`;
  return `${Math.round(ms / 1000)}s`;
}

export function formatSize(bytes: number): string {
  if (bytes >= 1024 * 1024) return `${Math.round(bytes / (1024 * 1024))}MB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)}KB`;
  return `${Math.round(bytes)}B`;
}

export function isFileChangingTool(tool: ToolCallLike): boolean {
  const n = lower(tool.toolName);
  return ['write', 'edit', 'replace', 'patch'].some((w) => n.includes(w)) || lower(tool.presentation?.actionVerb) === 'edited';
}

export interface ToolTimes {
  queued: number | null;
  run: number | null;
}

export function toolTimes(tool: ToolCallLike): ToolTimes {
  const p = tool.presentation ?? {};
  const queued = typeof p.queuedMs === 'number' && p.queuedMs >= 1000 ? p.queuedMs : null;
  const run = typeof p.durationMs === 'number' ? Math.max(0, p.durationMs - (p.queuedMs ?? 0)) : null;
  return { queued, run };
}

export interface WebSearchFailures {
  failed: number;
  total: number;
  ids: string[];
}

export function webSearchFailures(tool: ToolCallLike): WebSearchFailures | null {
  const attempts = tool.presentation?.webSearch?.attempts;
  if (!attempts || attempts.length === 0) return null;
  const failed = attempts.filter((a) => a.ok === false);
  if (failed.length === 0) return null;
  return { failed: failed.length, total: attempts.length, ids: failed.map((a) => a.sourceId ?? '?') };
}

export function toolHasBody(tool: ToolCallLike): boolean {
  const p = tool.presentation ?? {};
  return !!(
    tool.output ||
    p.output?.text ||
    p.output?.truncation ||
    p.output?.truncated ||
    shellCommandOf(tool) ||
    p.inputPreview ||
    p.targetPaths?.length ||
    p.changedPaths?.length ||
    p.error ||
    tool.status === 'error'
  );
}

export function toolOutputText(tool: ToolCallLike): string {
  return tool.presentation?.output?.text ?? tool.output ?? '';
}

/** A shell command that downloads: curl, wget or fetch as a word, or a "# fetch" comment. */
export function isFetchCommand(command: string): boolean {
  return /(^|[\s;|&(])(curl|wget|fetch)(?=$|\s)/.test(command) || /^\s*#\s*fetch\b/im.test(command);
}


const OWN_ACTION_LABELS = new Set([
  'mcp.server.connect',
  'mcp.server.stop',
  'mcp.server.status',
  'subagent.batch.prepare',
  'subagent.batch.running',
  'subagent.batch.complete',
  'subagent.batch.fail',
  'subagent.batch.cancelled',
  'subagent.task.queued',
  'subagent.task.running',
  'subagent.task.complete',
  'subagent.task.fail',
  'subagent.task.cancelled',
  'subagent.inspector.live',
]);

/** The label of a card's action: the activity's short label, the tool's verb, or the catalogue label. */
export function toolActionLabel(tool: ToolCallLike, locale: SurfaceLocale): string {
  const activity = toolActivityId(tool);
  if (OWN_ACTION_LABELS.has(activity)) return fill(messageTexts[`action.${activity}` as keyof typeof messageTexts], locale);
  const short = SHORT_ACTION_LABEL[activity];
  if (short) return short;
  const verb = toolActionVerb(tool);
  if (verb) return verb;
  const entry = ACTIVITY_CATALOG.get(activity);
  return entry ? plainActivityLabel(entry.label[locale]) : tool.toolName;
}

export interface TruncationInfo {
  tag: string;
  notice: string | null;
}

/** The partial-output tag and notice of a tool whose output was cut, or null when it was not. */
export function truncationInfo(tool: ToolCallLike, locale: SurfaceLocale): TruncationInfo | null {
  const out = tool.presentation?.output;
  const tr = out?.truncation;
  if (!out?.truncated && !tr && !tool.outputTruncated) return null;
  const t = (key: keyof typeof messageTexts, params?: Record<string, string | number>) => fill(messageTexts[key], locale, params);
  const partial = t('tool.partial');
  const activity = toolActivityId(tool);
  const isRead = activity === 'read' || lower(tool.presentation?.kind) === 'filesystem';
  const isWeb = activity === 'web.fetch' || activity === 'web.search' || activity === 'browser' || lower(tool.presentation?.kind) === 'web';
  const size = tr?.limitBytes !== undefined ? formatSize(tr.limitBytes) : null;
  if (isRead && tr?.firstLineExceedsLimit) {
    const sized = size ? ` ${size}` : '';
    return { tag: `${partial} · ${t('tool.lineTooLong', { size: sized })}`, notice: t('tool.lineTooLongNotice', { size: sized }) };
  }
  if (isRead && tr?.shownLines) {
    const { start, end } = tr.shownLines;
    const total = tr.totalLines !== undefined ? t('tool.lines', { n: tr.totalLines }) : '';
    const reason = tr.reason === 'byte-limit' && size ? t('tool.limitReason', { size }) : '';
    return { tag: `${partial} · L${start}–L${end}${total}`, notice: `${t('tool.filePartialNotice')}${reason}` };
  }
  const limit = tr?.reason === 'byte-limit' && size ? size : tr?.reason === 'line-limit' && tr.limitLines !== undefined ? `${tr.limitLines}` : null;
  const tag = limit ? `${partial} · ${limit}` : partial;
  const notice = isWeb ? t('tool.webPartialNotice') : isRead ? t('tool.filePartialNotice') : null;
  return { tag, notice };
}
