// The host's configuration for the settings pages: loaded when the panel opens, loaded again when
// another client (or another page of this one) changes it, and saved through the one save queue of
// the host client.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { HostClient } from '../../host/client';
import { saveSettings, type SettingsDomain } from '../../host/vocabulary/settings';
import { normalizeHostConfig, isRecord, type HostConfig } from './hostConfig';
import { saveOutcome, type SaveOutcome } from './saveOutcome';

export type HostSettingsStatus = 'loading' | 'ready' | 'failed';

export interface HostSettings {
  status: HostSettingsStatus;
  /** The normalised configuration (the defaults while loading, on failure and when view-only). */
  config: HostConfig;
  /** The configuration root the host reports, "~/.tavro" for a local host that names none. */
  root: string;
  remote: boolean;
  /** A remote host that does not let this client read or write its settings. */
  viewOnly: boolean;
  /** The load failure, as the host worded it. */
  error: string | null;
  /** Bumped on every load, so forms can take the new values. */
  generation: number;
  reload(): void;
  save(wanted: Partial<Record<SettingsDomain, unknown>>): Promise<SaveOutcome>;
}

const EMPTY = normalizeHostConfig({});

export function useHostSettings(client: HostClient | null): HostSettings {
  const remote = client?.getTransport() === 'remote';
  const viewOnly = !client || (remote && (!client.supportsCommand('settings/get') || !client.supportsCommand('settings/apply')));
  const [state, setState] = useState<{ status: HostSettingsStatus; config: HostConfig; root: string | null; error: string | null; generation: number }>({
    status: viewOnly ? 'ready' : 'loading',
    config: EMPTY,
    root: null,
    error: null,
    generation: 0,
  });
  const live = useRef(true);

  const load = useCallback(async () => {
    if (!client || viewOnly) return;
    const response = await client.request({ type: 'settings/get' });
    if (!live.current) return;
    if (!response.success) {
      setState((s) => ({ ...s, status: 'failed', error: response.error ?? 'settings/get failed', generation: s.generation + 1 }));
      return;
    }
    if (response.data === undefined || response.data === null) {
      setState((s) => ({ ...s, status: 'failed', error: 'settings/get returned no response', generation: s.generation + 1 }));
      return;
    }
    const data = isRecord(response.data) ? response.data : {};
    const snapshot = isRecord(data.snapshot) ? data.snapshot : null;
    if (!snapshot) {
      setState((s) => ({ ...s, status: 'failed', error: 'settings/get returned no snapshot', generation: s.generation + 1 }));
      return;
    }
    const root = typeof data.root === 'string' && data.root.trim() ? data.root : null;
    setState((s) => ({
      status: 'ready',
      config: normalizeHostConfig(isRecord(snapshot.config) ? snapshot.config : {}),
      root,
      error: null,
      generation: s.generation + 1,
    }));
  }, [client, viewOnly]);

  useEffect(() => {
    live.current = true;
    // The first answer arrives asynchronously; the state changes only then.
    void Promise.resolve().then(load);
    if (!client) return;
    // Another client's save (or this page's own) announces itself; the pages then show the host's values.
    const stop = client.subscribe((push) => {
      if (push.type === 'settings/updated') void load();
    });
    return () => {
      live.current = false;
      stop();
    };
  }, [client, load]);

  const save = useCallback(
    async (wanted: Partial<Record<SettingsDomain, unknown>>): Promise<SaveOutcome> => {
      if (!client || viewOnly) return { kind: 'error', error: 'view-only' };
      const outcome = saveOutcome(await saveSettings(client, wanted), remote);
      if (outcome.kind === 'saved') void load();
      return outcome;
    },
    [client, viewOnly, remote, load],
  );

  return {
    status: state.status,
    config: state.config,
    root: state.root ?? (remote ? 'Remote Host' : '~/.tavro'),
    remote,
    viewOnly,
    error: state.error,
    generation: state.generation,
    reload: () => void load(),
    save,
  };
}
