// The undo history of a project: past undo and restore operations with their state, the repair of
// one a failed write left half-done (preview, run, verify), and a backup of an operation's files to
// a folder on the host.
import { Modal } from '@mantine/core';
import '../../styles/mantineDialogs.css';
import { useEffect, useState } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import { newIdempotencyKey } from '../../state/hostPort';
import { useSurfaceText } from '../text';
import { ConfirmDialog, type ConfirmQuestion } from './ConfirmDialog';
import { changeSetStore } from './changeSets';
import { reviewTexts } from './review.i18n';
import { operationStateText, readTurnSummary, readUndoOperations, relativeTime, validBackupDestination, type UndoOperation } from './reviewModel';

type Notice = { level: 'info' | 'error'; text: string } | null;

export interface UndoHistoryDialogProps {
  client: HostClientPort | null;
  projectPath: string;
  onClose(): void;
  /** After a repair wrote files, so the changes list reloads. */
  onChanged?(): void;
}

export function UndoHistoryDialog({ client, projectPath, onClose, onChanged }: UndoHistoryDialogProps) {
  const t = useSurfaceText(reviewTexts);
  const [loaded, setLoaded] = useState<{ operations: UndoOperation[]; at: number } | { error: string } | null>(null);
  const [reload, setReload] = useState(0);
  useEffect(() => {
    if (!client) return;
    let live = true;
    void client.request({ type: 'turn-changes/operations', projectPath, limit: 50 }).then((response) => {
      if (!live) return;
      setLoaded(response.success ? { operations: readUndoOperations(response.data), at: Date.now() } : { error: response.error ?? '' });
    });
    return () => {
      live = false;
    };
  }, [client, projectPath, reload]);

  return (
    <Modal opened onClose={onClose} title={t('history.title')} size="lg" data-testid="undo-history" closeButtonProps={{ 'aria-label': t('git.close') }}>
      {!loaded ? (
        <p className="tavro-review-empty">{t('loading')}</p>
      ) : 'error' in loaded ? (
        <p className="tavro-review-error" role="alert">
          {loaded.error}
        </p>
      ) : loaded.operations.length === 0 ? (
        <p className="tavro-review-empty">{t('history.empty')}</p>
      ) : (
        <ul className="tavro-undo-history">
          {loaded.operations.map((operation) => (
            <OperationRow
              key={operation.operationId}
              client={client}
              operation={operation}
              at={loaded.at}
              onRepaired={() => {
                setReload((n) => n + 1);
                onChanged?.();
              }}
            />
          ))}
        </ul>
      )}
    </Modal>
  );
}

interface RepairFile {
  relativePath: string;
  action: string;
  alreadyDone: boolean;
}

function readPreview(data: unknown): { token: string; files: RepairFile[] } | null {
  const raw = (data ?? {}) as { confirmationToken?: unknown; files?: unknown };
  if (typeof raw.confirmationToken !== 'string') return null;
  const files = (Array.isArray(raw.files) ? raw.files : []).flatMap((entry) => {
    const file = (entry ?? {}) as Record<string, unknown>;
    return typeof file.relativePath === 'string' ? [{ relativePath: file.relativePath, action: typeof file.action === 'string' ? file.action : 'restore', alreadyDone: file.alreadyDone === true }] : [];
  });
  return { token: raw.confirmationToken, files };
}

