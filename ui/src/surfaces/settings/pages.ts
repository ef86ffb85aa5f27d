// The settings navigation: groups and pages in the order the left column shows them, the page an
// older id now lives on, and the filter behind the navigation's search field.
import { fill, text, type LocalizedText, type SurfaceLocale } from '../text';

export type SettingsPageId =
  | 'general'
  | 'notifications'
  | 'permissions'
  | 'models'
  | 'oauth'
  | 'hooks'
  | 'subagents'
  | 'agent-backends'
  | 'artifact'
  | 'agent'
  | 'extensions'
  | 'web'
  | 'code-search'
  | 'knowledge'
  | 'session'
  | 'cold-storage'
  | 'usage'
  | 'archive';

export interface SettingsPageEntry {
  id: SettingsPageId;
  label: LocalizedText;
  /** Reached only through an older id or a link, never listed in the navigation. */
  hidden?: boolean;
}

export interface SettingsGroup {
  id: 'application' | 'agent' | 'integrations' | 'system';
  label: LocalizedText;
  pages: SettingsPageEntry[];
}

export const SETTINGS_GROUPS: readonly SettingsGroup[] = [
  {
    id: 'application',
    label: text('应用', 'Application'),
    pages: [
      { id: 'general', label: text('通用与外观', 'General & Appearance') },
      { id: 'notifications', label: text('通知', 'Notifications') },
      { id: 'permissions', label: text('权限与安全', 'Security & Permissions') },
    ],
  },
  {
    id: 'agent',
    label: text('智能体', 'Agent'),
    pages: [
      { id: 'models', label: text('模型', 'Models & Providers') },
      { id: 'oauth', label: text('OAuth 登录', 'OAuth Login') },
      { id: 'hooks', label: text('事件钩子', 'Hooks') },
      { id: 'subagents', label: text('子代理编排', 'Orchestration') },
      { id: 'agent-backends', label: text('外部智能体', 'External Agents') },
      { id: 'artifact', label: text('Artifact', 'Artifact') },
      { id: 'agent', label: text('智能体策略', 'Agent & Workflows'), hidden: true },
    ],
  },
  {
    id: 'integrations',
    label: text('集成', 'Integrations'),
    pages: [
      { id: 'extensions', label: text('技能与扩展', 'Skills & Extensions') },
      { id: 'web', label: text('网页搜索', 'Web Search & Fetch') },
      { id: 'code-search', label: text('代码搜索', 'Code Search') },
      { id: 'knowledge', label: text('知识库', 'Knowledge & Embeddings') },
    ],
  },
  {
    id: 'system',
    label: text('系统', 'System'),
    pages: [
      { id: 'session', label: text('会话', 'Sessions & Runtime') },
      { id: 'cold-storage', label: text('冷存储', 'Cold storage') },
      { id: 'usage', label: text('用量统计', 'Usage') },
      { id: 'archive', label: text('归档管理', 'Archive Management') },
    ],
  },
];

const ALL_PAGES = new Map<string, SettingsPageEntry>(SETTINGS_GROUPS.flatMap((group) => group.pages.map((page) => [page.id, page] as const)));

/** Ids of pages that were folded into another page; links and old bookmarks still use them. */
const MOVED: Record<string, SettingsPageId> = {
  rules: 'extensions',
  skills: 'extensions',
  tools: 'extensions',
  plugins: 'extensions',
  prompts: 'extensions',
  mcp: 'extensions',
  marketplace: 'extensions',
  agents: 'agent',
  automation: 'agent',
  'image-generation': 'models',
  vision: 'models',
  appearance: 'general',
  shortcuts: 'general',
  pets: 'general',
  animations: 'general',
  'artifact-playground': 'artifact',
  runtime: 'session',
};

/** The page an id opens: itself, the page that now holds it, or the general page. */
export function resolveSettingsPage(id: string | null | undefined): SettingsPageId {
  if (!id) return 'general';
  if (ALL_PAGES.has(id)) return id as SettingsPageId;
  return MOVED[id] ?? 'general';
}

export function settingsPageEntry(id: SettingsPageId): SettingsPageEntry {
  return ALL_PAGES.get(id)!;
}

/**
 * The navigation as the search field leaves it: listed pages whose label (in either language) or
 * group label contains every word of the query. Groups left without pages are dropped.
 */
export function filterSettingsNav(query: string, locale: SurfaceLocale): { group: SettingsGroup; pages: SettingsPageEntry[] }[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const out: { group: SettingsGroup; pages: SettingsPageEntry[] }[] = [];
  for (const group of SETTINGS_GROUPS) {
    const pages = group.pages.filter((page) => {
      if (page.hidden) return false;
      const haystack = [page.label['zh-CN'], page.label.en, page.id, fill(group.label, locale)].join(' ').toLowerCase();
      return words.every((word) => haystack.includes(word));
    });
    if (pages.length > 0) out.push({ group, pages });
  }
  return out;
}
