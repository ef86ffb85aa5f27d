import type { MantineColorScheme, MantineColorSchemeManager } from '@mantine/core';

type PageMode = 'light' | 'dark';

function pageMode(root: HTMLElement): PageMode | null {
  const mode = root.dataset.themeMode;
  return mode === 'light' || mode === 'dark' ? mode : null;
}

/**
 * Mantine's colour scheme, taken from the page theme instead of its own storage: the frame writes
 * `data-theme-mode` on the root element, and Mantine's popovers, menus and tooltips follow it.
 * Mantine cannot change the scheme on its own; the appearance toggle goes through the page theme.
 */
export function pageThemeColorSchemeManager(root: HTMLElement = document.documentElement, fallback: PageMode = 'dark'): MantineColorSchemeManager {
  let observer: MutationObserver | null = null;
  return {
    get: () => pageMode(root) ?? fallback,
    set: () => undefined,
    subscribe(onUpdate: (scheme: MantineColorScheme) => void) {
      observer?.disconnect();
      observer = new MutationObserver(() => onUpdate(pageMode(root) ?? fallback));
      observer.observe(root, { attributes: true, attributeFilter: ['data-theme-mode'] });
      // The theme may have been written between Mantine's first read and this subscription.
      onUpdate(pageMode(root) ?? fallback);
    },
    unsubscribe() {
      observer?.disconnect();
      observer = null;
    },
    clear: () => undefined,
  };
}
