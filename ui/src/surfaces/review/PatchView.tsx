// Draws one file's unified patch with react-diff-view (unified or split). A long patch first shows
// its beginning within a line budget, with a button for the rest, so opening it stays quick.
import 'react-diff-view/style/index.css';
import { useMemo, useState, type MouseEvent } from 'react';
import { Diff, Hunk, parseDiff, type ChangeData, type ViewType } from 'react-diff-view';
import { useSurfaceText } from '../text';
import { reviewTexts } from './review.i18n';
import { DIFF_LINE_BUDGET, hunksWithin, withGitHeader } from './reviewModel';

export interface PatchViewProps {
  path: string;
  patch: string;
  viewType?: ViewType;
  /** Right-click on a line: the line's text and the whole patch. */
  onLineContextMenu?(event: MouseEvent, line: string): void;
}

export function PatchView({ path, patch, viewType = 'unified', onLineContextMenu }: PatchViewProps) {
  const t = useSurfaceText(reviewTexts);
  const [all, setAll] = useState(false);
  const file = useMemo(() => parseDiff(withGitHeader(path, patch), { nearbySequences: 'zip' })[0] ?? null, [path, patch]);
  const limited = useMemo(() => (file ? hunksWithin(file.hunks, all ? Infinity : DIFF_LINE_BUDGET) : null), [file, all]);
  if (!file || !limited) return null;
  const codeEvents = onLineContextMenu
    ? {
        onContextMenu: ({ change }: { change: ChangeData | null }, event: MouseEvent) => {
          if (change) onLineContextMenu(event, `${change.type === 'insert' ? '+' : change.type === 'delete' ? '-' : ' '}${change.content}`);
        },
      }
    : undefined;
  return (
    <div className="tavro-patch" data-testid="patch-view" data-view-type={viewType}>
      <Diff viewType={viewType} diffType={file.type} hunks={limited.hunks} codeEvents={codeEvents}>
        {(hunks) => hunks.map((hunk) => <Hunk key={`${hunk.content}:${hunk.oldStart}:${hunk.newStart}`} hunk={hunk} />)}
      </Diff>
      {limited.shown < limited.total && (
        <div className="tavro-patch-more" data-testid="patch-collapsed">
          <span>{t('diff.collapsed', { n: limited.total, shown: limited.shown })}</span>
          <button type="button" onClick={() => setAll(true)}>
            {t('diff.showAll')}
          </button>
        </div>
      )}
    </div>
  );
}
