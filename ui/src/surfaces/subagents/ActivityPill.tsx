// The background-activity pill above the composer: how many delegated tasks and terminal
// processes work, and how many tasks finished, failed or stopped; its popover jumps to the cards,
// opens a process's log, and stops batches and processes.
import './subagents.css';
import { useEffect, useRef, useState } from 'react';
import { useAppSelector } from '../../state/store';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { groupTasks, isActiveStatus, pillCounts, pillLabel, pillVisible, taskList } from './subagentModel';
import { useSubagentStop } from './SubagentStop';
import { subagentTexts } from './subagents.i18n';
import { jumpToCard } from './jumpToCard';
import { openJobsPanel, openTasksPanel } from './subagentNavigation';
import { failureText } from '../../host/failureText';
import { useOptionalNotices } from '../frame/Notices';
import { runningJobs } from './jobModel';
import { useInspector } from './inspectorSelection';

const sameJson = <T,>(a: T, b: T) => JSON.stringify(a) === JSON.stringify(b);

export function ActivityPill() {
  const t = useSurfaceText(subagentTexts);
  const locale = useSurfaceLocale();
  const tasks = useAppSelector((s) => (s.activeSessionId ? taskList(t, s, s.activeSessionId, s.messages) : []), sameJson);
  const stopper = useSubagentStop();
  const client = useInspector()?.client ?? null;
  const notices = useOptionalNotices();
  const jobs = useAppSelector((s) => runningJobs(s.jobs), sameJson);
  const [stoppingJobs, setStoppingJobs] = useState<ReadonlySet<string>>(new Set());
  const [open, setOpen] = useState(false);
  const stopJob = async (jobId: string) => {
    if (!client || !client.supportsCommand('job/stop') || stoppingJobs.has(jobId)) return;
    setStoppingJobs((old) => new Set([...old, jobId]));
    try {
      const response = await client.request({ type: 'job/stop', jobId });
      if (!response.success) notices?.show({ tone: 'error', title: t('popover.jobStopFailed'), message: failureText(response, locale) ?? response.error ?? '' });
    } finally {
      setStoppingJobs((old) => new Set([...old].filter((id) => id !== jobId)));
    }
  };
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
  if (!pillVisible(tasks, jobs.length)) return null;
  const { batches } = groupTasks(tasks);
  const stoppable = batches.filter((batch) => batch.stoppable && batch.runId !== null).map((batch) => batch.runId!);
  return (
    <div className="composer-activity-pill-row" ref={row}>
      <button type="button" className="composer-activity-pill" data-testid="composer-activity-pill" aria-expanded={open} onClick={() => setOpen(!open)}>
        {tasks.some((task) => isActiveStatus(task.status)) && <span className="subagent-spinner" aria-hidden />}
        {pillLabel(pillCounts(tasks, jobs.length), locale)}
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
          {jobs.length > 0 && (
            <>
              <h3>{t('popover.jobs')}</h3>
              {jobs.map((job) => (
                <div key={job.jobId} className="subagent-pill-row" data-job-id={job.jobId}>
                  <button
                    type="button"
                    className="subagent-pill-row-main"
                    onClick={() => {
                      openJobsPanel(job.jobId);
                      setOpen(false);
                    }}
                  >
                    {job.label}
                  </button>
                  <button type="button" disabled={stoppingJobs.has(job.jobId)} onClick={() => void stopJob(job.jobId)}>
                    {stoppingJobs.has(job.jobId) ? t('stop.stopping') : t('popover.stop')}
                  </button>
                </div>
              ))}
            </>
          )}
          <div className="subagent-pill-foot">
            <span>{t('popover.foot')}</span>
            <span>
              {(stoppable.length > 0 || jobs.length > 0) && (
                <button
                  type="button"
                  onClick={() => {
                    for (const job of jobs) void stopJob(job.jobId);
                    if (stopper && stoppable.length > 0) void stopper.stop(stoppable, tasks);
                  }}
                >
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
