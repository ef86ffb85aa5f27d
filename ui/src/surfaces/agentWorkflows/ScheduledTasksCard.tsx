// Scheduled tasks (the host's cron jobs): the list with "Run now" and "Delete" per task, and a
// schedule and prompt to add one. The host keeps the jobs itself, so each change is sent at once;
// a schedule that is not five fields or an empty prompt is refused before anything is sent.
import { useState } from 'react';
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame } from '../settings/fields';
import { HostListStatus } from '../settings/HostListStatus';
import { useHostList } from '../settings/useHostList';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { agentWorkflowsTexts } from './agentWorkflows.i18n';
import { checkTask, readTasks } from './scheduledTasks';
import './agentWorkflows.css';

export function ScheduledTasksCard({ client, host }: SettingsCardProps) {
  const t = useSurfaceText(agentWorkflowsTexts);
  const locale = useSurfaceLocale();
  const { items: tasks, busy, note, setNote, run: send } = useHostList(client, 'cron/list', readTasks);
  const [schedule, setSchedule] = useState('');
  const [prompt, setPrompt] = useState('');
  const run = (command: { type: string } & Record<string, unknown>, done: string) => send(command, () => done, (error) => t('cron.failed', { error }));

  const add = async () => {
    const check = checkTask(schedule, prompt);
    if (!check.ok) {
      setNote({ tone: 'error', text: t(check.problem === 'schedule' ? 'cron.badSchedule' : 'cron.noPrompt') });
      return;
    }
    if (await run({ type: 'cron/upsert', job: check.job }, t('cron.added', { schedule: check.job.schedule }))) {
      setSchedule('');
      setPrompt('');
    }
  };

  const time = (iso: string) => {
    const at = new Date(iso);
    return Number.isNaN(at.getTime()) ? iso : at.toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });
  };

  const readOnly = host.viewOnly || busy || !client;
  return (
    <SettingsCardFrame title={t('cron.title')} hint={t('cron.hint')} testId="scheduled-tasks">
      <HostListStatus items={tasks} loading={t('cron.loading')} failed={(error) => t('cron.loadFailed', { error })} empty={t('cron.empty')} />
      {Array.isArray(tasks) && tasks.length > 0 && (
        <ul className="tavro-template-list">
          {tasks.map((task) => (
            <li key={task.id} data-task-id={task.id}>
              <span className="tavro-task-text">
                <code>{task.schedule}</code>
                <span>{task.prompt}</span>
                {task.lastRunAt && <small>{t('cron.lastRun', { time: time(task.lastRunAt) })}</small>}
              </span>
              <button type="button" disabled={readOnly} onClick={() => void run({ type: 'cron/run', jobId: task.id }, t('cron.ran', { schedule: task.schedule }))}>
                {t('cron.run')}
              </button>
              <button type="button" disabled={readOnly} aria-label={t('cron.deleteLabel', { schedule: task.schedule })} onClick={() => void run({ type: 'cron/delete', jobId: task.id }, t('cron.deleted', { schedule: task.schedule }))}>
                {t('cron.delete')}
              </button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="tavro-task-add"
        onSubmit={(e) => {
          e.preventDefault();
          void add();
        }}
      >
        <label className="tavro-settings-field">
          {t('cron.schedule')}
          <input value={schedule} placeholder={t('cron.schedulePlaceholder')} disabled={readOnly} spellCheck={false} onChange={(e) => setSchedule(e.currentTarget.value)} />
        </label>
        <label className="tavro-settings-field">
          {t('cron.prompt')}
          <input value={prompt} disabled={readOnly} onChange={(e) => setPrompt(e.currentTarget.value)} />
        </label>
        <button type="submit" className="tavro-settings-primary" disabled={readOnly}>
          {t('cron.add')}
        </button>
      </form>
      {note && (
        <p className={`tavro-settings-feedback${note.tone === 'error' ? ' tavro-settings-feedback--error' : ''}`} role={note.tone === 'error' ? 'alert' : 'status'}>
          {note.text}
        </p>
      )}
    </SettingsCardFrame>
  );
}
