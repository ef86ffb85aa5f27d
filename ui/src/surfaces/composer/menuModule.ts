// The slash and mention menus' code, out of the start-up bytes: fetched once the page is idle after
// its first paint, or at once when a menu opens or a slash text is sent before that.
import { useEffect, useState } from 'react';
import { chunkLoader } from '../chunkLoader';
import { whenIdle } from '../lazySurface';
import type * as composerMenus from './composerMenus';

export type MenuModule = typeof composerMenus;

const chunk = chunkLoader<MenuModule>(() => import('./composerMenus'));

export function loadMenuModule(): Promise<MenuModule> {
  return chunk.fetch();
}

/** The module when it is in, without waiting: a send that finds it loaded stays synchronous. */
export function menuModuleNow(): MenuModule | null {
  return chunk.now();
}

/** The module once it is in; `wanted` (a menu is open) fetches it at once instead of when idle. */
export function useMenuModule(wanted: boolean): MenuModule | null {
  const [module, setModule] = useState(() => chunk.now());
  useEffect(() => {
    if (module) return;
    let live = true;
    const take = () =>
      void loadMenuModule().then(
        (next) => live && setModule(() => next),
        () => {},
      );
    if (wanted) take();
    else whenIdle(take);
    return () => {
      live = false;
    };
  }, [module, wanted]);
  return module;
}
