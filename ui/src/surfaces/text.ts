// The surfaces' own texts. Each surface keeps a catalogue of zh-CN / English pairs beside it;
// the locale is the page's one locale (zh-CN unless the user chose English).
import { LocaleContext, useLocale } from '../i18n/I18nProvider';
import { localize, text, type LocalizedText, type TextParams } from '../i18n/localized';
import type { Locale } from '../i18n/locale';

export type SurfaceLocale = Locale;
export type { LocalizedText, TextParams };
export { text };

/** Picks the locale's text and replaces each {name} by its parameter (unknown names stay as written). */
export const fill = localize;

/** The page's locale context; providing it here is the same as the page's I18nProvider. */
export const SurfaceLocaleContext = LocaleContext;

export function useSurfaceLocale(): SurfaceLocale {
  return useLocale();
}

export type SurfaceText<K extends string> = (key: K, params?: TextParams) => string;

/** A translator bound to one catalogue and the current locale. */
export function useSurfaceText<K extends string>(catalogue: Record<K, LocalizedText>): SurfaceText<K> {
  const locale = useSurfaceLocale();
  return (key, params) => fill(catalogue[key], locale, params);
}
