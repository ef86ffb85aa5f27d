// A settings card over a list the host keeps itself (scheduled tasks, knowledge bases, …): the
// list as last read, a change sent at once and followed by a fresh read, and one feedback line.
import { useCallback, useEffect, useState } from 'react';
import { failureText } from '../../host/failureText';
import type { HostClient } from '../../host/client';
import type { HostResponse } from '../../host/protocol';
import { useSurfaceLocale } from '../text';

export type CardNote = { tone: 'ok' | 'error'; text: string } | null;

/** The list, or why it could not be read; null until the first answer. */
export type HostList<T> = T[] | { error: string } | null;

export interface HostListOptions<T> {
  /** The push that carries the whole list again when another client changes it. */
  changedPush?: { type: string; read(push: unknown): T[] };
}

export function useHostList<T>(client: HostClient | null, listCommand: string, read: (data: unknown) => T[], options: HostListOptions<T> = {}) {
  const locale = useSurfaceLocale();
  const [items, setItems] = useState<HostList<T>>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<CardNote>(null);
  const changed = options.changedPush;

  const describe = useCallback((response: HostResponse) => failureText(response, locale) ?? response.error ?? response.command, [locale]);
  const fetchList = useCallback(async (): Promise<HostList<T>> => {
    if (!client) return null;
    const response = await client.request({ type: listCommand });
    return response.success ? read(response.data) : { error: describe(response) };
  }, [client, listCommand, read, describe]);

  useEffect(() => {
    let live = true;
    void fetchList().then((next) => live && next !== null && setItems(next));
    const stop = changed
      ? client?.subscribe((push) => {
          if (push.type === changed.type) setItems(changed.read(push));
        })
      : undefined;
    return () => {
      live = false;
      stop?.();
    };
  }, [client, fetchList, changed]);

  /** Sends one change; on success shows `done` and reads the list again, else `failed`. */
  const run = async (command: { type: string } & Record<string, unknown>, done: (data: unknown) => string, failed: (error: string) => string): Promise<boolean> => {
    if (!client || busy) return false;
    setBusy(true);
    setNote(null);
    const response = await client.request(command);
    if (response.success) {
      setNote({ tone: 'ok', text: done(response.data) });
      const next = await fetchList();
      if (next !== null) setItems(next);
    } else {
      setNote({ tone: 'error', text: failed(describe(response)) });
    }
    setBusy(false);
    return response.success;
  };

  return { items, busy, note, setNote, run };
}
