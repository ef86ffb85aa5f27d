// The card an older transcript shows for a message that carries a subagent activity record: the
// subagent's name, its state, its task and the worktree it worked in.
import './subagents.css';
import { useSurfaceText } from '../text';
import { ACTIVITY_STATE_KEY, isActiveActivity, type ActivityRecord } from './activityRecord';
import { subagentTexts } from './subagents.i18n';

const TONE = { started: 'running', running: 'running', completed: 'ok', merged: 'ok', failed: 'bad', cancelled: 'neutral' } as const;

export function SubagentActivityCard({ record }: { record: ActivityRecord }) {
  const t = useSurfaceText(subagentTexts);
  return (
    <div className="subagent-card subagent-activity-card" data-testid="subagent-activity-card" data-state={record.state ?? undefined}>
      <div className="subagent-card-body">
        <div className="subagent-card-head">
          <span className="subagent-card-title">{record.name ?? t('task.untitled')}</span>
          {record.state && (
            <span className={`subagent-badge tone-${TONE[record.state]}`} aria-live={isActiveActivity(record.state) ? 'polite' : undefined}>
              {t(ACTIVITY_STATE_KEY[record.state])}
            </span>
          )}
        </div>
        {record.summary && <div className="subagent-activity-summary">{record.summary}</div>}
        {record.worktreePath && (
          <div className="subagent-activity-worktree">
            <span>{t('legacy.worktree').trim()}</span>
            <code title={record.worktreePath}>{record.worktreePath}</code>
          </div>
        )}
      </div>
    </div>
  );
}
