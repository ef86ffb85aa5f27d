// The labels the page gives references of its own accord ("Assistant response", "Terminal", …)
// travel to the host in English, as it expects them. Where a person reads them — a chip, a sent
// message — they are said in the page's language; a label taken from the content stays as it is.
import type { Locale } from '../../i18n/locale';
import { fill, text, type LocalizedText } from '../text';
import { refLabel, type ContextRef, type ContextRefKind } from './references';

const SELECTION = text('选区', 'Selection');
const MESSAGES: Record<string, LocalizedText> = {
  'User message': text('用户消息', 'User message'),
  'Assistant response': text('助手回复', 'Assistant response'),
  Message: text('消息', 'Message'),
};

const FIXED: { [K in ContextRefKind]?: Record<string, LocalizedText> } = {
  'main-message': MESSAGES,
  'side-chat-message': { ...MESSAGES, 'Side chat': text('侧聊', 'Side chat') },
  selection: { Selection: SELECTION, selection: text('选区', 'selection'), code: text('代码', 'code'), element: text('页面元素', 'element') },
  diff: { Diff: text('差异', 'Diff') },
  'terminal-output': {
    Terminal: text('终端', 'Terminal'),
    'Terminal selection': text('终端选区', 'Terminal selection'),
    'Tool Call': text('工具调用', 'Tool Call'),
  },
};

/** The label a person reads for a reference in this locale. */
export function shownRefLabel(ref: ContextRef, locale: Locale): string {
  const label = refLabel(ref);
  const fixed = FIXED[ref.kind]?.[label];
  return fixed ? fill(fixed, locale) : label;
}