function OperationRow({ client, operation, at, onRepaired }: { client: HostClientPort | null; operation: UndoOperation; at: number; onRepaired(): void }) {
  const t = useSurfaceText(reviewTexts);
  const [preview, setPreview] = useState<{ token: string; files: RepairFile[] } | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const [busy, setBusy] = useState<'repair' | 'export' | null>(null);
  const [exportOpen, setExportOpen] = useState(false);
  const [destination, setDestination] = useState('');
  const [question, setQuestion] = useState<ConfirmQuestion | null>(null);
  const when = relativeTime(operation.createdAt, at);
  const needsRepair = operation.state === 'needs-repair';
  const revision = operation.revision ?? 0;

  const fail = (error: string | undefined) => setNotice({ level: 'error', text: error ?? '' });

  const runPreview = async () => {
    if (!client) return;
    setBusy('repair');
    const response = await client.request({ type: 'turn-changes/recovery-preview', operationId: operation.operationId, expectedRevision: revision });
    setBusy(null);
    const read = response.success ? readPreview(response.data) : null;
    if (!read) return fail(response.error);
    setNotice(null);
    setPreview(read);
  };

  const runRepair = async (token: string) => {
    if (!client) return;
    setBusy('repair');
    const response = await client.request(
      { type: 'turn-changes/recovery-run', operationId: operation.operationId, expectedRevision: revision, confirmationToken: token },
      { idempotencyKey: newIdempotencyKey() },
    );
    setBusy(null);
    if (!response.success) return fail(response.error);
    const summary = readTurnSummary((response.data as { summary?: unknown } | undefined)?.summary);
    if (summary) changeSetStore(client).put(summary);
    setPreview(null);
    onRepaired();
  };

  const verify = async () => {
    if (!client) return;
    setBusy('repair');
    const response = await client.request({ type: 'turn-changes/recovery-verify', operationId: operation.operationId, expectedRevision: revision });
    setBusy(null);
    if (!response.success) return fail(response.error);
    const data = (response.data ?? {}) as { verified?: unknown; mismatchedPaths?: unknown };
    const mismatched = Array.isArray(data.mismatchedPaths) ? data.mismatchedPaths.length : 0;
    setNotice(data.verified === true ? { level: 'info', text: t('repair.verified') } : { level: 'error', text: t('repair.mismatched', { n: mismatched }) });
  };

  const exportBackup = async () => {
    if (!client) return;
    const folder = destination.trim();
    if (!validBackupDestination(folder)) return setNotice({ level: 'error', text: t('backup.invalid') });
    setBusy('export');
    const response = await client.request({ type: 'turn-changes/export-backup', operationId: operation.operationId, destination: folder }, { idempotencyKey: newIdempotencyKey() });
    setBusy(null);
    if (!response.success) return fail(response.error);
    const data = (response.data ?? {}) as { exportedCount?: unknown; destination?: unknown };
    const count = typeof data.exportedCount === 'number' ? data.exportedCount : 0;
    setExportOpen(false);
    setNotice({ level: 'info', text: t('backup.done', { n: count, destination: typeof data.destination === 'string' ? data.destination : folder }) });
  };

  return (
    <li className="tavro-undo-operation" data-operation-id={operation.operationId} data-state={operation.state}>
      <div className="tavro-undo-operation-head">
        <strong>{t(operation.direction === 'undo' ? 'history.undo' : 'history.redo')}</strong>
        <span className="tavro-undo-state" data-state={operation.state}>
          {t(operationStateText(operation.state))}
        </span>
        <span className="tavro-review-count" title={operation.paths.join('\n')}>
          {t('history.files', { n: operation.fileCount })}
        </span>
        <span className="tavro-git-when">{when.key === 'git.justNow' ? t(when.key) : t(when.key, { n: when.n })}</span>
        <span className="tavro-review-spacer" />
        {needsRepair && (
          <button type="button" disabled={busy !== null} onClick={() => void runPreview()}>
            {t('repair.preview')}
          </button>
        )}
        {(needsRepair || operation.state === 'repaired') && (
          <button type="button" disabled={busy !== null} onClick={() => void verify()}>
            {t('repair.verify')}
          </button>
        )}
        <button type="button" aria-pressed={exportOpen} disabled={busy !== null} onClick={() => setExportOpen(!exportOpen)}>
          {t('backup.export')}
        </button>
      </div>
      {preview && (
        <div className="tavro-undo-repair" data-testid="repair-preview">
          <ul>
            {preview.files.map((file) => (
              <li key={file.relativePath}>
                <code>{file.relativePath}</code> · {file.alreadyDone ? t('repair.ready') : t(file.action === 'delete' ? 'repair.delete' : 'repair.restore')}
              </li>
            ))}
          </ul>
          <button
            type="button"
            disabled={busy !== null}
            onClick={() => setQuestion({ title: t('repair.confirm'), message: t('repair.confirmHint'), detail: preview.files.map((file) => file.relativePath).join('\n'), run: () => void runRepair(preview.token) })}
          >
            {t('repair.run')}
          </button>
        </div>
      )}
      {exportOpen && (
        <div className="tavro-review-commit-row">
          <input
            type="text"
            autoFocus
            value={destination}
            placeholder={t('backup.destination')}
            aria-label={t('backup.destination')}
            onChange={(event) => setDestination(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
                event.preventDefault();
                void exportBackup();
              }
            }}
          />
          <button type="button" disabled={busy !== null || destination.trim() === ''} onClick={() => void exportBackup()}>
            {busy === 'export' ? t('backup.exporting') : t('backup.run')}
          </button>
        </div>
      )}
      {notice && (
        <p className={notice.level === 'error' ? 'tavro-review-error' : 'tavro-review-info'} role={notice.level === 'error' ? 'alert' : 'status'}>
          {notice.text}
        </p>
      )}
      <ConfirmDialog question={question} onClose={() => setQuestion(null)} />
    </li>
  );
}
