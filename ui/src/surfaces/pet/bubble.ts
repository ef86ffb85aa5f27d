// The speech bubble over the pet: its status kind, label, headline and detail, derived from the
// pet state the host sends (the run phase, the pet state and whether a permission is asked).
import { fill, type SurfaceLocale } from '../text';
import { petTexts, type PetTextKey } from './pet.i18n';

export type BubbleKind = 'waiting' | 'failed' | 'stopping' | 'complete' | 'preparing' | 'thinking' | 'working';

export interface PetActivity {
  phase?: string;
  toolName?: string;
  permissionAction?: string;
  detail?: string;
  actionVerb?: string;
  toolCategory?: string;
}

export interface Bubble {
  kind: BubbleKind;
  label: string;
  headline: string;
  /** At most 80 characters; `fullDetail` keeps the whole text for the tooltip. */
  detail: string;
  fullDetail: string;
}

type Situation =
  | 'preparing'
  | 'connecting-model'
  | 'waiting-first-token'
  | 'working'
  | 'waiting-permission'
  | 'waiting-subagents'
  | 'waiting-resource'
  | 'stopping'
  | 'failed'
  | 'complete'
  | 'planning'
  | 'compacting'
  | 'idle';

const PHASE_SITUATION: Record<string, Situation> = {
  preparing: 'preparing',
  'connecting-model': 'connecting-model',
  'waiting-first-token': 'waiting-first-token',
  streaming: 'waiting-first-token',
  'tool-running': 'working',
  'waiting-permission': 'waiting-permission',
  'waiting-subagents': 'waiting-subagents',
  'waiting-resource': 'waiting-resource',
  cancelling: 'stopping',
  planning: 'planning',
  compacting: 'compacting',
};

const STATE_SITUATION: Record<string, Situation> = { running: 'working', waiting: 'waiting-permission', failed: 'failed', review: 'complete' };

const VERBS: Record<string, string> = {
  read: '读取',
  edited: '编辑',
  searched: '搜索',
  explored: '浏览',
  'ran command': '运行命令',
  'ran tests': '运行测试',
  built: '构建',
  fetched: '抓取',
  git: 'Git',
  'generated image': '生成图片',
};

function verb(actionVerb: string, locale: SurfaceLocale): string {
  return locale === 'zh-CN' ? (VERBS[actionVerb.trim().toLowerCase()] ?? actionVerb.trim()) : actionVerb.trim();
}

/** A tool name as people read it: without an `mcp_` or `mcp__` prefix, with `__` shown as " / ". */
export function displayToolName(name: string): string {
  return name.replace(/^mcp__?/, '').split('__').join(' / ');
}

/** Whitespace collapsed, and at most 80 characters: a path keeps its end, other text its start. */
export function shortDetail(detail: string): string {
  const flat = detail.replace(/\s+/g, ' ').trim();
  if (flat.length <= 80) return flat;
  const isPath = /^(~|\.{0,2}\/|[a-zA-Z]:[\\/])/.test(flat) || (/[\\/]/.test(flat) && !/\s/.test(flat));
  return isPath ? `…${flat.slice(-79)}` : `${flat.slice(0, 79)}…`;
}

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function str(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** The bubble for a pet state, or null when there is nothing to say (idle without activity). */
export function deriveBubble(pet: unknown, locale: SurfaceLocale): Bubble | null {
  const p = record(pet);
  if (!p) return null;
  const state = str(p.state) || 'idle';
  const a = record(p.activity);
  const activity: PetActivity | null = a
    ? { phase: str(a.phase), toolName: str(a.toolName), permissionAction: str(a.permissionAction), detail: str(a.detail), actionVerb: str(a.actionVerb), toolCategory: str(a.toolCategory) }
    : null;
  if (!activity && state === 'idle') return null;

  let situation: Situation = activity ? (PHASE_SITUATION[activity.phase ?? ''] ?? 'idle') : (STATE_SITUATION[state] ?? 'idle');
  // Without a phase the pet state still says how the run ended.
  if (activity && situation === 'idle' && STATE_SITUATION[state]) situation = STATE_SITUATION[state]!;
  const asking = Boolean(activity?.permissionAction);
  const t = (key: PetTextKey, params?: Record<string, string>) => fill(petTexts[key], locale, params);
  const full = activity?.detail ?? '';
  const detail = shortDetail(full);
  const tool = activity?.toolName ? displayToolName(activity.toolName) : '';

  const make = (kind: BubbleKind, headline: string, shownDetail = detail): Bubble => ({ kind, label: t(`status.${kind}`), headline, detail: shownDetail, fullDetail: full });

  if (situation === 'waiting-permission' || asking) return make('waiting', t('headline.approval'), detail || tool);
  if (situation === 'failed') return make('failed', t('headline.failed'));
  if (situation === 'stopping') return make('stopping', t('headline.stopping'));
  if (situation === 'complete') return make('complete', t('headline.complete'));
  if (situation === 'idle') return null;

  const kind: BubbleKind =
    situation === 'preparing' || situation === 'connecting-model'
      ? 'preparing'
      : situation === 'waiting-first-token' || situation === 'planning' || situation === 'compacting' || (activity !== null && !tool && !detail && !activity.toolCategory)
        ? 'thinking'
        : 'working';
  let headline: string;
  if (detail && activity?.actionVerb) headline = verb(activity.actionVerb, locale);
  else if (detail && tool) headline = tool;
  else if (detail) headline = kind === 'working' ? t('headline.working') : t(`status.${kind}`);
  else if (tool) headline = t('headline.runningTool', { tool });
  else if (kind === 'preparing') headline = t('headline.loadingContext');
  else if (situation === 'planning') headline = t('headline.planning');
  else if (situation === 'compacting') headline = t('headline.compacting');
  else headline = t('headline.thinking');
  return make(kind, headline);
}
