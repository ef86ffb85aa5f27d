// "Review & repair" in the tasks panel: each review loop as a tree of its candidate, review and
// repair rows and the final integration, with the findings of a review, the child of a row,
// "Apply" for the approved head ("subagent/worktree-action" apply) and "Request resolution"
// for a current result ("subagent/request-resolution").
import { useState } from 'react';
import { failureText } from '../../host/failureText';
import { newIdempotencyKey, type HostClientPort } from '../../state/hostPort';
import { useAppSelector, type AppStore } from '../../state/store';
import { useOptionalNotices } from '../frame/Notices';
import { useSurfaceLocale, type SurfaceText } from '../text';
import { reviewLoops, type LoopRow, type RowReason, type RowProgress } from './loopModel';
import { openChildSession } from './subagentNavigation';
import type { subagentTexts } from './subagents.i18n';
import { useResolutionRequest } from './useResolutionRequest';

type T = SurfaceText<keyof typeof subagentTexts>;
const sameJson = <V,>(a: V, b: V) => JSON.stringify(a) === JSON.stringify(b);

function reasonText(t: T, reason: RowReason): string {
  if ('use' in reason) return t('loop.use', { n: reason.use });
  if ('text' in reason) return reason.text;
  return t(reason.key);
}

const PROGRESS = { producing: 'loop.producing', repairing: 'loop.repairing', failed: 'status.failed', cancelled: 'status.cancelled' } as const;

function progressText(t: T, progress: RowProgress, generation: number): string {
  return progress === 'produced' ? t('loop.produced', { n: generation }) : t(PROGRESS[progress]);
}

function Row({ row, t, client, nested }: { row: LoopRow; t: T; client: HostClientPort | null; nested: boolean }) {
  const locale = useSurfaceLocale();
  const notices = useOptionalNotices();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const resolution = useResolutionRequest(client, t);
  const branch = nested ? <span className="subagent-loop-branch" aria-hidden>└─</span> : null;
  if (row.kind === 'integrate') {
    const status = { passed: 'loop.passed', 'verification-failed': 'loop.verifyFailed', verifying: 'loop.verifying', applying: 'loop.applying', ready: 'loop.ready', blocked: 'loop.blocked' } as const;
    return (
      <li className="subagent-loop-row" data-kind="integrate">
        <span className="subagent-loop-label">{t('loop.integrate')}</span>
        <span className="subagent-loop-status">{t(status[row.status])}</span>
        {row.status === 'passed' && <span className="subagent-badge tone-ok">{t('loop.delivered')}</span>}
      </li>
    );
  }
  if (row.kind === 'review') {
    const status = row.decision === null ? t('loop.reviewing') : row.decision === 'changes-requested' ? t('loop.changes', { n: row.findings.length }) : row.decision === 'approved' ? t('loop.approved') : t('loop.blocked');
    return (
      <li className={`subagent-loop-row${row.stale ? ' is-stale' : ''}`} data-kind="review">
        {branch}
        <span className="subagent-loop-label">
          {t('loop.review')}
          {t('loop.candidate', { n: row.generation })}
        </span>
        <span className="subagent-loop-status">{status}</span>
        {/* A review still under way has no findings to show yet. */}
        {(row.decision !== null || row.findings.length > 0) && (
          <span className="subagent-loop-actions">
            <button type="button" className="subagent-task-open" aria-expanded={open} onClick={() => setOpen(!open)}>
              {open ? t('loop.hide') : t('loop.show')}
            </button>
          </span>
        )}
        {open && (
          <ul className="subagent-loop-findings">
            {row.findings.length === 0 && <li>{t('loop.noFindings')}</li>}
            {row.findings.map((finding) => (
              <li key={finding.id} data-severity={finding.severity}>
                <span className={`subagent-badge tone-${finding.severity === 'critical' || finding.severity === 'high' ? 'bad' : 'warn'}`}>{t(`loop.severity.${finding.severity}`)}</span> {finding.title}
                {finding.place && <code> {finding.place}</code>}
              </li>
            ))}
          </ul>
        )}
      </li>
    );
  }
  const apply = async () => {
    if (!client || !row.canApply || busy || row.resultId === null) return;
    setBusy(true);
    try {
      const response = await client.request({ type: 'subagent/worktree-action', action: 'apply', resultId: row.resultId, expectedRevision: row.revision }, { idempotencyKey: newIdempotencyKey() });
      if (!response.success) notices?.show({ tone: 'error', title: t('loop.applyFailed'), message: failureText(response, locale) ?? response.error ?? '' });
    } finally {
      setBusy(false);
    }
  };
  // One line of reasons: a stale row's hint once, else why each action is off.
  const reasons = [...new Set([row.reason, row.resolveReason].filter((reason): reason is RowReason => reason !== null).map((reason) => reasonText(t, reason)))];
  return (
    <li className={`subagent-loop-row${row.stale ? ' is-stale' : ''}`} data-kind={row.kind} data-result-id={row.resultId ?? undefined} data-progress={row.progress}>
      {branch}
      <span className="subagent-loop-label">
        {row.kind === 'repair' ? t('loop.repair') : t('loop.implement')}
        {row.title}
      </span>
      <span className="subagent-loop-status">{progressText(t, row.progress, row.generation)}</span>
      <span className="subagent-loop-actions">
        {row.childSessionId && (
          <button type="button" className="subagent-task-open" onClick={() => openChildSession(row.childSessionId!)}>
            {t('loop.inspect')}
          </button>
        )}
        {row.resultId !== null && client?.supportsCommand('subagent/worktree-action') && (
          <button type="button" className="subagent-result-resolve" disabled={!row.canApply || busy} onClick={() => void apply()}>
            {t('loop.apply')}
          </button>
        )}
        {row.resultId !== null && resolution.offered && (
          <button
            type="button"
            className="subagent-result-resolve"
            title={t('result.resolveHint')}
            disabled={!row.canResolve || resolution.busy}
            onClick={() => void resolution.request(row.resultId!, row.revision)}
          >
            {resolution.busy ? t('result.resolving') : t('loop.resolve')}
          </button>
        )}
      </span>
      {reasons.length > 0 && <span className="subagent-result-reason">{reasons.join(' · ')}</span>}
      {resolution.error && (
        <span className="subagent-result-error" role="alert">
          {resolution.error}
        </span>
      )}
    </li>
  );
}

export function ReviewLoops({ store, client, t }: { store: AppStore; client: HostClientPort | null; t: T }) {
  const loops = useAppSelector((s) => (s.activeSessionId ? reviewLoops(s, s.activeSessionId) : []), sameJson, store);
  if (loops.length === 0) return null;
  return (
    <section className="subagent-panel-loops" data-testid="subagent-loops">
      <h3>{t('loop.title')}</h3>
      {loops.map((loop) => (
        <ul key={loop.id} className="subagent-task-list subagent-loop" data-phase={loop.phase}>
          {loop.rows.map((row, index) => (
            <Row key={row.id} row={row} t={t} client={client} nested={index > 0 && row.kind !== 'integrate'} />
          ))}
        </ul>
      ))}
    </section>
  );
}
