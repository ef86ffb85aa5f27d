// A text in both locales, and the one way placeholders are filled.
import type { Locale } from './locale';

export interface LocalizedText {
  'zh-CN': string;
  en: string;
}

export const text = (zh: string, en: string): LocalizedText => ({ 'zh-CN': zh, en });

export type TextParams = Record<string, string | number>;

/** Replaces each {name} by its parameter; unknown names stay as written. */
export function fillTemplate(template: string, params?: TextParams): string {
  if (!params) return template;
  return template.replace(/\{(\w+)\}/g, (whole, name: string) => {
    const value = params[name];
    return value === undefined ? whole : String(value);
  });
}

/** The locale's text with its placeholders filled. */
export function localize(entry: LocalizedText, locale: Locale, params?: TextParams): string {
  return fillTemplate(entry[locale], params);
}
