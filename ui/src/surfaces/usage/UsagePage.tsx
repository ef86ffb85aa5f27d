// The usage page: token, run and cost totals of the host for a period, split by model and by day,
// and the most recent sessions with their token counts.
import { useEffect, useState } from 'react';
import type { SettingsCardProps } from '../settings/cards';
import { ChoiceField, SettingsCardFrame } from '../settings/fields';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { usageTexts } from './usage.i18n';
import { formatTokens, readRollup, type UsageRollup } from './usageRollup';

type Period = 'day' | 'week' | 'month';

export function UsagePage({ client }: SettingsCardProps) {
  const t = useSurfaceText(usageTexts);
  const locale = useSurfaceLocale();
  const [period, setPeriod] = useState<Period>('week');
  const [rollup, setRollup] = useState<{ period: Period; data: UsageRollup } | { period: Period; error: string } | null>(null);
  const [recent, setRecent] = useState<{ name: string; input: number; output: number }[]>([]);

  useEffect(() => {
    if (!client) return;
    let live = true;
    const timeZone = Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
    void client.request({ type: 'usage/get-rollup', window: period, timeZone }).then((response) => {
      if (!live) return;
      setRollup(response.success ? { period, data: readRollup(response.data) } : { period, error: response.error ?? 'usage/get-rollup failed' });
    });
    void client.request({ type: 'usage/list-recent', windowMinutes: 1440 * 30, limit: 10, offset: 0 }).then((response) => {
      if (!live || !response.success) return;
      const entries = (response.data as { entries?: unknown })?.entries;
      setRecent(
        (Array.isArray(entries) ? entries : []).map((e: Record<string, unknown>) => ({
          name: String(e.name || e.sessionId || ''),
          input: typeof e.inputTokens === 'number' ? e.inputTokens : 0,
          output: typeof e.outputTokens === 'number' ? e.outputTokens : 0,
        })),
      );
    });
    return () => {
      live = false;
    };
  }, [client, period]);

  const tokens = (n: number) => formatTokens(n, locale);
  const cost = (n: number) => n.toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 4 });
  const current = rollup && rollup.period === period ? rollup : null;
  return (
    <>
      <SettingsCardFrame title={t('usage.title')} testId="settings-usage">
        <ChoiceField
          label={t('usage.window')}
          value={period}
          options={(['day', 'week', 'month'] as const).map((value) => ({ value, label: t(`window.${value}`) }))}
          onChange={(value: Period) => setPeriod(value)}
        />
        {!current && <p className="tavro-settings-hint">{t('usage.loading')}</p>}
        {current && 'error' in current && (
          <p className="tavro-settings-field-error" role="alert">
            {t('usage.error', { error: current.error })}
          </p>
        )}
        {current && 'data' in current && (
          <>
            <table className="tavro-settings-table" data-testid="usage-totals">
              <thead>
                <tr>
                  <th>{t('usage.input')}</th>
                  <th>{t('usage.output')}</th>
                  <th>{t('usage.runs')}</th>
                  <th>{t('usage.cost')}</th>
                </tr>
              </thead>
              <tbody>
                <tr>
                  <td>{tokens(current.data.totals.inputTokens)}</td>
                  <td>{tokens(current.data.totals.outputTokens)}</td>
                  <td>{current.data.totals.runs}</td>
                  <td>{cost(current.data.totals.costUsd)}</td>
                </tr>
              </tbody>
            </table>
            {current.data.perDay.length === 0 && current.data.totals.inputTokens === 0 && <p className="tavro-settings-hint">{t('usage.empty')}</p>}
            {current.data.perModel.length > 0 && (
              <>
                <h4>{t('usage.perModel')}</h4>
                <table className="tavro-settings-table">
                  <thead>
                    <tr>
                      <th>{t('usage.model')}</th>
                      <th>{t('usage.input')}</th>
                      <th>{t('usage.output')}</th>
                      <th>{t('usage.cost')}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {current.data.perModel.map((m) => (
                      <tr key={m.model}>
                        <td>{m.model}</td>
                        <td>{tokens(m.inputTokens)}</td>
                        <td>{tokens(m.outputTokens)}</td>
                        <td>{cost(m.costUsd)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </>
            )}
            {current.data.perDay.length > 1 && (
              <>
                <h4>{t('usage.perDay')}</h4>
                <table className="tavro-settings-table">
                  <thead>
                    <tr>
                      <th>{t('usage.date')}</th>
                      <th>{t('usage.input')}</th>
                      <th>{t('usage.output')}</th>
                      <th>{t('usage.runs')}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {current.data.perDay.map((d) => (
                      <tr key={d.date}>
                        <td>{d.date}</td>
                        <td>{tokens(d.inputTokens)}</td>
                        <td>{tokens(d.outputTokens)}</td>
                        <td>{d.runs}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </>
            )}
          </>
        )}
      </SettingsCardFrame>
      {recent.length > 0 && (
        <SettingsCardFrame title={t('usage.recent')}>
          <table className="tavro-settings-table">
            <thead>
              <tr>
                <th>{t('usage.session')}</th>
                <th>{t('usage.input')}</th>
                <th>{t('usage.output')}</th>
              </tr>
            </thead>
            <tbody>
              {recent.map((r, i) => (
                <tr key={i}>
                  <td>{r.name}</td>
                  <td>{tokens(r.input)}</td>
                  <td>{tokens(r.output)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </SettingsCardFrame>
      )}
    </>
  );
}
