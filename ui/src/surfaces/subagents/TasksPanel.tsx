// The tasks panel of the right panel: the worktree clean-up, running batches with their stop,
// the recent finished tasks (each opening its child session), and the results still waiting to
// be integrated, each of which can be handed back to the parent agent
// ("subagent/request-resolution").
import './subagents.css';
import type { HostClientPort } from '../../state/hostPort';
import { AppStoreContext, useAppSelector, type AppStore } from '../../state/store';
import { useSurfaceText, type SurfaceText } from '../text';
import { jumpToCard } from './jumpToCard';
import { reviewLoops } from './loopModel';
import { outsideLoops, unresolvedResults } from './resultModel';
import { ResultRow } from './ResultRow';
import { badges, formatElapsed, groupTasks, isActiveStatus, taskList, type Batch, type TaskView } from './subagentModel';
import { SubagentStopProvider, useSubagentStop } from './SubagentStop';
import { openChildSession } from './subagentNavigation';
import { WorktreeCleanup } from './WorktreeCleanup';
import { ReviewLoops } from './ReviewLoops';
import { subagentTexts } from './subagents.i18n';

const sameJson = <T,>(a: T, b: T) => JSON.stringify(a) === JSON.stringify(b);
type T = SurfaceText<keyof typeof subagentTexts>;

const STATUS_KEY = {
  queued: 'status.queued',
  starting: 'status.queued',
  running: 'status.running',
  completed: 'status.completed',
  'needs-integration': 'status.completed',
  failed: 'status.failed',
  cancelled: 'status.cancelled',
} as const;

function TaskRow({ task, t }: { task: TaskView; t: T }) {
  const elapsed = task.startedAt !== null ? formatElapsed((task.updatedAt ?? task.startedAt) - task.startedAt) : null;
  const label = task.role ? `${task.role} · ${task.title}` : task.title;
  return (
    <li className="subagent-task-row" data-testid="subagent-task-row" data-status={task.status}>
      <button type="button" className="subagent-task-link" onClick={() => jumpToCard(task.toolCallId)}>
        {label}
      </button>
      <span className={`subagent-badge tone-${isActiveStatus(task.status) ? 'running' : 'neutral'}`}>{t(STATUS_KEY[task.status])}</span>
      {badges(task.status, task.summaryStatus, task.integrationStatus)
        .filter((badge) => badge.key !== 'badge.completed' && badge.key !== 'badge.running' && badge.key !== 'badge.queued' && badge.key !== 'badge.cancelled')
        .map((badge) => (
          <span key={badge.key} className={`subagent-badge tone-${badge.tone}`}>
            {t(badge.key)}
          </span>
        ))}
      {task.activity.text && <span className="subagent-task-activity">{task.activity.text}</span>}
      {elapsed && <span className="subagent-elapsed">{elapsed}</span>}
      {task.childSessionId && (
        <button type="button" className="subagent-task-open" onClick={() => openChildSession(task.childSessionId!)}>
          {t('panel.open')}
        </button>
      )}
    </li>
  );
}

function BatchSection({ batch, t }: { batch: Batch; t: T }) {
  const stopper = useSubagentStop();
  const stopping = batch.runId !== null && (stopper?.stopping.has(batch.runId) ?? false);
  return (
    <section className="subagent-panel-batch" data-testid="subagent-panel-batch" data-run-id={batch.runId ?? undefined}>
      <div className="subagent-panel-head">
        <h3>{batch.tasks.length > 0 ? t('panel.batch', { total: batch.total, running: batch.running, completed: batch.completed }) : t('panel.batchBare')}</h3>
        {batch.stoppable && batch.runId && stopper && (
          <button type="button" className="subagent-stop" disabled={stopping} onClick={() => void stopper.stop([batch.runId!], batch.tasks, { batchTitle: true })}>
            {stopping ? t('stop.stopping') : t('panel.stopBatch')}
          </button>
        )}
      </div>
      <ul className="subagent-task-list">
        {batch.tasks.map((task) => (
          <TaskRow key={task.invocationId ?? task.toolCallId ?? task.childSessionId ?? task.title} task={task} t={t} />
        ))}
      </ul>
    </section>
  );
}

function PanelBody({ store, client }: { store: AppStore; client: HostClientPort | null }) {
  const t = useSurfaceText(subagentTexts);
  const sessionId = useAppSelector((s) => s.activeSessionId, Object.is, store);
  const tasks = useAppSelector((s) => (s.activeSessionId ? taskList(t, s, s.activeSessionId, s.messages) : []), sameJson, store);
  // A result with a row in a review loop is handled there; the list below holds the others.
  const results = useAppSelector((s) => (s.activeSessionId ? outsideLoops(unresolvedResults(s, s.activeSessionId), reviewLoops(s, s.activeSessionId)) : []), sameJson, store);
  const { batches, recent } = groupTasks(tasks);
  // Worktrees change when tasks start and end, so the clean-up section looks again then.
  const worktreeKey = tasks.map((task) => `${task.childSessionId}:${task.status}:${task.integrationStatus}`).join('|');
  const worktrees = <WorktreeCleanup client={client} refreshKey={worktreeKey} />;
  if (!sessionId || (tasks.length === 0 && results.length === 0)) {
    return (
      <>
        {worktrees}
        <div className="tavro-tab-empty" data-testid="subagent-panel-empty">
          <p className="tavro-tab-pending-title">{t('panel.empty')}</p>
          <p className="tavro-tab-pending-body">{t('panel.emptyHint')}</p>
        </div>
      </>
    );
  }
  return (
    <div className="subagent-panel" data-testid="subagent-panel">
      {worktrees}
      <ReviewLoops store={store} client={client} t={t} />
      {results.length > 0 && (
        <section className="subagent-panel-results">
          <ul className="subagent-task-list">
            {results.map((result) => (
              <ResultRow key={result.resultId} result={result} client={client} t={t} />
            ))}
          </ul>
        </section>
      )}
      {batches.map((batch) => (
        <BatchSection key={batch.runId ?? 'unassigned'} batch={batch} t={t} />
      ))}
      {recent.length > 0 && (
        <section className="subagent-panel-recent">
          <h3>{t('panel.recent')}</h3>
          <ul className="subagent-task-list">
            {recent.map((task) => (
              <TaskRow key={task.invocationId ?? task.toolCallId ?? task.childSessionId ?? task.title} task={task} t={t} />
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}

/** The right panel's tasks view over the active session. */
export function TasksPanel({ store, client }: { store: AppStore; client: HostClientPort | null }) {
  return (
    <AppStoreContext.Provider value={store}>
      <SubagentStopProvider client={client}>
        <PanelBody store={store} client={client} />
      </SubagentStopProvider>
    </AppStoreContext.Provider>
  );
}
