// The notifications page: the system's notification authorization and the eight attention
// preferences, kept in this page's storage and read by the attention controller on every alert.
import { useEffect, useState } from 'react';
import { defaultAttentionShell, type AttentionCapabilities, type AttentionShell } from '../../state/attention/shellPort';
import { readPreferences, subscribePreferences, writePreferences, type AttentionPreferences } from '../../state/attention/preferences';
import { SettingsCardFrame, SwitchField } from '../settings/fields';
import { useSurfaceText } from '../text';
import { notificationSettingsTexts } from './notificationSettings.i18n';

const PREFERENCE_KEYS: readonly (keyof AttentionPreferences)[] = [
  'enabled',
  'onNeedsInput',
  'onComplete',
  'onFailure',
  'foregroundToast',
  'badge',
  'sound',
  'bounceOnNeedsInput',
];

export type AuthorizationView = 'unsupported' | 'on' | 'off' | 'ask' | 'settings-only';

/** What the authorization line offers for the system's answer. */
export function authorizationView(capabilities: AttentionCapabilities, status: string): AuthorizationView {
  if (!capabilities.nativeCenter || status === 'unsupported') return 'unsupported';
  if (!capabilities.authorizationReliable) return 'settings-only';
  if (status === 'granted') return 'on';
  if (status === 'denied') return 'off';
  return 'ask';
}

export function NotificationSettings({ shell = defaultAttentionShell() }: { shell?: AttentionShell }) {
  const t = useSurfaceText(notificationSettingsTexts);
  const [prefs, setPrefs] = useState<AttentionPreferences>(() => readPreferences());
  const [view, setView] = useState<AuthorizationView | null>(null);
  const [confirming, setConfirming] = useState(false);

  useEffect(() => subscribePreferences(setPrefs), []);
  useEffect(() => {
    let live = true;
    void Promise.all([shell.capabilities(), shell.authorizationStatus()])
      .then(([caps, status]) => live && setView(authorizationView(caps, status)))
      .catch(() => live && setView('unsupported'));
    return () => {
      live = false;
    };
  }, [shell]);

  const set = (key: keyof AttentionPreferences, on: boolean) => {
    if (key === 'onNeedsInput' && !on && prefs.onNeedsInput) {
      setConfirming(true);
      return;
    }
    writePreferences({ ...prefs, [key]: on });
  };

  const enable = async () => {
    const status = await shell.requestAuthorization().catch(() => 'unsupported');
    const caps = await shell.capabilities().catch(() => null);
    setView(caps ? authorizationView(caps, status) : 'unsupported');
  };

  return (
    <>
      <SettingsCardFrame title={t('system.title')} testId="settings-notifications-system">
        <div className="tavro-settings-actions" data-testid="notifications-authorization" data-state={view ?? 'checking'}>
          {view === null && <span className="tavro-settings-hint">{t('system.checking')}</span>}
          {view === 'unsupported' && <span className="tavro-settings-status">{t('system.unsupported')}</span>}
          {view === 'on' && <span className="tavro-settings-status">{t('system.on')}</span>}
          {view === 'off' && <span className="tavro-settings-status">{t('system.off')}</span>}
          {view === 'ask' && (
            <button type="button" onClick={() => void enable()}>
              {t('system.enable')}
            </button>
          )}
          {(view === 'off' || view === 'settings-only') && (
            <button type="button" onClick={() => void shell.openSystemSettings().catch(() => undefined)}>
              {t('system.openSettings')}
            </button>
          )}
        </div>
      </SettingsCardFrame>
      <SettingsCardFrame title={t('prefs.title')} testId="settings-notifications-prefs">
        {PREFERENCE_KEYS.map((key) => (
          <SwitchField key={key} label={t(`pref.${key}`)} testId={`attention-${key}`} checked={prefs[key]} disabled={key !== 'enabled' && !prefs.enabled} onChange={(on) => set(key, on)} />
        ))}
        {confirming && (
          <div className="tavro-settings-banner" role="alertdialog" aria-label={t('confirm.title')} data-testid="attention-confirm">
            <strong>{t('confirm.title')}</strong>
            <span>{t('confirm.body')}</span>
            <button
              type="button"
              onClick={() => {
                setConfirming(false);
                writePreferences({ ...readPreferences(), onNeedsInput: false });
              }}
            >
              {t('confirm.ok')}
            </button>
            <button type="button" autoFocus onClick={() => setConfirming(false)}>
              {t('confirm.cancel')}
            </button>
          </div>
        )}
      </SettingsCardFrame>
    </>
  );
}
