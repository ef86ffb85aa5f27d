// The goal dock above the composer: the goal's phase, its round and timeline, the objective, why
// it is blocked, and the controls to abort the run or leave goal mode.
import './goal.css';
import { useState } from 'react';
import { useSurfaceText } from '../text';
import { goalTexts } from './goal.i18n';
import { clockTime, type GoalView, type TimelineEntry } from './goalModel';
import { scrollToGoalItem } from './scrollToGoalItem';

export interface GoalDockProps {
  view: GoalView;
  timeline: TimelineEntry[];
  /** A run is going on that Abort can stop. */
  running: boolean;
  onAbort(): void;
  onExit(): void;
}

const PHASE_KEY = {
  running: 'phase.running',
  waiting: 'phase.waiting',
  blocked: 'phase.blocked',
  completed: 'phase.completed',
} as const;

export function GoalDock({ view, timeline, running, onAbort, onExit }: GoalDockProps) {
  const t = useSurfaceText(goalTexts);
  const [open, setOpen] = useState(false);
  if (view.phase === 'idle') return null;
  const label = view.phase in PHASE_KEY ? t(PHASE_KEY[view.phase as keyof typeof PHASE_KEY]) : t('phase.other');
  const jump = (entry: TimelineEntry) => {
    setOpen(false);
    scrollToGoalItem(entry);
  };
  return (
    <div className={`goal-dock goal-status-${view.phase}`} data-testid="goal-dock" data-phase={view.phase} role="status" aria-live="polite">
      <div className="goal-dock-row">
        <span className="goal-dock-mark" aria-hidden>
          {view.phase === 'completed' ? '✓' : '◎'}
        </span>
        <span className="goal-dock-phase">{label}</span>
        {view.roundCount > 0 && (
          <button type="button" className="goal-dock-round" title={t('round.title')} aria-expanded={open} data-testid="goal-round" onClick={() => setOpen(!open)}>
            {t('round', { n: view.roundCount })}
          </button>
        )}
        {view.objective && (
          <span className="goal-dock-objective" title={view.objective}>
            {view.objective}
          </span>
        )}
        <span className="goal-dock-actions">
          {view.phase !== 'completed' && (
            <button type="button" className="goal-dock-abort" title={t('abort.title')} disabled={!running} onClick={onAbort}>
              {t('abort')}
            </button>
          )}
          <button type="button" className="goal-dock-exit" title={t('exit.title')} aria-label={t('exit.title')} data-testid="goal-exit" onClick={onExit}>
            {t('exit')}
          </button>
        </span>
      </div>
      {view.phase === 'blocked' && view.latest?.reason && <div className="goal-dock-reason">{view.latest.reason}</div>}
      {open && (
        <div className="goal-timeline" role="dialog" aria-label={t('timeline.title')} data-testid="goal-timeline">
          <div className="goal-timeline-head">
            <h3>{t('timeline.title')}</h3>
            <button type="button" onClick={() => setOpen(false)}>
              {t('timeline.close')}
            </button>
          </div>
          <ol>
            {timeline.map((entry) => {
              const body = (
                <>
                  <span className={`goal-timeline-kind kind-${entry.kind}`}>{t(`kind.${entry.kind}`)}</span>
                  <span className="goal-timeline-detail">{entry.detail || (entry.kind === 'waiting' ? t('card.waitingFallback') : '')}</span>
                  {entry.at && <time className="goal-timeline-time">{clockTime(entry.at)}</time>}
                </>
              );
              return (
                <li key={entry.id} data-kind={entry.kind}>
                  {entry.toolCallId || entry.messageId ? (
                    <button type="button" className="goal-timeline-entry" onClick={() => jump(entry)}>
                      {body}
                    </button>
                  ) : (
                    <div className="goal-timeline-entry">{body}</div>
                  )}
                </li>
              );
            })}
          </ol>
        </div>
      )}
    </div>
  );
}
