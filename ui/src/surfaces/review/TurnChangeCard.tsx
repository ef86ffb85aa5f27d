// The card under an answer that lists what the turn changed, with undo and restore of it.
import { useEffect, useRef, useState } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import { newIdempotencyKey } from '../../state/hostPort';
import { gitStatusLetter } from '../../host/vocabulary/git';
import { useSurfaceText } from '../text';
import { REVEAL_MS, changeSetStore, useChangeSets, type ChangeSetStore, type Direction } from './changeSets';
import { lazySurface } from '../lazySurface';
import { ConfirmDialog, type ConfirmQuestion } from './ConfirmDialog';
import { reviewTexts } from './review.i18n';
import { cardState, cardVisible, operationOutcome, readTurnFiles, readTurnSummary, type TurnFile, type TurnSummary } from './reviewModel';
import './review.css';

const LISTED = 3;

// The diff view (and its library) comes the first time a reader opens a file's changes.
const PatchView = lazySurface(() => import('./PatchView'), 'PatchView');

export interface TurnChangesProps {
  client: HostClientPort | null | undefined;
  sessionId: string | null;
  runIds: readonly string[];
  /** The first message of the turn showing the cards: where a reveal finds the turn again. */
  anchorMessageId?: string;
  /** Opens the review tab on this change set. */
  onViewChanges?(changeSetId: string): void;
}

/** The change cards of a turn's runs, asked for as the turn is shown. */
export function TurnChanges({ client, sessionId, runIds, anchorMessageId, onViewChanges }: TurnChangesProps) {
  const store = useChangeSets(client ? changeSetStore(client) : null);
  const key = runIds.join(',');
  useEffect(() => {
    if (store && sessionId && key) store.request(sessionId, key.split(','), anchorMessageId);
  }, [store, sessionId, key, anchorMessageId]);
  if (!store || !client) return null;
  const summaries = runIds.map((runId) => store.forRun(runId)).filter((s): s is TurnSummary => !!s && cardVisible(s));
  return (
    <>
      {summaries.map((summary) => (
        <TurnChangeCard key={summary.changeSetId} client={client} store={store} summary={summary} onViewChanges={onViewChanges} />
      ))}
    </>
  );
}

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

/** Scrolls the card into view and highlights it each time the store is asked to reveal it. */
function useReveal(store: ChangeSetStore, changeSetId: string): { ref: React.RefObject<HTMLElement | null>; highlighted: boolean } {
  const ref = useRef<HTMLElement | null>(null);
  const request = store.revealRequest(changeSetId);
  // The request whose highlight has run out; a newer request lights the card again.
  const [expired, setExpired] = useState(0);
  useEffect(() => {
    if (request === 0) return;
    store.revealShown(changeSetId, request);
    ref.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
    const timer = setTimeout(() => setExpired(request), REVEAL_MS);
    return () => clearTimeout(timer);
  }, [request, store, changeSetId]);
  return { ref, highlighted: request !== 0 && request !== expired };
}

