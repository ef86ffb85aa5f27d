// Stopping subagent batches: the confirmation a stop may need, "subagent/batch-cancel" per run,
// and the runs being stopped, shared by the cards and the background pill.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { failureText } from '../../host/failureText';
import type { HostClientPort } from '../../state/hostPort';
import { useOptionalNotices } from '../frame/Notices';
import { fill, useSurfaceLocale, useSurfaceText } from '../text';
import type { TaskView } from './subagentModel';
import { stopConfirmation, stopNeedsConfirmation } from './stopRules';
import { stopTexts } from './stop.i18n';

export interface SubagentStop {
  stopping: ReadonlySet<string>;
  /** Stops the runs of these tasks, asking first when the stop needs it. */
  stop(runIds: string[], tasks: readonly TaskView[], options?: { batchTitle?: boolean }): Promise<void>;
}

const SubagentStopContext = createContext<SubagentStop | null>(null);

export function useSubagentStop(): SubagentStop | null {
  return useContext(SubagentStopContext);
}

interface Ask {
  title: string;
  message: string;
  answer(ok: boolean): void;
}

export function SubagentStopProvider({ client, children }: { client: HostClientPort | null; children: ReactNode }) {
  const t = useSurfaceText(stopTexts);
  const locale = useSurfaceLocale();
  const notices = useOptionalNotices();
  const [stopping, setStopping] = useState<ReadonlySet<string>>(new Set());
  const stoppingRef = useRef(stopping);
  const [ask, setAsk] = useState<Ask | null>(null);
  const mark = useCallback((runId: string, on: boolean) => {
    const next = new Set(stoppingRef.current);
    if (on) next.add(runId);
    else next.delete(runId);
    stoppingRef.current = next;
    setStopping(next);
  }, []);
  const stop = useCallback(
    async (runIds: string[], tasks: readonly TaskView[], options?: { batchTitle?: boolean }) => {
      const runs = [...new Set(runIds)].filter((runId) => !stoppingRef.current.has(runId));
      if (!client || runs.length === 0 || !client.supportsCommand('subagent/batch-cancel')) return;
      const affected = tasks.filter((task) => task.runId !== null && runs.includes(task.runId));
      // One run with one task stops at once; several runs, siblings or unapplied changes ask first.
      if (runs.length > 1 || stopNeedsConfirmation(affected)) {
        const reason = stopConfirmation(affected);
        const ok = await new Promise<boolean>((resolve) =>
          setAsk({
            title:
              runs.length > 1
                ? fill(stopTexts['confirm.titleMany'], locale, { n: runs.length })
                : fill(stopTexts[options?.batchTitle ? 'confirm.batchTitle' : 'confirm.title'], locale),
            message: reason.kind === 'integration' ? fill(stopTexts['confirm.integration'], locale) : fill(stopTexts['confirm.siblings'], locale, { n: reason.n }),
            answer: resolve,
          }),
        );
        setAsk(null);
        if (!ok) return;
      }
      await Promise.all(
        runs.map(async (runId) => {
          mark(runId, true);
          try {
            const response = await client.request({ type: 'subagent/batch-cancel', runId });
            if (!response.success) {
              notices?.show({ tone: 'error', title: fill(stopTexts['stop.failed'], locale), message: failureText(response, locale) ?? response.error ?? '' });
            } else if ((response.data as { status?: unknown } | undefined)?.status === 'detached') {
              notices?.show({ tone: 'warning', message: fill(stopTexts['stop.detached'], locale) });
            }
          } finally {
            mark(runId, false);
          }
        }),
      );
    },
    [client, locale, notices, mark],
  );
  const value = useMemo(() => ({ stopping, stop }), [stopping, stop]);
  return (
    <SubagentStopContext.Provider value={value}>
      {children}
      {ask &&
        createPortal(
          <div className="tavro-overlay-scrim" onMouseDown={(e) => e.target === e.currentTarget && ask.answer(false)}>
            <div
              className="tavro-submit-dialog subagent-stop-dialog"
              role="alertdialog"
              aria-modal="true"
              aria-label={ask.title}
              data-testid="subagent-stop-confirm"
              onKeyDown={(e) => e.key === 'Escape' && ask.answer(false)}
            >
              <h2>{ask.title}</h2>
              <p>{ask.message}</p>
              <div className="tavro-submit-dialog-actions">
                <button type="button" autoFocus onClick={() => ask.answer(false)}>
                  {t('confirm.cancel')}
                </button>
                <button type="button" className="is-danger" onClick={() => ask.answer(true)}>
                  {t('confirm.stop')}
                </button>
              </div>
            </div>
          </div>,
          document.body,
        )}
    </SubagentStopContext.Provider>
  );
}
