// Short notices at the top of the window: at most five, each closing on its own timer.

export type NoticeTone = 'info' | 'success' | 'warning' | 'error';

export interface Notice {
  id: string;
  tone: NoticeTone;
  title?: string;
  message: string;
  action?: { label: string; run(): void };
  /** Milliseconds until it closes; 0 keeps it open. */
  ttlMs: number;
}

export const MAX_NOTICES = 5;
export const DEFAULT_NOTICE_MS = 4000;
const LEVEL_TTL: Record<NoticeTone, number> = { info: 3000, success: 2200, warning: 5000, error: 6000 };

export interface PageNotification {
  level: NoticeTone;
  message: string;
  id?: string;
  ttlMs?: number;
}

export function notificationId(level: NoticeTone, message: string): string {
  return `n-${level}-${message.slice(0, 48).replace(/\s+/g, '_')}`;
}

export function noticeFromNotification(n: PageNotification): Notice {
  return {
    id: n.id ?? notificationId(n.level, n.message),
    tone: n.level,
    message: n.message,
    ttlMs: n.ttlMs ?? LEVEL_TTL[n.level],
  };
}

/** Adds a notice; the same id replaces the earlier one, and only the newest five stay. */
export function pushNotice(list: readonly Notice[], notice: Notice): Notice[] {
  const rest = list.filter((n) => n.id !== notice.id);
  return [...rest, notice].slice(-MAX_NOTICES);
}

export function dismissNotice(list: readonly Notice[], id: string): Notice[] {
  const next = list.filter((n) => n.id !== id);
  return next.length === list.length ? (list as Notice[]) : next;
}
