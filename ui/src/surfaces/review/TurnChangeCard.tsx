// The card under an answer that lists what the turn changed, with undo and restore of it.
import { useEffect, useState } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import { newIdempotencyKey } from '../../state/hostPort';
import { gitStatusLetter } from '../../host/vocabulary/git';
import { useSurfaceText } from '../text';
import { changeSetStore, useChangeSets } from './changeSets';
import { lazySurface } from '../lazySurface';
import { ConfirmDialog, type ConfirmQuestion } from './ConfirmDialog';
import { reviewTexts } from './review.i18n';
import { cardState, cardVisible, operationOutcome, readTurnFiles, readTurnSummary, type OperationOutcome, type TurnFile, type TurnSummary } from './reviewModel';
import './review.css';

const LISTED = 3;

// The diff view (and its library) comes the first time a reader opens a file's changes.
const PatchView = lazySurface(() => import('./PatchView'), 'PatchView');

export interface TurnChangesProps {
  client: HostClientPort | null | undefined;
  sessionId: string | null;
  runIds: readonly string[];
  /** Opens the review tab on this change set. */
  onViewChanges?(changeSetId: string): void;
}

/** The change cards of a turn's runs, asked for as the turn is shown. */
export function TurnChanges({ client, sessionId, runIds, onViewChanges }: TurnChangesProps) {
  const store = useChangeSets(client ? changeSetStore(client) : null);
  const key = runIds.join(',');
  useEffect(() => {
    if (store && sessionId && key) store.request(sessionId, key.split(','));
  }, [store, sessionId, key]);
  if (!store || !client) return null;
  const summaries = runIds.map((runId) => store.forRun(runId)).filter((s): s is TurnSummary => !!s && cardVisible(s));
  return (
    <>
      {summaries.map((summary) => (
        <TurnChangeCard key={summary.changeSetId} client={client} summary={summary} onViewChanges={onViewChanges} />
      ))}
    </>
  );
}

type Running = { direction: 'undo' | 'redo' } | null;

/** Loads every page of a change set's files; a failed page stops and reports. */
export function useTurnFiles(client: HostClientPort, summary: TurnSummary): { files: TurnFile[]; error: string | null; loading: boolean } {
  const [state, setState] = useState<{ key: string; files: TurnFile[]; error: string | null; loading: boolean } | null>(null);
  const key = `${summary.changeSetId}:${summary.revision}`;
  useEffect(() => {
    let live = true;
    const load = async () => {
      const files: TurnFile[] = [];
      let cursor: string | null = null;
      do {
        const response = await client.request({ type: 'turn-changes/files', changeSetId: summary.changeSetId, revision: summary.revision, ...(cursor ? { cursor } : {}) });
        if (!live) return;
        if (!response.success) {
          setState({ key, files, error: response.error ?? '', loading: false });
          return;
        }
        const page = readTurnFiles(response.data);
        files.push(...page.files);
        cursor = page.nextCursor;
        setState({ key, files: [...files], error: null, loading: cursor !== null });
      } while (cursor);
    };
    void load();
    return () => {
      live = false;
    };
  }, [client, key, summary.changeSetId, summary.revision]);
  return state && state.key === key ? state : { files: [], error: null, loading: true };
}

