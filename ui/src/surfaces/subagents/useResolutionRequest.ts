// Handing a subagent result back to the parent agent ("subagent/request-resolution"): the request
// with its revision, the busy state while it goes, and the host's refusal as a notice and inline.
import { useState } from 'react';
import { failureText } from '../../host/failureText';
import { newIdempotencyKey, type HostClientPort } from '../../state/hostPort';
import { useOptionalNotices } from '../frame/Notices';
import { useSurfaceLocale, type SurfaceText } from '../text';
import type { subagentTexts } from './subagents.i18n';

type T = SurfaceText<keyof typeof subagentTexts>;

export function useResolutionRequest(client: HostClientPort | null, t: T, onDone?: () => void) {
  const locale = useSurfaceLocale();
  const notices = useOptionalNotices();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const offered = client?.supportsCommand('subagent/request-resolution') ?? false;
  const request = async (resultId: string, revision: number) => {
    if (!client || !offered || busy) return;
    setBusy(true);
    setError(null);
    try {
      // Asking twice would start two follow-up runs: the host drops a repeat of the same key.
      const response = await client.request({ type: 'subagent/request-resolution', resultId, expectedRevision: revision, purpose: 'resolve' }, { idempotencyKey: newIdempotencyKey() });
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
  return { offered, busy, error, request };
}
