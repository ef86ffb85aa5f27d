import { useEffect, useState } from 'react';
import type { HostClient } from '../../../host/client';
import { failureText } from '../../../host/failureText';
import { useSurfaceLocale } from '../../text';

export type HostData<T> = { status: 'idle' } | { status: 'loading' } | { status: 'ready'; value: T } | { status: 'failed'; error: string };

/**
 * One host request per change of the command (compared as JSON) or of `refresh`; an answer to an
 * older request is dropped. A null command, no client or a command the host does not offer is idle.
 * While a request for the same `identity` reloads, the last answer stays shown, so what depends on
 * it does not blink (and the layout around it does not jump) on every refresh.
 */
export function useHostData<T>(
  client: HostClient | null,
  command: { type: string; [field: string]: unknown } | null,
  read: (data: unknown) => T,
  refresh: unknown = 0,
  identity?: string,
): HostData<T> {
  const locale = useSurfaceLocale();
  const key = client && command && client.supportsCommand(command.type) ? JSON.stringify([command, refresh]) : '';
  const [answer, setAnswer] = useState<{ key: string; client: HostClient; data: HostData<T>; identity: string | undefined } | null>(null);
  useEffect(() => {
    if (!client || !key) return;
    const [request] = JSON.parse(key) as [{ type: string }];
    let live = true;
    void client.request(request).then((response) => {
      if (!live) return;
      const data: HostData<T> = response.success ? { status: 'ready', value: read(response.data) } : { status: 'failed', error: failureText(response, locale) ?? response.error ?? '' };
      setAnswer({ key, client, data, identity });
    });
    return () => {
      live = false;
    };
    // `read` is a pure reader of the reply; the request is keyed by its JSON.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client, key, locale, identity]);
  if (!client || !key) return { status: 'idle' };
  if (!answer || answer.client !== client) return { status: 'loading' };
  if (answer.key === key) return answer.data;
  return identity !== undefined && answer.identity === identity && answer.data.status === 'ready' ? answer.data : { status: 'loading' };
}
