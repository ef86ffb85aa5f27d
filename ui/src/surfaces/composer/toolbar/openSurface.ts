// Where the composer's "open …" requests land in the workspace: knowledge in the notes tab, cards
// in the cards tab, and settings pages in the settings overlay, which in this build holds only
// the display preferences, so the user is told the page they asked for is not there yet.
import { fill, text, type SurfaceLocale } from '../../text';
import type { ComposerSurface } from './PlusMenu';

const PAGE_LABELS: Record<string, ReturnType<typeof text>> = {
  extensions: text('技能与扩展', 'Skills & Extensions'),
  permissions: text('权限与安全', 'Security & Permissions'),
  models: text('模型', 'Models & Providers'),
  knowledge: text('知识库', 'Knowledge & Embeddings'),
};

// Older page ids open the page that now holds them; connectors and the marketplace live with the extensions.
const PAGE_OF: Record<string, string> = { skills: 'extensions', rules: 'extensions', tools: 'extensions', plugins: 'extensions', prompts: 'extensions', mcp: 'extensions', marketplace: 'extensions' };

const NOT_IN_BUILD = text('设置页“{page}”还没有在这个版本中接入；设置里目前只有显示偏好。', 'The “{page}” settings page is not part of this build yet; Settings holds the display preferences only.');

export type SurfaceTarget = 'notes' | 'cards' | 'settings';

/** The workspace target of a composer request, and the notice to show with it (if any). */
export function surfaceTarget(surface: ComposerSurface, page: string | undefined, locale: SurfaceLocale): { target: SurfaceTarget; notice: string | null } {
  if (surface === 'knowledge') return { target: 'notes', notice: null };
  if (surface === 'cards') return { target: 'cards', notice: null };
  const id = page ? (PAGE_OF[page] ?? page) : 'general';
  const label = PAGE_LABELS[id];
  return { target: 'settings', notice: label ? fill(NOT_IN_BUILD, locale, { page: fill(label, locale) }) : null };
}
