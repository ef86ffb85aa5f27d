// The cold storage page: how many sessions are local, offloaded or missing their pack; offloading
// the archived sessions through a plan the user confirms; bringing offloaded sessions back; and
// importing a session pack from disk.
import { useCallback, useEffect, useState } from 'react';
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame, TextField } from '../settings/fields';
import { useSurfaceText } from '../text';
import { ask, sessionRows, type SessionRow } from './hostRequest';
import { housekeepingTexts } from './sessionHousekeeping.i18n';
import './housekeeping.css';

interface Plan {
  planId: string;
  confirmationDigest: string;
  sessions: SessionRow[];
}

type Note = { tone: 'ok' | 'error'; text: string } | null;

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function ColdStoragePage({ client }: SettingsCardProps) {
  const t = useSurfaceText(housekeepingTexts);
  const [status, setStatus] = useState<{ local: number; offloaded: number; missing: number } | null>(null);
  const [offloaded, setOffloaded] = useState<SessionRow[]>([]);
  const [plan, setPlan] = useState<Plan | null>(null);
  const [packPath, setPackPath] = useState('');
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<Note>(null);

  const load = useCallback(async () => {
    if (!client) return;
    const [stat, list] = await Promise.all([
      ask(client, { type: 'session/cold-storage-status' }),
      ask(client, { type: 'session/list', includeArchived: true, order: 'recent', allScopes: true }),
    ]);
    if (stat.ok) setStatus({ local: count(stat.data.localCount), offloaded: count(stat.data.offloadedCount), missing: count(stat.data.missingPackCount) });
    else setNote({ tone: 'error', text: stat.error });
    if (list.ok && Array.isArray(list.data.sessions)) {
      const away = list.data.sessions.filter((s) => {
        const storage = typeof s === 'object' && s !== null ? (s as Record<string, unknown>).storage : null;
        return typeof storage === 'object' && storage !== null && (storage as Record<string, unknown>).state !== 'local';
      });
      setOffloaded(sessionRows(away));
    }
  }, [client]);

  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const run = async (work: () => Promise<Note>) => {
    setBusy(true);
    const result = await work();
    setBusy(false);
    setNote(result);
    await load();
  };

  const makePlan = () =>
    run(async () => {
      const reply = await ask(client!, { type: 'session/cold-storage-plan' });
      if (!reply.ok) return { tone: 'error', text: reply.error };
      const next = { planId: String(reply.data.planId ?? ''), confirmationDigest: String(reply.data.confirmationDigest ?? ''), sessions: sessionRows(reply.data.sessions) };
      setPlan(next.sessions.length > 0 ? next : null);
      return next.sessions.length > 0 ? null : { tone: 'ok', text: t('cold.planEmpty') };
    });

  const execute = (chosen: Plan) =>
    run(async () => {
      setPlan(null);
      const reply = await ask(client!, { type: 'session/cold-storage-execute', planId: chosen.planId, confirmationDigest: chosen.confirmationDigest });
      if (!reply.ok) return { tone: 'error', text: reply.error };
      return { tone: 'ok', text: t('cold.done', { n: Array.isArray(reply.data.offloadedSessionIds) ? reply.data.offloadedSessionIds.length : 0 }) };
    });

  const restore = (row: SessionRow) =>
    run(async () => {
      const reply = await ask(client!, { type: 'session/cold-storage-restore', sessionId: row.id });
      return reply.ok ? { tone: 'ok', text: t('cold.restored', { name: row.name }) } : { tone: 'error', text: reply.error };
    });

  const importPack = () => {
    const path = packPath.trim();
    if (!path) {
      setNote({ tone: 'error', text: t('cold.importEmpty') });
      return;
    }
    void run(async () => {
      const reply = await ask(client!, { type: 'session/cold-storage-import', packPath: path });
      if (reply.ok) setPackPath('');
      return reply.ok ? { tone: 'ok', text: t('cold.imported') } : { tone: 'error', text: reply.error };
    });
  };

  const disabled = busy || !client;
  return (
    <>
      <SettingsCardFrame title={t('cold.title')} hint={t('cold.hint')} testId="settings-cold-storage">
        {status && (
          <p className="tavro-settings-status" data-testid="cold-storage-status">
            {t('cold.status', status)}
          </p>
        )}
        {!plan && (
          <button type="button" disabled={disabled} onClick={() => void makePlan()}>
            {t('cold.plan')}
          </button>
        )}
        {plan && (
          <>
            <p className="tavro-settings-hint">{t('cold.planFound', { n: plan.sessions.length })}</p>
            <ul className="tavro-housekeeping-list">
              {plan.sessions.map((row) => (
                <li key={row.id}>
                  <span title={row.name}>{row.name}</span>
                </li>
              ))}
            </ul>
            <div className="tavro-settings-actions">
              <button type="button" disabled={disabled} onClick={() => void execute(plan)}>
                {t('cold.execute', { n: plan.sessions.length })}
              </button>
              <button type="button" disabled={disabled} onClick={() => setPlan(null)}>
                {t('cold.cancel')}
              </button>
            </div>
          </>
        )}
        {note && (
          <p className="tavro-housekeeping-note" data-tone={note.tone} role={note.tone === 'error' ? 'alert' : 'status'} data-testid="cold-storage-note">
            {note.text}
          </p>
        )}
      </SettingsCardFrame>
      {offloaded.length > 0 && (
        <SettingsCardFrame title={t('cold.offloaded')}>
          <ul className="tavro-housekeeping-list">
            {offloaded.map((row) => (
              <li key={row.id}>
                <span title={row.name}>{row.name}</span>
                <button type="button" disabled={disabled} onClick={() => void restore(row)}>
                  {t('cold.restore')}
                </button>
              </li>
            ))}
          </ul>
        </SettingsCardFrame>
      )}
      <SettingsCardFrame title={t('cold.import')}>
        <div className="tavro-housekeeping-row">
          <TextField label={t('cold.importPath')} value={packPath} disabled={disabled} placeholder="~/.tavro/cold/….tavropack" onChange={setPackPath} />
          <button type="button" disabled={disabled} onClick={importPack}>
            {t('cold.import')}
          </button>
        </div>
      </SettingsCardFrame>
    </>
  );
}
