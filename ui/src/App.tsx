import { MantineProvider } from '@mantine/core';
import { useEffect, useState } from 'react';
import { isInShell } from './host/shell';
import { I18nProvider } from './i18n/I18nProvider';
import { readStoredLocale, writeStoredLocale, type Locale } from './i18n';
import { ErrorBoundary } from './surfaces/ErrorBoundary';
import { Workspace } from './workspace/Workspace';

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function App() {
  const [locale, setLocale] = useState<Locale>(() => readStoredLocale(pageStorage()));

  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  useEffect(() => {
    // Inside the shell the window keeps its native frame on this platform; a plain browser is "web".
    const root = document.documentElement;
    root.dataset.windowChrome = isInShell() ? 'native-frame' : 'web';
    root.dataset.runtime = isInShell() ? 'desktop' : 'web';
  }, []);

  const changeLocale = (next: Locale) => {
    writeStoredLocale(pageStorage(), next);
    setLocale(next);
  };

  return (
    <MantineProvider defaultColorScheme="light">
      <I18nProvider locale={locale}>
        <ErrorBoundary surface="workspace">
          <Workspace locale={locale} onLocaleChange={changeLocale} />
        </ErrorBoundary>
      </I18nProvider>
    </MantineProvider>
  );
}
