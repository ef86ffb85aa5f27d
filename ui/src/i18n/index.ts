import { messages, type MessageKey } from './messages';
import type { Locale } from './locale';

export type { Locale } from './locale';
export type { MessageKey } from './messages';
export { DEFAULT_LOCALE, LOCALE_STORAGE_KEY, parseLocale, readStoredLocale, writeStoredLocale } from './locale';

export type MessageParams = Record<string, string | number>;

/** The text of `key` in `locale`, with each {name} replaced by its parameter (unknown names stay as written). */
export function translate(locale: Locale, key: MessageKey, params?: MessageParams): string {
  const template = messages[key][locale];
  if (!params) return template;
  return template.replace(/\{(\w+)\}/g, (whole, name: string) => {
    const value = params[name];
    return value === undefined ? whole : String(value);
  });
}

export type Translate = (key: MessageKey, params?: MessageParams) => string;

export function translator(locale: Locale): Translate {
  return (key, params) => translate(locale, key, params);
}
