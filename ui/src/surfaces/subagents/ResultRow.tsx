// One result that waits to be integrated: why, and "Ask parent agent", which hands it back to
// the parent agent ("subagent/request-resolution"). Shown in the tasks panel and the changes tab.
import type { HostClientPort } from '../../state/hostPort';
import type { SurfaceText } from '../text';
import type { UnresolvedResult } from './resultModel';
import type { subagentTexts } from './subagents.i18n';
import { useResolutionRequest } from './useResolutionRequest';

type T = SurfaceText<keyof typeof subagentTexts>;

export function ResultRow({ result, client, t, onDone }: { result: UnresolvedResult; client: HostClientPort | null; t: T; onDone?: () => void }) {
  const { offered, busy, error, request } = useResolutionRequest(client, t, onDone);
  const reason = result.reason ? ('key' in result.reason ? t(result.reason.key) : result.reason.text) : null;
  return (
    <li className="subagent-result-row" data-testid="subagent-result" data-result-id={result.resultId}>
      <span className="subagent-badge tone-warn">{t('panel.results')}</span>
      {result.taskId && <span className="subagent-result-task">{t('result.task', { task: result.taskId })}</span>}
      {reason && <span className="subagent-result-reason">{reason}</span>}
      <button type="button" className="subagent-result-resolve" title={t('result.resolveHint')} disabled={!result.canResolve || !offered || busy} onClick={() => void request(result.resultId, result.revision)}>
        {busy ? t('result.resolving') : t('result.resolve')}
      </button>
      {error && (
        <span className="subagent-result-error" role="alert">
          {error}
        </span>
      )}
    </li>
  );
}
