// The settings card of the remote host: where the page is attached now, and a form to attach to
// a standalone host (tested before it is kept) or to go back to this machine's own host.
import { Badge, Button, PasswordInput, Text, TextInput } from '@mantine/core';
import '../../styles/mantineDialogs.css';
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import type { HostClient } from '../../host/client';
import type { RemoteConnectionFactory } from '../../host/remoteConnection';
import { loadRemoteToken } from '../../host/remote/remoteSecrets';
import { BAD_ENDPOINT, chooseLocalHost, chooseRemoteHost, parseTarget, testHostTarget, withKeptToken } from '../../host/remote/targetChoice';
import { readRemoteHostTarget } from '../../host/remoteTarget';
import { maskSecret, pageSecretStore, type SecretStore } from '../../host/secrets';
import { useSurfaceText } from '../text';
import { remoteHostTexts } from './remoteHost.i18n';
import './remoteHost.css';

export interface RemoteHostCardProps {
  client: HostClient | null;
  storage?: Storage | null;
  secrets?: SecretStore;
  /** The probe that tests a target; a throw-away connection unless a test gives another. */
  probe?: RemoteConnectionFactory;
}

type Status = 'local' | 'remote' | 'disconnected';

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function statusOf(client: HostClient | null, hostReady: boolean): Status {
  const transport = client?.getTransport();
  if (transport === 'live') return 'local';
  if (transport === 'remote' && hostReady) return 'remote';
  return 'disconnected';
}

/**
 * Whether the client's host is ready, followed through its status pushes. Read from the client
 * rather than a store, so the card keeps its state (the outcome of a test) while the page
 * switches to the client that test chose.
 */
function useClientReady(client: HostClient | null): boolean {
  const subscribe = useCallback(
    (changed: () => void) =>
      client?.subscribe((push) => {
        if (push.type === 'host/status') changed();
      }) ?? (() => {}),
    [client],
  );
  return useSyncExternalStore(subscribe, () => client?.isReady() ?? false);
}

export function RemoteHostCard({ client, storage: given, secrets: givenSecrets, probe }: RemoteHostCardProps) {
  const hostReady = useClientReady(client);
  const t = useSurfaceText(remoteHostTexts);
  const [storage] = useState(() => (given === undefined ? pageStorage() : given));
  const [secrets] = useState(() => givenSecrets ?? pageSecretStore());
  const [endpoint, setEndpoint] = useState(() => readRemoteHostTarget(storage)?.endpoint ?? '');
  const [token, setToken] = useState('');
  const [savedToken, setSavedToken] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<string | null>(null);
  const status = statusOf(client, hostReady);

  useEffect(() => {
    const stored = readRemoteHostTarget(storage)?.endpoint;
    if (!stored) return;
    let live = true;
    void loadRemoteToken(secrets, stored).then((value) => live && setSavedToken(value));
    return () => {
      live = false;
    };
  }, [storage, secrets, result]);

  const connect = async () => {
    if (busy) return;
    const parsed = parseTarget(endpoint, token);
    if ('error' in parsed) {
      setError(parsed.error === BAD_ENDPOINT ? t('remote.badEndpoint') : parsed.error);
      return;
    }
    setBusy(true);
    setError(null);
    setResult(null);
    const target = await withKeptToken(storage, parsed.target, secrets);
    const test = await testHostTarget(target, probe, client?.liveRemoteTarget() ?? null);
    if (!test.ok) {
      setBusy(false);
      setError(test.error);
      return;
    }
    try {
      const kept = await chooseRemoteHost(storage, target, secrets, { reusedConnection: test.reusedConnection });
      setResult(t('remote.instance', { id: test.hostInstanceId ?? '' }));
      if (kept === 'file') setError(t('remote.tokenInFile'));
      if (kept === 'session-fallback') setError(t('remote.secretFailed'));
      setToken('');
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    }
    setBusy(false);
  };

  return (
    <section className="tavro-remote-host" data-testid="remote-host-card" aria-label={t('remote.title')}>
      <div className="tavro-remote-host-head">
        <Text fw={600}>{t('remote.title')}</Text>
        <Badge data-testid="remote-host-status" data-status={status} color={status === 'disconnected' ? 'gray' : 'green'} variant="light" tt="none">
          {t(status === 'local' ? 'remote.status.local' : status === 'remote' ? 'remote.status.remote' : 'remote.status.disconnected')}
        </Badge>
      </div>
      <Text size="sm" c="dimmed">
        {t('remote.description')}
      </Text>
      <TextInput
        label={t('remote.endpoint')}
        description={t('remote.endpoint.hint')}
        value={endpoint}
        placeholder="ws://127.0.0.1:8787"
        data-testid="remote-host-endpoint"
        onChange={(e) => setEndpoint(e.currentTarget.value)}
      />
      <PasswordInput
        label={t('remote.token')}
        placeholder={t('remote.token.placeholder')}
        description={savedToken ? t('remote.token.kept', { masked: maskSecret(savedToken) }) : undefined}
        value={token}
        autoComplete="off"
        data-testid="remote-host-token"
        onChange={(e) => setToken(e.currentTarget.value)}
      />
      <div className="tavro-remote-host-actions">
        <Button size="xs" className="tavro-remote-host-primary" disabled={busy} data-testid="remote-host-connect" onClick={() => void connect()}>
          {busy ? t('remote.connecting') : t('remote.connect')}
        </Button>
        <Button
          size="xs"
          variant="default"
          disabled={status === 'local' || busy}
          data-testid="remote-host-use-local"
          onClick={() => {
            chooseLocalHost(storage, secrets);
            setSavedToken(null);
            setResult(null);
            setError(null);
          }}
        >
          {t('remote.useLocal')}
        </Button>
      </div>
      {result && (
        <Text className="tavro-remote-host-result" data-testid="remote-host-result">
          {result}
        </Text>
      )}
      {error && (
        <Text size="sm" c="red.7" role="alert" data-testid="remote-host-error">
          {error}
        </Text>
      )}
    </section>
  );
}
