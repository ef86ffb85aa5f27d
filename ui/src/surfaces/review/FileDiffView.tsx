// One working-tree file's combined diff, with a way back to the list (also Escape).
import { Menu } from '@mantine/core';
import '../../styles/mantinePopups.css';
import { File } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { ViewType } from 'react-diff-view';
import { openDocument } from '../../state/documentRequests';
import type { HostClientPort } from '../../state/hostPort';
import { gitStatusLetter } from '../../host/vocabulary/git';
import { patchLineCounts } from '../../host/vocabulary/patch';
import { useSurfaceText } from '../text';
import { PatchView } from './PatchView';
import { reviewTexts } from './review.i18n';
import { absolutePath, splitPath } from './reviewModel';
import type { DiffRowMenu } from './ReviewPanel';

interface FileDiff {
  patch: string;
  isBinary: boolean;
  truncated: boolean;
  additions: number | null;
  deletions: number | null;
}

function readFileDiff(data: unknown): FileDiff {
  const diff = ((data as { diff?: unknown } | null)?.diff ?? {}) as Record<string, unknown>;
  const count = (value: unknown) => (typeof value === 'number' && value >= 0 ? value : null);
  return { patch: typeof diff.patch === 'string' ? diff.patch : '', isBinary: diff.isBinary === true, truncated: diff.truncated === true, additions: count(diff.additions), deletions: count(diff.deletions) };
}

export interface FileDiffViewProps {
  client: HostClientPort | null;
  projectPath: string;
  path: string;
  status: string;
  onBack(): void;
  onDiffRowMenu?: DiffRowMenu;
}

export function FileDiffView({ client, projectPath, path, status, onBack, onDiffRowMenu }: FileDiffViewProps) {
  const t = useSurfaceText(reviewTexts);
  const [diff, setDiff] = useState<{ key: string; value: FileDiff } | { key: string; error: string } | null>(null);
  const [viewType, setViewType] = useState<ViewType>('unified');
  const [copyNote, setCopyNote] = useState<string | null>(null);
  const key = `${projectPath}\n${path}`;
  useEffect(() => {
    if (!client) return;
    let live = true;
    void client.request({ type: 'git/diff-file', projectPath, path, scope: 'combined' }).then((response) => {
      if (!live) return;
      setDiff(response.success ? { key, value: readFileDiff(response.data) } : { key, error: response.error ?? '' });
    });
    return () => {
      live = false;
    };
  }, [client, projectPath, path, key]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      // Escape in a field elsewhere (the composer stops a run with it) is not meant for this view.
      const target = event.target instanceof HTMLElement ? event.target : null;
      const typing = target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
      if (typing && !target.closest('[data-testid="change-file-review"]')) return;
      onBack();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onBack]);

  const current = diff && diff.key === key ? diff : null;
  const value = current && 'value' in current ? current.value : null;
  const counts = value ? (value.patch ? patchLineCounts(value.patch) : { additions: value.additions, deletions: value.deletions }) : null;
  const { dir, name } = splitPath(path);
  const copy = (text: string) => {
    const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
    if (!clipboard?.writeText) return setCopyNote(t('diff.copyFailed'));
    clipboard.writeText(text).then(
      () => setCopyNote(t('diff.copied')),
      () => setCopyNote(t('diff.copyFailed')),
    );
  };
  return (
    <div className="change-file-review" data-testid="change-file-review" data-path={path}>
      <div className="tavro-review-toolbar">
        <button type="button" onClick={onBack} title={t('diff.back')}>
          ← {t('diff.back')}
        </button>
      </div>
      <div className="tavro-review-diff-head">
        <File className="tavro-review-file-icon" size={13} aria-hidden />
        <span className="tavro-review-dir">{dir}</span>
        <strong className="tavro-review-name">{name}</strong>
        {counts && counts.additions !== null && <span className="tavro-review-add">+{counts.additions}</span>}
        {counts && counts.deletions !== null && <span className="tavro-review-del">−{counts.deletions}</span>}
        {status && (
          <span className="tavro-review-status" data-status={status}>
            {gitStatusLetter(status)}
          </span>
        )}
        <span className="tavro-review-spacer" />
        {status !== 'deleted' && (
          <button
            type="button"
            title={t('diff.openHint')}
            onClick={() => openDocument({ path: absolutePath(projectPath, path), absolutePath: absolutePath(projectPath, path), relativePath: path, title: name, origin: 'changes' })}
          >
            {t('diff.open')}
          </button>
        )}
        <div className="tavro-review-switch" role="group">
          {(['unified', 'split'] as const).map((type) => (
            <button key={type} type="button" aria-pressed={viewType === type} onClick={() => setViewType(type)}>
              {t(type === 'unified' ? 'diff.unified' : 'diff.split')}
            </button>
          ))}
        </div>
        <Menu position="bottom-end" withinPortal>
          <Menu.Target>
            <button type="button" aria-label={t('diff.menu')} title={t('diff.menu')}>
              ⋯
            </button>
          </Menu.Target>
          <Menu.Dropdown>
            <Menu.Item onClick={() => copy(path)}>{t('diff.copyRelative')}</Menu.Item>
            <Menu.Item onClick={() => copy(absolutePath(projectPath, path))}>{t('diff.copyAbsolute')}</Menu.Item>
          </Menu.Dropdown>
        </Menu>
      </div>
      {copyNote && (
        <p className="tavro-review-info" role="status">
          {copyNote}
        </p>
      )}
      {!current ? (
        <p className="tavro-review-empty">{t('diff.loading')}</p>
      ) : 'error' in current ? (
        <p className="tavro-review-error" role="alert">
          {current.error}
        </p>
      ) : current.value.isBinary ? (
        <p className="tavro-review-empty">{t('diff.binary')}</p>
      ) : current.value.patch === '' ? (
        <p className="tavro-review-empty">{current.value.additions || current.value.deletions ? t('diff.countsOnly') : t('diff.empty')}</p>
      ) : (
        <>
          <PatchView
            path={path}
            patch={current.value.patch}
            viewType={viewType}
            onLineContextMenu={onDiffRowMenu ? (event, line) => onDiffRowMenu(event, { projectPath, relativePath: path, snapshotText: current.value.patch, line }) : undefined}
          />
          {current.value.truncated && <p className="tavro-review-empty">{t('diff.truncated')}</p>}
        </>
      )}
    </div>
  );
}
