// The background-activity pill above the composer: how many delegated tasks work, finished,
// failed or stopped, and a popover that jumps to their cards and stops their batches.
import './subagents.css';
import { useEffect, useRef, useState } from 'react';
import { useAppSelector } from '../../state/store';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { groupTasks, isActiveStatus, pillCounts, pillLabel, pillVisible, taskList } from './subagentModel';
import { useSubagentStop } from './SubagentStop';
import { subagentTexts } from './subagents.i18n';
import { jumpToCard } from './jumpToCard';
import { openTasksPanel } from './subagentNavigation';

const sameJson = <T,>(a: T, b: T) => JSON.stringify(a) === JSON.stringify(b);

export function ActivityPill() {
  const t = useSurfaceText(subagentTexts);
  const locale = useSurfaceLocale();
  const tasks = useAppSelector((s) => (s.activeSessionId ? taskList(t, s, s.activeSessionId, s.messages) : []), sameJson);
  const stopper = useSubagentStop();
  const [open, setOpen] = useState(false);
  const row = useRef<HTMLDivElement>(null);
  // Like any popover: Escape or a press outside puts it away.
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      setOpen(false);
    };
    const onPress = (event: PointerEvent) => {
      if (!row.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPress);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPress);
    };
  }, [open]);
  if (!pillVisible(tasks, 0)) return null;
  const { batches } = groupTasks(tasks);
  const stoppable = batches.filter((batch) => batch.stoppable && batch.runId !== null).map((batch) => batch.runId!);
  return (
    <div className="composer-activity-pill-row" ref={row}>
      <button type="button" className="composer-activity-pill" data-testid="composer-activity-pill" aria-expanded={open} onClick={() => setOpen(!open)}>
        {tasks.some((task) => isActiveStatus(task.status)) && <span className="subagent-spinner" aria-hidden />}
        {pillLabel(pillCounts(tasks, 0), locale)}
      </button>
      {open && (
        <div className="subagent-pill-popover" role="dialog" aria-label={t('popover.title')} data-testid="subagent-pill-popover">
          <h3>{t('popover.title')}</h3>
          {tasks.map((task) => (
            <div key={task.invocationId ?? task.toolCallId ?? task.childSessionId ?? task.title} className="subagent-pill-row" data-status={task.status}>
              <button type="button" className="subagent-pill-row-main" onClick={() => {
                  // A task whose card is not in the loaded transcript is found in the tasks panel.
                  if (!jumpToCard(task.toolCallId)) openTasksPanel();
                  setOpen(false);
                }}>
                {task.title}
                {task.activity.text ? ` · ${task.activity.text}` : ''}
              </button>
              {isActiveStatus(task.status) && task.runId && stopper && (
                <button type="button" disabled={stopper.stopping.has(task.runId)} onClick={() => void stopper.stop([task.runId!], tasks)}>
                  {stopper.stopping.has(task.runId) ? t('stop.stopping') : t('popover.stop')}
                </button>
              )}
            </div>
          ))}
          <div className="subagent-pill-foot">
            <span>{t('popover.foot')}</span>
            <span>
              {stoppable.length > 0 && stopper && (
                <button type="button" onClick={() => void stopper.stop(stoppable, tasks)}>
                  {t('popover.stopAll')}
                </button>
              )}{' '}
              <button type="button" className="is-close" onClick={() => setOpen(false)}>
                {t('popover.close')}
              </button>
            </span>
          </div>
        </div>
      )}
    </div>
  );
}
