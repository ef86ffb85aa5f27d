import { useSyncExternalStore } from 'react';
import type { ThemeMode } from './highlight';

function read(): ThemeMode {
  return document.documentElement.dataset.themeMode === 'light' ? 'light' : 'dark';
}

function subscribe(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme-mode'] });
  return () => observer.disconnect();
}

/** The page's theme mode (data-theme-mode on the root element): dark unless it is light. */
export function useThemeMode(): ThemeMode {
  return useSyncExternalStore(subscribe, read, () => 'dark');
}
