import { fillTemplate, type TextParams } from './localized';
import { messages, type MessageKey } from './messages';
import type { Locale } from './locale';

export type { Locale } from './locale';
export type { MessageKey } from './messages';
export { DEFAULT_LOCALE, LOCALE_STORAGE_KEY, parseLocale, readStoredLocale, writeStoredLocale } from './locale';

export type MessageParams = TextParams;
export { fillTemplate, localize, text, type LocalizedText, type TextParams } from './localized';

/** The text of `key` in `locale`, with each {name} replaced by its parameter (unknown names stay as written). */
export function translate(locale: Locale, key: MessageKey, params?: MessageParams): string {
  return fillTemplate(messages[key][locale], params);
}

export type Translate = (key: MessageKey, params?: MessageParams) => string;

export function translator(locale: Locale): Translate {
  return (key, params) => translate(locale, key, params);
}
