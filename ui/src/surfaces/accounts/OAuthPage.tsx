// The OAuth login page: the host's sign-in providers, each signed in or out, a device-code sign-in
// the user finishes in the browser, and sign-out. The page follows the host's auth pushes, so a
// sign-in finished elsewhere shows here too.
import { useCallback, useEffect, useState } from 'react';
import { clientPrincipalId } from '../../host/principal';
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame } from '../settings/fields';
import { useSurfaceText } from '../text';
import { accountTexts } from './accounts.i18n';

interface ProviderState {
  providerId: string;
  signedIn: boolean;
  account: string;
}

interface PendingLogin {
  providerId: string;
  loginId: string;
  userCode: string;
  url: string;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function OAuthPage({ client }: SettingsCardProps) {
  const t = useSurfaceText(accountTexts);
  const [providers, setProviders] = useState<ProviderState[] | null>(null);
  const [pending, setPending] = useState<PendingLogin | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!client) return;
    const response = await client.request({ type: 'auth/status' });
    if (!response.success) {
      setError(response.error ?? 'auth/status failed');
      setProviders([]);
      return;
    }
    const list = isRecord(response.data) && Array.isArray(response.data.providers) ? response.data.providers : [];
    setProviders(
      list.filter(isRecord).map((p) => ({ providerId: String(p.providerId ?? ''), signedIn: p.signedIn === true, account: typeof p.account === 'string' ? p.account : '' })),
    );
  }, [client]);

  useEffect(() => {
    void Promise.resolve().then(load);
    if (!client) return;
    return client.subscribe((push) => {
      if (push.type === 'auth/updated' || push.type === 'auth/login-finished') void load();
    });
  }, [client, load]);

  const act = async (command: { type: string } & Record<string, unknown>): Promise<Record<string, unknown> | null> => {
    if (!client) return null;
    setBusy(true);
    setError(null);
    const response = await client.request(command);
    setBusy(false);
    if (!response.success) {
      setError(response.error ?? `${command.type} failed`);
      return null;
    }
    return isRecord(response.data) ? response.data : {};
  };

  const login = async (providerId: string) => {
    const data = await act({ type: 'auth/login', input: { providerId } });
    if (data && typeof data.loginId === 'string') {
      setPending({ providerId, loginId: data.loginId, userCode: String(data.userCode ?? ''), url: String(data.verificationUrl ?? '') });
    }
  };

  const finish = async (login: PendingLogin) => {
    const data = await act({ type: 'auth/respond', input: { providerId: login.providerId, loginId: login.loginId } });
    if (data) setPending(null);
    await load();
  };

  const cancel = async (login: PendingLogin) => {
    await act({ type: 'auth/cancel', loginId: login.loginId, ownerDeviceId: clientPrincipalId() });
    setPending(null);
  };

  return (
    <SettingsCardFrame title={t('oauth.title')} hint={t('oauth.hint')} testId="settings-oauth">
      {providers === null && <p className="tavro-settings-hint">{t('oauth.loading')}</p>}
      {providers?.length === 0 && !error && <p className="tavro-settings-hint">{t('oauth.none')}</p>}
      {providers && providers.length > 0 && (
        <table className="tavro-settings-table">
          <tbody>
            {providers.map((p) => (
              <tr key={p.providerId} data-testid={`oauth-${p.providerId}`}>
                <td>
                  <code>{p.providerId}</code>
                </td>
                <td>{p.signedIn ? t('oauth.signedIn', { account: p.account }) : t('oauth.signedOut')}</td>
                <td>
                  {p.signedIn ? (
                    <button type="button" className="tavro-settings-secondary" disabled={busy} onClick={() => void act({ type: 'auth/logout', input: { providerId: p.providerId } }).then(load)}>
                      {t('oauth.logout')}
                    </button>
                  ) : (
                    <button type="button" className="tavro-settings-secondary" disabled={busy || pending !== null} onClick={() => void login(p.providerId)}>
                      {t('oauth.login')}
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {pending && (
        <div className="tavro-settings-banner" role="status" data-testid="oauth-pending">
          <span>{t('oauth.code', { code: pending.userCode, url: pending.url })}</span>
          <button type="button" disabled={busy} onClick={() => void finish(pending)}>
            {t('oauth.finish')}
          </button>
          <button type="button" disabled={busy} onClick={() => void cancel(pending)}>
            {t('oauth.cancel')}
          </button>
        </div>
      )}
      {error && (
        <p className="tavro-settings-field-error" role="alert">
          {error}
        </p>
      )}
    </SettingsCardFrame>
  );
}
