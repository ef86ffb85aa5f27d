import { MantineProvider } from '@mantine/core';
import { useState } from 'react';
import { pageThemeColorSchemeManager } from './surfaces/frame/mantineScheme';
import { I18nProvider } from './i18n/I18nProvider';
import { readStoredLocale, writeStoredLocale, type Locale } from './i18n';
import { RenderBoundary } from './surfaces/RenderBoundary';
import { NoticeProvider } from './surfaces/frame/Notices';
import { WorkspaceApp } from './app/WorkspaceApp';

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/**
 * The main window's page. The frame sets the root element's attributes (window chrome, runtime,
 * theme, `lang`) itself, before its first paint.
 */
export function App() {
  const [locale, setLocale] = useState<Locale>(() => readStoredLocale(pageStorage()));
  const [colorSchemeManager] = useState(() => pageThemeColorSchemeManager());

  const changeLocale = (next: Locale) => {
    writeStoredLocale(pageStorage(), next);
    setLocale(next);
  };

  return (
    // The provider writes all of the kit's CSS variables (both schemes) itself, from the theme it
    // already holds, so the kit's own sheet of their default values stays out of the start-up bytes.
    <MantineProvider colorSchemeManager={colorSchemeManager} defaultColorScheme="dark" deduplicateCssVariables={false}>
      <I18nProvider locale={locale}>
        <RenderBoundary surface="workspace">
          <NoticeProvider>
            <WorkspaceApp locale={locale} onLocaleChange={changeLocale} />
          </NoticeProvider>
        </RenderBoundary>
      </I18nProvider>
    </MantineProvider>
  );
}
