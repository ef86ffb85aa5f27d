// Titles and bodies of attention notices.
import type { Locale } from '../../i18n';
import { stateText } from '../texts';
import type { AttentionSignal } from './signals';

const FIELD_CHARS = 48;

function cut(text: string): string {
  return text.length > FIELD_CHARS ? `${text.slice(0, FIELD_CHARS - 1)}…` : text;
}

export interface SessionDescription {
  title: string;
  projectName: string;
  projectId?: string;
  projectPath?: string;
  parentSessionId?: string;
}

export function signalTitle(signal: AttentionSignal, locale: Locale): string {
  if (signal.kind === 'turn-complete') return stateText(locale, 'attention.finished');
  if (signal.kind === 'turn-failed') return stateText(locale, 'attention.failed');
  return stateText(locale, signal.source === 'question' ? 'attention.question' : 'attention.approval');
}

/** Project (unless empty or "General"), session title and permission action, joined by " · ". */
export function signalBody(signal: AttentionSignal, session: SessionDescription | null, locale: Locale): string {
  const parts: string[] = [];
  const project = session?.projectName.trim() ?? '';
  if (project !== '' && project !== 'General') parts.push(cut(project));
  parts.push(cut(session?.title.trim() || stateText(locale, 'attention.untitled')));
  if (signal.permissionAction) parts.push(cut(signal.permissionAction));
  return parts.join(' · ');
}

export function summaryTitle(sessionCount: number, locale: Locale): string {
  return sessionCount === 1 ? stateText(locale, 'attention.summary.one') : stateText(locale, 'attention.summary.many', { n: sessionCount });
}

export function summaryBody(needsInputCount: number, locale: Locale): string {
  return needsInputCount > 0 ? stateText(locale, 'attention.summary.waiting', { n: needsInputCount }) : '';
}
