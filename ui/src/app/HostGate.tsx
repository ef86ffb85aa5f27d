import { useEffect, useState } from 'react';
import { errorText } from '../host/errorText';
import { useSurfaceText } from '../surfaces/text';
import type { RemoteHostTarget } from '../host/protocol';
import type { RemoteConnectionFactory } from '../host/remoteConnection';
import { loadRemoteToken } from '../host/remote/remoteSecrets';
import { withKeptToken } from '../host/remote/targetChoice';
import { readRemoteHostTarget } from '../host/remoteTarget';
import { maskSecret, pageSecretStore, type SecretStorageKind, type SecretStore } from '../host/secrets';
import { BAD_ENDPOINT, chooseAttach, chooseLocalHost, chooseRemoteHost, parseTarget, storedEndpoint, testHostTarget, type GateScreen } from './hostGate';
import { gateTexts } from './app.i18n';
import './app.css';

export interface HostGateProps {
  screen: GateScreen;
  storage: Storage | null;
  /** An error to show at once (the stored remote target failed to connect). */
  initialError?: string | null;
  remoteConnection?: RemoteConnectionFactory;
  /** Where the token goes; the page's own store unless a test gives one. */
  secrets?: SecretStore;
  onScreen(screen: GateScreen): void;
  /**
   * The user settled on a host: the built-in one, or a remote target that answered (with where
   * its token is kept, null when it has none).
   */
  onDone(choice: { kind: 'local' } | { kind: 'remote'; target: RemoteHostTarget; tokenStorage: SecretStorageKind | null }): void;
}

/** Covers the window until the page has a host to talk to. */
export function HostGate(props: HostGateProps) {
  const t = useSurfaceText(gateTexts);
  const [endpoint, setEndpoint] = useState(() => storedEndpoint(props.storage));
  const [token, setToken] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(props.initialError ?? null);
  const [secrets] = useState(() => props.secrets ?? pageSecretStore());
  // A token saved for the stored endpoint is used when the field is left empty; say which.
  const [savedToken, setSavedToken] = useState<string | null>(null);
  useEffect(() => {
    const stored = readRemoteHostTarget(props.storage)?.endpoint;
    if (!stored) return;
    let live = true;
    void loadRemoteToken(secrets, stored).then((value) => live && setSavedToken(value));
    return () => {
      live = false;
    };
  }, [props.storage, secrets]);

  const useLocal = () => {
    chooseLocalHost(props.storage, secrets);
    props.onDone({ kind: 'local' });
  };

  const connect = async () => {
    if (busy) return;
    const parsed = parseTarget(endpoint, token);
    if ('error' in parsed) {
      setError(parsed.error === BAD_ENDPOINT ? t('gate.badEndpoint') : parsed.error);
      return;
    }
    setBusy(true);
    setError(null);
    const target = await withKeptToken(props.storage, parsed.target, secrets);
    const result = await testHostTarget(target, props.remoteConnection);
    if (!result.ok) {
      setBusy(false);
      setError(result.error);
      return;
    }
    let tokenStorage: SecretStorageKind | null;
    try {
      tokenStorage = await chooseRemoteHost(props.storage, target, secrets);
    } catch (failure) {
      setBusy(false);
      setError(errorText(failure));
      return;
    }
    setBusy(false);
    props.onDone({ kind: 'remote', target: { endpoint: parsed.target.endpoint }, tokenStorage });
  };

  return (
    <div className="tavro-host-gate" data-testid="host-gate" data-gate-screen={props.screen} role="dialog" aria-modal="true">
      {props.screen === 'choose' ? (
        <div className="tavro-host-gate-card">
          <h1>{t('gate.choose.title')}</h1>
          <p>{t('gate.choose.text')}</p>
          <div className="tavro-host-gate-actions">
            <button type="button" className="is-primary" data-testid="host-gate-use-local" onClick={useLocal}>
              {t('gate.useLocal')}
            </button>
            <button
              type="button"
              data-testid="host-gate-attach"
              onClick={() => {
                chooseAttach(props.storage);
                props.onScreen('connect');
              }}
            >
              {t('gate.attach')}
            </button>
          </div>
        </div>
      ) : (
        <form
          className="tavro-host-gate-card"
          onSubmit={(e) => {
            e.preventDefault();
            void connect();
          }}
        >
          <h1>{t('gate.connect.title')}</h1>
          <p>{t('gate.connect.text')}</p>
          <p className="tavro-host-gate-note">{t('gate.connect.oneHost')}</p>
          <label>
            <span>{t('gate.endpoint')}</span>
            <input data-testid="host-gate-endpoint" value={endpoint} title={t('gate.endpoint.hint')} onChange={(e) => setEndpoint(e.currentTarget.value)} />
          </label>
          <label>
            <span>{t('gate.token')}</span>
            <input data-testid="host-gate-token" type="password" value={token} placeholder={t('gate.token.placeholder')} onChange={(e) => setToken(e.currentTarget.value)} />
            {savedToken && (
              <small className="tavro-host-gate-hint" data-testid="host-gate-token-kept">
                {t('gate.token.kept', { masked: maskSecret(savedToken) })}
              </small>
            )}
          </label>
          {error && (
            <p className="tavro-host-gate-error" data-testid="host-gate-error" role="alert">
              {error}
            </p>
          )}
          <div className="tavro-host-gate-actions">
            <button type="submit" className="is-primary" data-testid="host-gate-connect" disabled={busy}>
              {busy ? t('gate.connecting') : t('gate.connect')}
            </button>
            <button type="button" data-testid="host-gate-use-local" onClick={useLocal}>
              {t('gate.useLocal')}
            </button>
          </div>
        </form>
      )}
    </div>
  );
}