function TurnChangeCard({ client, summary, onViewChanges }: { client: HostClientPort; summary: TurnSummary; onViewChanges?(id: string): void }) {
  const t = useSurfaceText(reviewTexts);
  const { files, error } = useTurnFiles(client, summary);
  const [expanded, setExpanded] = useState(false);
  const [running, setRunning] = useState<Running>(null);
  const [outcome, setOutcome] = useState<{ direction: 'undo' | 'redo'; result: OperationOutcome } | null>(null);
  const [question, setQuestion] = useState<ConfirmQuestion | null>(null);
  const state = cardState(summary);
  const commandOnly = summary.fileCount === 0 && summary.excludedPaths.length > 0;
  const conflict = outcome?.result.kind === 'conflict' ? outcome.result : state === 'conflict' ? { reason: summary.undo.reason, conflicts: summary.undo.conflicts, affectedPaths: summary.undo.affectedPaths } : null;

  const run = async (direction: 'undo' | 'redo') => {
    setRunning({ direction });
    setOutcome(null);
    const response = await client.request({ type: `turn-changes/${direction}`, changeSetId: summary.changeSetId, expectedRevision: summary.revision }, { idempotencyKey: newIdempotencyKey() });
    setRunning(null);
    const result = operationOutcome(response.success, response.data, response.error ?? '');
    const next = readTurnSummary((response.data as { summary?: unknown } | undefined)?.summary);
    if (next) changeSetStore(client).put(next);
    if (result.kind !== 'done') setOutcome({ direction, result });
  };

  const check = async () => {
    const response = await client.request({ type: 'turn-changes/check', changeSetId: summary.changeSetId, revision: summary.revision, direction: 'undo' });
    const next = readTurnSummary((response.data as { summary?: unknown } | undefined)?.summary);
    if (next) changeSetStore(client).put(next);
    if (!response.success) setOutcome({ direction: 'undo', result: { kind: 'error', message: response.error ?? '' } });
    else if ((response.data as { allowed?: unknown }).allowed === true) setOutcome(null);
  };

  const title = commandOnly ? t('card.commandTitle') : state === 'undone' ? t('card.undoneTitle') : t('card.title');
  const count = state === 'undone' ? t('card.undoneFiles', { n: summary.fileCount }) : t('card.files', { n: summary.fileCount });
  const shown = expanded ? files : files.slice(0, LISTED);
  return (
    <section className="turn-change-bar" data-testid="turn-change-bar" data-change-set-id={summary.changeSetId} data-state={state}>
      <header className="turn-change-head">
        <strong>{title}</strong>
        {!commandOnly && <span className="turn-change-count">{count}</span>}
      </header>
      {!commandOnly && (
        <ul className="turn-change-files">
          {shown.map((file) => (
            <TurnFileRow key={file.fileId} client={client} summary={summary} file={file} />
          ))}
        </ul>
      )}
      {error && (
        <p className="tavro-review-error" role="alert">
          {error}
        </p>
      )}
      {files.length > LISTED && (
        <button type="button" className="turn-change-more" onClick={() => setExpanded(!expanded)}>
          {expanded ? t('card.less') : t('card.more', { n: files.length - LISTED })}
        </button>
      )}
      {summary.excludedPaths.length > 0 && (
        <p className="turn-change-note" title={t('card.byCommandsHint')}>
          {t('card.byCommands', { n: summary.excludedPaths.length })}
        </p>
      )}
      {state === 'incomplete' && <p className="turn-change-note">{t('card.incomplete')}</p>}
      {summary.leftInPlacePaths.length > 0 && <p className="turn-change-note">{t('card.leftInPlace', { n: summary.leftInPlacePaths.length })}</p>}
      {conflict && (
        <div className="turn-change-conflict" data-testid="turn-change-conflict">
          <strong>{t('conflict.title')}</strong>
          <p>{conflict.reason === 'staged-paths' ? t('conflict.staged') : t('conflict.filesChanged')}</p>
          <ul>
            {(conflict.conflicts.length > 0 ? conflict.conflicts : conflict.affectedPaths.map((relativePath) => ({ relativePath, laterTurns: [] }))).map((entry) => (
              <li key={entry.relativePath}>
                <code>{entry.relativePath}</code>
                {entry.laterTurns.length > 0 && <span> · {t('conflict.laterTurns', { n: entry.laterTurns.length })}</span>}
                {onViewChanges && (
                  <button type="button" className="tavro-review-link" onClick={() => onViewChanges(summary.changeSetId)}>
                    {t('conflict.view')}
                  </button>
                )}
              </li>
            ))}
          </ul>
          <button type="button" onClick={() => void check()}>
            {t('conflict.check')}
          </button>
        </div>
      )}
      {outcome && outcome.result.kind !== 'conflict' && (
        <p className="tavro-review-error" role="alert">
          {outcome.result.kind === 'cancelled'
            ? t('card.cancelled')
            : outcome.result.kind === 'rolled-back'
              ? t('card.rolledBack')
              : outcome.result.kind === 'needs-repair'
                ? t('card.needsRepair')
                : `${t(outcome.direction === 'undo' ? 'card.undoFailed' : 'card.redoFailed')}${outcome.result.kind === 'error' ? outcome.result.message : ''}`}
        </p>
      )}
      <footer className="turn-change-actions">
        {running ? (
          <span className="turn-change-running" aria-live="polite">
            {running.direction === 'undo' ? t('card.undoing') : t('card.restoring')}
          </span>
        ) : (
          <>
            {summary.undo.allowed && !commandOnly && (
              <button
                type="button"
                title={t('card.undoHint')}
                onClick={() => setQuestion({ title: t('card.undoConfirm'), message: t('card.undoHint'), run: () => void run('undo') })}
              >
                {t('card.undo')}
              </button>
            )}
            {summary.redo.allowed && (
              <button type="button" title={t('card.redoHint')} onClick={() => void run('redo')}>
                {t('card.redo')}
              </button>
            )}
            {!summary.undo.allowed && !summary.redo.allowed && <span className="turn-change-note">{t('card.cannotUndo')}</span>}
            {onViewChanges && !commandOnly && (
              <button type="button" onClick={() => onViewChanges(summary.changeSetId)}>
                {t('card.view')}
              </button>
            )}
          </>
        )}
      </footer>
      <ConfirmDialog question={question} onClose={() => setQuestion(null)} />
    </section>
  );
}

/** One changed file: status tag, path and line counts; it opens to its diff (fetched once). */
export function TurnFileRow({ client, summary, file }: { client: HostClientPort; summary: TurnSummary; file: TurnFile }) {
  const t = useSurfaceText(reviewTexts);
  const [open, setOpen] = useState(false);
  const [diff, setDiff] = useState<{ patch: string } | { error: string } | null>(null);
  const toggle = () => {
    setOpen(!open);
    if (diff) return;
    void client.request({ type: 'turn-changes/diff', changeSetId: summary.changeSetId, revision: summary.revision, fileId: file.fileId }).then((response) => {
      const patch = (response.data as { patch?: unknown } | undefined)?.patch;
      setDiff(response.success && typeof patch === 'string' ? { patch } : { error: response.error ?? '' });
    });
  };
  return (
    <li className="turn-change-file" data-path={file.relativePath}>
      <button type="button" className="turn-change-file-row" aria-expanded={open} onClick={toggle}>
        <span className="tavro-review-status" data-status={file.kind}>
          {gitStatusLetter(file.kind)}
        </span>
        <span className="turn-change-path">{file.relativePath}</span>
        {file.additions !== null && <span className="tavro-review-add">+{file.additions}</span>}
        {file.deletions !== null && <span className="tavro-review-del">−{file.deletions}</span>}
      </button>
      {open &&
        (!diff ? (
          <p className="turn-change-note">{t('loading')}</p>
        ) : 'error' in diff ? (
          <p className="tavro-review-error" role="alert">
            {diff.error}
          </p>
        ) : diff.patch === '' ? (
          <p className="turn-change-note">{t('diff.empty')}</p>
        ) : (
          <PatchView path={file.relativePath} patch={diff.patch} />
        ))}
    </li>
  );
}
