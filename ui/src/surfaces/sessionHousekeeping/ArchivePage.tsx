// The archive page: every archived session of the host, each with a button that restores it.
import { useCallback, useEffect, useState } from 'react';
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame } from '../settings/fields';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { ask, sessionRows, type SessionRow } from './hostRequest';
import { housekeepingTexts } from './sessionHousekeeping.i18n';
import './housekeeping.css';

export function ArchivePage({ client }: SettingsCardProps) {
  const t = useSurfaceText(housekeepingTexts);
  const locale = useSurfaceLocale();
  const [rows, setRows] = useState<SessionRow[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ tone: 'ok' | 'error'; text: string } | null>(null);

  const load = useCallback(async () => {
    if (!client) return;
    const reply = await ask(client, { type: 'session/list', includeArchived: true, order: 'recent', allScopes: true });
    if (!reply.ok) {
      setNote({ tone: 'error', text: reply.error });
      setRows([]);
      return;
    }
    const archived = Array.isArray(reply.data.sessions) ? reply.data.sessions.filter((s) => typeof s === 'object' && s !== null && (s as Record<string, unknown>).isArchived === true) : [];
    setRows(sessionRows(archived));
  }, [client]);

  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const restore = async (row: SessionRow) => {
    if (!client) return;
    setBusy(true);
    const reply = await ask(client, { type: 'session/unarchive', sessionId: row.id });
    setBusy(false);
    setNote(reply.ok ? { tone: 'ok', text: t('archive.restored', { name: row.name }) } : { tone: 'error', text: reply.error });
    if (reply.ok) await load();
  };

  const when = (iso: string) => (iso ? new Date(iso).toLocaleString(locale) : '');
  return (
    <SettingsCardFrame title={t('archive.title')} hint={t('archive.hint')} testId="settings-archive">
      {rows === null && <p className="tavro-settings-hint">{t('archive.loading')}</p>}
      {rows?.length === 0 && <p className="tavro-settings-hint">{t('archive.empty')}</p>}
      {rows && rows.length > 0 && (
        <ul className="tavro-housekeeping-list">
          {rows.map((row) => (
            <li key={row.id} data-testid={`archived-${row.id}`}>
              <span title={row.name}>{row.name}</span>
              <small>{t('archive.updated', { when: when(row.updatedAt) })}</small>
              <button type="button" disabled={busy} onClick={() => void restore(row)}>
                {t('archive.restore')}
              </button>
            </li>
          ))}
        </ul>
      )}
      {note && (
        <p className="tavro-housekeeping-note" data-tone={note.tone} role={note.tone === 'error' ? 'alert' : 'status'}>
          {note.tone === 'error' ? t('common.error', { error: note.text }) : note.text}
        </p>
      )}
    </SettingsCardFrame>
  );
}
