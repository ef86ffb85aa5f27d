// The card that stands in the transcript for one delegated task: seal, title, live activity,
// badges, role and model, elapsed time, and the stop of its batch. With a child session the card
// opens the inline inspector of that child under itself.
import './subagents.css';
import { useEffect, useState, type KeyboardEvent } from 'react';
import { useAppSelector } from '../../state/store';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { badges, formatElapsed, groupTasks, sealFor, shortLabel, taskForTool, taskList, type SubagentToolLike, type TaskView } from './subagentModel';
import { useSubagentStop } from './SubagentStop';
import { useInspector } from './inspectorSelection';
import { SubagentInspector } from './SubagentInspector';
import { subagentTexts } from './subagents.i18n';

const sameJson = <T,>(a: T, b: T) => JSON.stringify(a) === JSON.stringify(b);

function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

export function SubagentCard({ tool }: { tool: SubagentToolLike }) {
  const t = useSurfaceText(subagentTexts);
  const locale = useSurfaceLocale();
  const task = useAppSelector((s) => taskForTool(t, s, tool), sameJson);
  // The run's other tasks decide whether the stop is of one task or the whole batch.
  const siblings = useAppSelector((s) => (task.runId && s.activeSessionId ? taskList(t, s, s.activeSessionId).filter((entry) => entry.runId === task.runId) : []), sameJson);
  const stopper = useSubagentStop();
  const active = task.activity.active;
  const now = useNow(active);
  const start = task.startedAt;
  const elapsed = start !== null ? formatElapsed((active ? now : (task.updatedAt ?? now)) - start) : null;
  const batch = groupTasks(siblings.length > 0 ? siblings : [task]).batches.find((entry) => entry.runId === task.runId);
  const stopping = task.runId !== null && (stopper?.stopping.has(task.runId) ?? false);
  const modelLabel = task.model?.modelId ? shortLabel(task.model.modelId) : null;
  const inspector = useInspector();
  const childId = task.childSessionId;
  const inspectable = childId !== null && inspector !== null;
  const open = inspectable && inspector.selected?.anchor === tool.toolCallId && inspector.selected.childSessionId === childId;
  const toggle = () => {
    if (inspectable) inspector.toggle({ childSessionId: childId, anchor: tool.toolCallId });
  };
  // The card holds the stop button, so it is a button by role rather than a <button> element.
  const asButton = inspectable
    ? {
        role: 'button',
        tabIndex: 0,
        'aria-expanded': open,
        title: t('card.inspect'),
        onClick: toggle,
        onKeyDown: (event: KeyboardEvent) => {
          if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
          event.preventDefault();
          toggle();
        },
      }
    : {};
  return (
    <>
    <div className={`subagent-card is-${task.status}${inspectable ? ' is-inspectable' : ''}`} data-testid="subagent-card" data-status={task.status} data-run-id={task.runId ?? undefined} data-tool-call-id={tool.toolCallId} {...asButton}>
      <span className="subagent-seal" data-status={task.status} aria-hidden>
        {sealFor(task.role ?? undefined, task.title, locale)}
      </span>
      <div className="subagent-card-body">
        <div className="subagent-card-head">
          <span className="subagent-card-title">{task.title}</span>
          {badges(task.status, task.summaryStatus, task.integrationStatus).map((badge) => (
            <span key={badge.key} className={`subagent-badge tone-${badge.tone}`}>
              {t(badge.key)}
            </span>
          ))}
        </div>
        {task.activity.text && (
          <div className="subagent-activity" role="status" aria-live="polite">
            {active && <span className="subagent-spinner" aria-hidden />}
            {task.activity.text}
          </div>
        )}
        <div className="subagent-tags">
          {task.role && <span className="subagent-tag">{task.role}</span>}
          <span className="subagent-tag" title={task.model?.providerId && task.model.modelId ? `${task.model.providerId} / ${task.model.modelId}` : undefined}>
            {modelLabel ?? t('model.resolving')}
          </span>
          {elapsed && <span className="subagent-elapsed">{elapsed}</span>}
        </div>
      </div>
      {active && task.runId && stopper && (
        <button
          type="button"
          className="subagent-stop"
          disabled={stopping}
          onClick={(event) => {
            event.stopPropagation();
            void stopper.stop([task.runId!], batch?.tasks ?? [task]);
          }}
        >
          {stopping ? t('stop.stopping') : (batch?.running ?? 1) > 1 ? t('stop.batch') : t('stop.one')}
        </button>
      )}
    </div>
    {open && childId && <SubagentInspector key={childId} task={task} childSessionId={childId} />}
    </>
  );
}

export type { TaskView };
