// The review tab: the turn focused from a change card, and the project's Git working tree.
import { useState, type MouseEvent } from 'react';
import { requestContextMenu } from '../contextActions/contextMenuBus';
import type { HostClientPort } from '../../state/hostPort';
import { useSurfaceText } from '../text';
import { changeSetStore, useChangeSets } from './changeSets';
import { ChangesPanel } from './ChangesPanel';
import { reviewTexts } from './review.i18n';
import type { TurnSummary } from './reviewModel';
import { TurnFileRow, useTurnFiles } from './TurnChangeCard';
import './review.css';

/** Right-click on a diff line: the row's file and the patch it belongs to. */
export type DiffRowMenu = (event: MouseEvent, target: { projectPath: string; relativePath: string; snapshotText: string; line: string }) => void;

export interface ReviewPanelProps {
  client: HostClientPort | null;
  projectPath: string | null;
  onDiffRowMenu?: DiffRowMenu;
  /** Opens a session in the main transcript (a change card's turn lives in a session no transcript shows). */
  onOpenSession?(sessionId: string): void;
}

type Section = 'turn' | 'git';

/** A diff line's menu: the file's diff as the target, named by its path. */
const diffRowMenu: DiffRowMenu = (event, target) => {
  if (requestContextMenu({ target: { surface: 'diff-row', projectPath: target.projectPath, relativePath: target.relativePath, snapshotText: target.snapshotText, label: target.relativePath }, x: event.clientX, y: event.clientY })) event.preventDefault();
};

export function ReviewPanel({ client, projectPath, onDiffRowMenu = diffRowMenu, onOpenSession }: ReviewPanelProps) {
  const t = useSurfaceText(reviewTexts);
  const store = useChangeSets(client ? changeSetStore(client) : null);
  const focused = store?.focused ? store.get(store.focused) : undefined;
  const [chosen, setChosen] = useState<{ section: Section; focus: string | null } | null>(null);
  // A newly focused change set brings "This turn" forward; otherwise the user's choice stays.
  const section: Section = chosen && chosen.focus === (store?.focused ?? null) ? chosen.section : focused ? 'turn' : 'git';
  const choose = (next: Section) => setChosen({ section: next, focus: store?.focused ?? null });
  if (client && !client.supportsCommand('git/status')) return <p className="tavro-review-empty">{t('review.unsupported')}</p>;
  return (
    <div className="review-panel" data-testid="review-panel">
      <div className="tavro-review-sections" role="tablist">
        <button type="button" role="tab" aria-selected={section === 'turn'} onClick={() => choose('turn')}>
          {t('review.turn')}
          {focused && <span className="tavro-review-badge">{focused.fileCount}</span>}
        </button>
        <button type="button" role="tab" aria-selected={section === 'git'} onClick={() => choose('git')}>
          {t('review.git')}
        </button>
      </div>
      {section === 'turn' ? (
        focused && client ? (
          <FocusedTurn client={client} summary={focused} onOpenSession={onOpenSession} />
        ) : (
          <div className="tavro-review-empty">
            <p>{t('review.turnHint')}</p>
            <button type="button" onClick={() => choose('git')}>
              {t('review.showAll')}
            </button>
          </div>
        )
      ) : (
        <ChangesPanel client={client} projectPath={projectPath} onDiffRowMenu={onDiffRowMenu} />
      )}
    </div>
  );
}

function FocusedTurn({ client, summary, onOpenSession }: { client: HostClientPort; summary: TurnSummary; onOpenSession?(sessionId: string): void }) {
  const t = useSurfaceText(reviewTexts);
  const { files, error, loading } = useTurnFiles(client, summary);
  // The transcript showing the turn's session brings the turn in; with none, the session opens first.
  const showInChat = () => {
    const store = changeSetStore(client);
    store.reveal(summary.changeSetId);
    const sessionId = store.pendingReveal()?.anchor?.sessionId;
    if (sessionId && !store.isSessionShown(sessionId)) onOpenSession?.(sessionId);
  };
  return (
    <div className="tavro-review-turn" data-change-set-id={summary.changeSetId}>
      <div className="tavro-review-toolbar">
        <p className="tavro-review-heading">
          {summary.undone ? t('card.undoneTitle') : t('card.title')} · {t('card.files', { n: summary.fileCount })}
        </p>
        <span className="tavro-review-spacer" />
        <button type="button" onClick={showInChat}>
          {t('review.reveal')}
        </button>
      </div>
      {error && (
        <p className="tavro-review-error" role="alert">
          {error}
        </p>
      )}
      <ul className="turn-change-files">
        {files.map((file) => (
          <TurnFileRow key={file.fileId} client={client} summary={summary} file={file} />
        ))}
      </ul>
      {loading && <p className="tavro-review-empty">{t('loading')}</p>}
    </div>
  );
}
