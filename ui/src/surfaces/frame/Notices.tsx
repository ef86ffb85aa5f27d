import { X } from 'lucide-react';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useSurfaceText } from '../text';
import { DEFAULT_NOTICE_MS, dismissNotice, noticeFromNotification, pushNotice, type Notice, type PageNotification } from './notices';
import { frameTexts } from './frame.i18n';

export interface NoticeApi {
  show(notice: Omit<Notice, 'id' | 'ttlMs'> & { id?: string; ttlMs?: number }): void;
  notify(notification: PageNotification): void;
  dismiss(id: string): void;
  clear(): void;
}

const NoticeContext = createContext<NoticeApi | null>(null);

export function useNotices(): NoticeApi {
  const api = useContext(NoticeContext);
  if (!api) throw new Error('useNotices needs <NoticeProvider>');
  return api;
}

/** The notices of an enclosing provider, or null outside one. */
export function useOptionalNotices(): NoticeApi | null {
  return useContext(NoticeContext);
}

let sequence = 0;

export function NoticeProvider({ children }: { children: ReactNode }) {
  const [notices, setNotices] = useState<Notice[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const dismiss = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer) clearTimeout(timer);
    timers.current.delete(id);
    setNotices((list) => dismissNotice(list, id));
  }, []);
  const add = useCallback(
    (notice: Notice) => {
      const old = timers.current.get(notice.id);
      if (old) clearTimeout(old);
      if (notice.ttlMs > 0) timers.current.set(notice.id, setTimeout(() => dismiss(notice.id), notice.ttlMs));
      setNotices((list) => pushNotice(list, notice));
    },
    [dismiss],
  );
  useEffect(() => {
    const all = timers.current;
    return () => all.forEach((t) => clearTimeout(t));
  }, []);
  const api = useMemo<NoticeApi>(
    () => ({
      show: (n) => add({ ...n, id: n.id ?? `notice-${++sequence}`, ttlMs: n.ttlMs ?? DEFAULT_NOTICE_MS }),
      notify: (n) => add(noticeFromNotification(n)),
      dismiss,
      clear: () => {
        timers.current.forEach((t) => clearTimeout(t));
        timers.current.clear();
        setNotices([]);
      },
    }),
    [add, dismiss],
  );
  return (
    <NoticeContext.Provider value={api}>
      {children}
      <NoticeStack notices={notices} onDismiss={dismiss} />
    </NoticeContext.Provider>
  );
}

function NoticeStack({ notices, onDismiss }: { notices: Notice[]; onDismiss(id: string): void }) {
  const t = useSurfaceText(frameTexts);
  if (notices.length === 0) return null;
  return (
    <div className="tavro-notices" role="status" aria-live="polite">
      {notices.map((n) => (
        <div key={n.id} className={`tavro-notice tone-${n.tone}`} data-notice-id={n.id} data-tone={n.tone}>
          <div className="tavro-notice-text">
            {n.title && <strong>{n.title}</strong>}
            <span>{n.message}</span>
          </div>
          {n.action && (
            <button
              type="button"
              className="tavro-notice-action"
              onClick={() => {
                n.action?.run();
                onDismiss(n.id);
              }}
            >
              {n.action.label}
            </button>
          )}
          <button type="button" className="tavro-notice-close" aria-label={t('notice.close')} onClick={() => onDismiss(n.id)}>
            <X size={13} aria-hidden />
          </button>
        </div>
      ))}
    </div>
  );
}