function TurnChangeCard({ client, store, summary, onViewChanges }: { client: HostClientPort; store: ChangeSetStore; summary: TurnSummary; onViewChanges?(id: string): void }) {
  const t = useSurfaceText(reviewTexts);
  const { files, error } = useTurnFiles(client, summary);
  const [expanded, setExpanded] = useState(false);
  const [question, setQuestion] = useState<ConfirmQuestion | null>(null);
  const { ref, highlighted } = useReveal(store, summary.changeSetId);
  const running = store.runningOf(summary.changeSetId) ?? null;
  const outcome = store.resultOf(summary.changeSetId) ?? null;
  const state = cardState(summary);
  const commandOnly = summary.fileCount === 0 && summary.excludedPaths.length > 0;
  const conflict = outcome?.result.kind === 'conflict' ? outcome.result : state === 'conflict' ? { reason: summary.undo.reason, conflicts: summary.undo.conflicts, affectedPaths: summary.undo.affectedPaths } : null;

  const run = async (direction: Direction) => {
    const token = store.start(summary.changeSetId, direction);
    const response = await client.request({ type: `turn-changes/${direction}`, changeSetId: summary.changeSetId, expectedRevision: summary.revision }, { idempotencyKey: newIdempotencyKey() });
    const next = readTurnSummary((response.data as { summary?: unknown } | undefined)?.summary);
    if (next) store.put(next);
    store.answered(summary.changeSetId, token, direction, operationOutcome(response.success, response.data, response.error ?? ''));
  };

  const [cancelling, setCancelling] = useState(false);
  // The host reports the end by push ("cancelled", or done if it finished first); a refusal is shown.
  const cancel = async (operationId: string) => {
    setCancelling(true);
    const response = await client.request({ type: 'turn-changes/cancel', operationId }, { idempotencyKey: newIdempotencyKey() });
    setCancelling(false);
    if (!response.success && store.runningOf(summary.changeSetId)) store.setResult(summary.changeSetId, { direction: running?.direction ?? 'undo', result: { kind: 'error', message: response.error ?? '' } });
  };

  const check = async () => {
    const response = await client.request({ type: 'turn-changes/check', changeSetId: summary.changeSetId, revision: summary.revision, direction: 'undo' });
    const next = readTurnSummary((response.data as { summary?: unknown } | undefined)?.summary);
    if (next) store.put(next);
    if (!response.success) store.setResult(summary.changeSetId, { direction: 'undo', result: { kind: 'error', message: response.error ?? '' } });
    else if ((response.data as { allowed?: unknown }).allowed === true) store.clearResult(summary.changeSetId);
  };

  const title = commandOnly ? t('card.commandTitle') : state === 'undone' ? t('card.undoneTitle') : t('card.title');
  const count = state === 'undone' ? t('card.undoneFiles', { n: summary.fileCount }) : t('card.files', { n: summary.fileCount });
  const shown = expanded ? files : files.slice(0, LISTED);
  return (
    <section
      ref={ref}
      className="turn-change-bar"
      data-testid="turn-change-bar"
      data-change-set-id={summary.changeSetId}
      data-state={state}
      data-running={running ? running.direction : undefined}
      data-revealed={highlighted ? 'true' : undefined}
    >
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
              <ConflictFile
                key={entry.relativePath}
                client={client}
                summary={summary}
                entry={entry}
                fileId={files.find((file) => file.relativePath === entry.relativePath)?.fileId ?? null}
                onViewChanges={onViewChanges}
              />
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
          <>
            <span className="turn-change-running" aria-live="polite">
              {running.direction === 'undo' ? t('card.undoing') : t('card.restoring')}
              {!store.isHostReady() && <span className="turn-change-note"> {t('card.reconnecting')}</span>}
            </span>
            {running.operationId && client.supportsCommand('turn-changes/cancel') && (
              <button type="button" disabled={cancelling} onClick={() => void cancel(running.operationId as string)}>
                {t('cancel')}
              </button>
            )}
          </>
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

type LoadedDiff = { patch: string } | { error: string } | null;

/** A file's patch from the host, fetched the first time it is asked for. */
function useDiffOnce(client: HostClientPort, summary: TurnSummary, fileId: string, against?: 'current'): { diff: LoadedDiff; load(): void } {
  const [diff, setDiff] = useState<LoadedDiff>(null);
  const asked = useRef(false);
  const load = () => {
    if (asked.current) return;
    asked.current = true;
    void client.request({ type: 'turn-changes/diff', changeSetId: summary.changeSetId, revision: summary.revision, fileId, ...(against ? { against } : {}) }).then((response) => {
      const patch = (response.data as { patch?: unknown } | undefined)?.patch;
      setDiff(response.success && typeof patch === 'string' ? { patch } : { error: response.error ?? '' });
    });
  };
  return { diff, load };
}

function DiffBody({ diff, path }: { diff: LoadedDiff; path: string }) {
  const t = useSurfaceText(reviewTexts);
  if (!diff) return <p className="turn-change-note">{t('loading')}</p>;
  if ('error' in diff)
    return (
      <p className="tavro-review-error" role="alert">
        {diff.error}
      </p>
    );
  if (diff.patch === '') return <p className="turn-change-note">{t('diff.empty')}</p>;
  return <PatchView path={path} patch={diff.patch} />;
}

/**
 * A file in the conflict view: the later turns that changed it, and how it differs now from
 * where this turn started (the diff against the current file), which is what undo would overwrite.
 */
function ConflictFile({
  client,
  summary,
  entry,
  fileId,
  onViewChanges,
}: {
  client: HostClientPort;
  summary: TurnSummary;
  entry: { relativePath: string; laterTurns: string[] };
  fileId: string | null;
  onViewChanges?(id: string): void;
}) {
  const t = useSurfaceText(reviewTexts);
  const [open, setOpen] = useState(false);
  const { diff, load } = useDiffOnce(client, summary, fileId ?? '', 'current');
  const view = () => {
    if (!fileId) return onViewChanges?.(summary.changeSetId);
    setOpen(!open);
    load();
  };
  return (
    <li data-path={entry.relativePath}>
      <code>{entry.relativePath}</code>
      {entry.laterTurns.length > 0 && <span> · {t('conflict.laterTurns', { n: entry.laterTurns.length })}</span>}
      {(fileId || onViewChanges) && (
        <button type="button" className="tavro-review-link" aria-expanded={fileId ? open : undefined} onClick={view}>
          {t('conflict.view')}
        </button>
      )}
      {open && <DiffBody diff={diff} path={entry.relativePath} />}
    </li>
  );
}

/** One changed file: status tag, path and line counts; it opens to its diff (fetched once). */
export function TurnFileRow({ client, summary, file }: { client: HostClientPort; summary: TurnSummary; file: TurnFile }) {
  const [open, setOpen] = useState(false);
  const { diff, load } = useDiffOnce(client, summary, file.fileId);
  const toggle = () => {
    setOpen(!open);
    load();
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
      {open && <DiffBody diff={diff} path={file.relativePath} />}
    </li>
  );
}
