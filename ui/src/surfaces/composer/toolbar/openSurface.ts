// Where the composer's "open …" requests land in the workspace: knowledge in the notes tab, cards
// in the cards tab, and settings pages in the settings panel (which resolves older page ids).
import type { ComposerSurface } from './PlusMenu';

export type SurfaceTarget = 'notes' | 'cards' | 'settings' | `settings/${string}`;

/** The workspace target of a composer request. */
export function surfaceTarget(surface: ComposerSurface, page: string | undefined): SurfaceTarget {
  if (surface === 'knowledge') return 'notes';
  if (surface === 'cards') return 'cards';
  return page ? `settings/${page}` : 'settings';
}
