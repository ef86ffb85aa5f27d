// One result that waits to be integrated: why, and "Ask parent agent", which hands it back to
// the parent agent ("subagent/request-resolution"). Shown in the tasks panel and the changes tab.
import { useState } from 'react';
import { failureText } from '../../host/failureText';
import { newIdempotencyKey, type HostClientPort } from '../../state/hostPort';
import { useOptionalNotices } from '../frame/Notices';
import { useSurfaceLocale, type SurfaceText } from '../text';
import type { UnresolvedResult } from './resultModel';
import type { subagentTexts } from './subagents.i18n';

type T = SurfaceText<keyof typeof subagentTexts>;

export function ResultRow({ result, client, t, onDone }: { result: UnresolvedResult; client: HostClientPort | null; t: T; onDone?: () => void }) {
  const locale = useSurfaceLocale();
  const notices = useOptionalNotices();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const offered = client?.supportsCommand('subagent/request-resolution') ?? false;
  const reason = result.reason ? ('key' in result.reason ? t(result.reason.key) : result.reason.text) : null;
  const request = async () => {
    if (!client || !offered || busy) return;
    setBusy(true);
    setError(null);
    try {
      // Asking twice would start two follow-up runs: the host drops a repeat of the same key.
      const response = await client.request(
        { type: 'subagent/request-resolution', resultId: result.resultId, expectedRevision: result.revision, purpose: 'resolve' },
        { idempotencyKey: newIdempotencyKey() },
      );
      if (!response.success) {
        const message = failureText(response, locale) ?? response.error ?? '';
        setError(message);
        notices?.show({ tone: 'error', title: t('result.failed'), message });
      }
    } finally {
      setBusy(false);
      onDone?.();
    }
  };
  return (
    <li className="subagent-result-row" data-testid="subagent-result" data-result-id={result.resultId}>
      <span className="subagent-badge tone-warn">{t('panel.results')}</span>
      {result.taskId && <span className="subagent-result-task">{t('result.task', { task: result.taskId })}</span>}
      {reason && <span className="subagent-result-reason">{reason}</span>}
      <button type="button" className="subagent-result-resolve" title={t('result.resolveHint')} disabled={!result.canResolve || !offered || busy} onClick={() => void request()}>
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
