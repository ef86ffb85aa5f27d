// The page's one locale source. Every surface reads the locale from `LocaleContext`, whether it
// translates through the page catalogue (`useI18n`) or through its own (`useSurfaceText`).
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { DEFAULT_LOCALE, type Locale } from './locale';
import { translator, type Translate } from './index';

export const LocaleContext = createContext<Locale>(DEFAULT_LOCALE);

export function useLocale(): Locale {
  return useContext(LocaleContext);
}

export function I18nProvider({ locale, children }: { locale: Locale; children: ReactNode }) {
  return <LocaleContext.Provider value={locale}>{children}</LocaleContext.Provider>;
}

export function useI18n(): { locale: Locale; t: Translate } {
  const locale = useLocale();
  return useMemo(() => ({ locale, t: translator(locale) }), [locale]);
}
