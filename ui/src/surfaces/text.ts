// The surfaces' own texts. Each surface keeps a catalogue of zh-CN / English pairs beside it;
// the locale comes from the page (zh-CN unless the user chose English).
import { createContext, useContext } from 'react';

export type SurfaceLocale = 'zh-CN' | 'en';

export interface LocalizedText {
  'zh-CN': string;
  en: string;
}

export const text = (zh: string, en: string): LocalizedText => ({ 'zh-CN': zh, en });

export type TextParams = Record<string, string | number>;

/** Picks the locale's text and replaces each {name} by its parameter (unknown names stay as written). */
export function fill(entry: LocalizedText, locale: SurfaceLocale, params?: TextParams): string {
  const template = entry[locale];
  if (!params) return template;
  return template.replace(/\{(\w+)\}/g, (whole, name: string) => {
    const value = params[name];
    return value === undefined ? whole : String(value);
  });
}

export const SurfaceLocaleContext = createContext<SurfaceLocale>('zh-CN');

export function useSurfaceLocale(): SurfaceLocale {
  return useContext(SurfaceLocaleContext);
}

export type SurfaceText<K extends string> = (key: K, params?: TextParams) => string;

/** A translator bound to one catalogue and the current locale. */
export function useSurfaceText<K extends string>(catalogue: Record<K, LocalizedText>): SurfaceText<K> {
  const locale = useSurfaceLocale();
  return (key, params) => fill(catalogue[key], locale, params);
}
