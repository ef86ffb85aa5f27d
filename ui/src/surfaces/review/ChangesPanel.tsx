// The working-tree changes of the project: status and line counts, staging, committing, and one
// file's diff at a time.
import { Menu } from '@mantine/core';
import '../../styles/mantinePopups.css';
import { File } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import { gitBranchLabel, gitStatusLetter, readGitDiffSummary, readGitStatus, type GitDiffSummary, type GitStatusSnapshot } from '../../host/vocabulary/git';
import { useSurfaceText } from '../text';
import { ConfirmDialog, type ConfirmQuestion } from './ConfirmDialog';
import { FileDiffView } from './FileDiffView';
import { GitHistoryDialog } from './GitHistoryDialog';
import { UndoHistoryDialog } from './UndoHistoryDialog';
import { reviewTexts } from './review.i18n';
import { splitPath } from './reviewModel';
import type { DiffRowMenu } from './ReviewPanel';

type Loaded = { status: GitStatusSnapshot; summary: GitDiffSummary | null } | { error: string } | null;
type Notice = { level: 'info' | 'error'; text: string } | null;

export interface ChangesPanelProps {
  client: HostClientPort | null;
  projectPath: string | null;
  onDiffRowMenu?: DiffRowMenu;
}

// A commit message being written survives switching sections or tabs (the panel unmounts), per project.
const commitDrafts = new Map<string, string>();
const MAX_DRAFTS = 20;

function keepDraft(projectPath: string, text: string): void {
  commitDrafts.delete(projectPath);
  if (text === '') return;
  commitDrafts.set(projectPath, text);
  if (commitDrafts.size > MAX_DRAFTS) commitDrafts.delete(commitDrafts.keys().next().value as string);
}

export function ChangesPanel({ client, projectPath, onDiffRowMenu }: ChangesPanelProps) {
  const t = useSurfaceText(reviewTexts);
  const [loaded, setLoaded] = useState<Loaded>(null);
  const [reload, setReload] = useState(0);
  const [selected, setSelected] = useState<string[]>([]);
  const [opened, setOpened] = useState<string | null>(null);
  const [message, setMessageState] = useState(() => (projectPath ? (commitDrafts.get(projectPath) ?? '') : ''));
  const setMessage = (text: string) => {
    setMessageState(text);
    if (projectPath) keepDraft(projectPath, text);
  };
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);
  const [question, setQuestion] = useState<ConfirmQuestion | null>(null);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [undoHistoryOpen, setUndoHistoryOpen] = useState(false);

  useEffect(() => {
    if (!client || !projectPath) return;
    let live = true;
    void Promise.all([client.request({ type: 'git/status', projectPath }), client.request({ type: 'git/diff-summary', projectPath })]).then(([status, summary]) => {
      if (!live) return;
      if (!status.success) {
        setLoaded({ error: status.error ?? '' });
        return;
      }
      const snapshot = readGitStatus(status.data);
      setLoaded({ status: snapshot, summary: summary.success ? readGitDiffSummary(summary.data) : null });
      // The selection keeps only paths still changed; an opened file that is gone falls back to the first.
      const paths = new Set(snapshot.changedFiles.map((file) => file.path));
      setSelected((list) => list.filter((path) => paths.has(path)));
      setOpened((path) => (path === null || paths.has(path) ? path : (snapshot.changedFiles[0]?.path ?? null)));
    });
    return () => {
      live = false;
    };
  }, [client, projectPath, reload]);

  const act = useCallback(
    async (command: Record<string, unknown> & { type: string }, done: string) => {
      if (!client) return;
      setBusy(true);
      const response = await client.request(command);
      setBusy(false);
      setNotice(response.success ? { level: 'info', text: done } : { level: 'error', text: response.error ?? '' });
      setReload((n) => n + 1);
    },
    [client],
  );

  if (!projectPath) return <p className="tavro-review-empty">{t('changes.noProject')}</p>;
  const status = loaded && 'status' in loaded ? loaded.status : null;
  const counts = loaded && 'status' in loaded ? loaded.summary : null;
  const files = status?.changedFiles ?? [];
  const stagedCount = files.filter((file) => file.staged).length;

  if (opened && status) {
    const file = files.find((entry) => entry.path === opened);
    return (
      <FileDiffView
        client={client}
        projectPath={projectPath}
        path={opened}
        status={file?.status ?? ''}
        onBack={() => setOpened(null)}
        onDiffRowMenu={onDiffRowMenu}
      />
    );
  }

  const stage = () => {
    const all = selected.length === 0;
    setQuestion({
      title: all ? t('stage.confirmAll') : t('stage.confirm'),
      ...(all ? {} : { detail: selected.join('\n') }),
      run: () => void act({ type: 'git/stage', input: { projectPath, paths: selected } }, t('stage.done')),
    });
  };
  const unstage = () => {
    const all = selected.length === 0;
    setQuestion({
      title: all ? t('unstage.confirmAll') : t('unstage.confirm'),
      ...(all ? {} : { detail: selected.join('\n') }),
      run: () => void act({ type: 'git/unstage', input: { projectPath, paths: selected } }, t('unstage.done')),
    });
  };
  const canCommit = !busy && message.trim() !== '' && stagedCount > 0;
  const commit = () => {
    if (!canCommit) return;
    const text = message.trim();
    setQuestion({
      title: t('commit.confirm'),
      detail: text,
      run: () =>
        void act({ type: 'git/commit', input: { projectPath, message: text } }, t('commit.done')).then(() => setMessage('')),
    });
  };

  return (
    <div className="changes-panel" data-testid="changes-panel">
      <div className="tavro-review-toolbar">
        <strong className="tavro-review-heading">{t('changes.heading')}</strong>
        {status?.isRepository && (
          <span className="tavro-review-branch" data-testid="changes-branch">
            {gitBranchLabel(status.branch)}
            {status.branch.upstreamBranch && ` · ${status.branch.upstreamBranch} ↑${status.branch.ahead} ↓${status.branch.behind}`}
            {status.branch.dirty && <span className="tavro-review-dirty" aria-hidden> •</span>}
          </span>
        )}
        <span className="tavro-review-spacer" />
        {status?.isRepository && (
          <button type="button" onClick={() => setHistoryOpen(true)}>
            {t('git.title')}
          </button>
        )}
        <button type="button" aria-label={t('changes.refresh')} title={t('changes.refresh')} onClick={() => setReload((n) => n + 1)}>
          ↻
        </button>
        {client?.supportsCommand('turn-changes/operations') && (
          <Menu position="bottom-end" withinPortal>
            <Menu.Target>
              <button type="button" aria-label={t('changes.more')} title={t('changes.more')}>
                ⋯
              </button>
            </Menu.Target>
            <Menu.Dropdown>
              <Menu.Item onClick={() => setUndoHistoryOpen(true)}>{t('history.title')}</Menu.Item>
            </Menu.Dropdown>
          </Menu>
        )}
      </div>
      {notice && (
        <p className={notice.level === 'error' ? 'tavro-review-error' : 'tavro-review-info'} role={notice.level === 'error' ? 'alert' : 'status'} data-testid="review-notice">
          {notice.text}
        </p>
      )}
      {!loaded ? (
        <p className="tavro-review-empty">{t('loading')}</p>
      ) : 'error' in loaded ? (
        <p className="tavro-review-error" role="alert">
          {loaded.error}
        </p>
      ) : !loaded.status.isRepository ? (
        <p className="tavro-review-empty">{t('changes.notRepository')}</p>
      ) : files.length === 0 ? (
        <p className="tavro-review-empty">
          {t('changes.clean')}
          {counts && ` +${counts.totalAdditions} / −${counts.totalDeletions}`}
        </p>
      ) : (
        <>
          <ul className="tavro-review-files">
            {files.map((file) => {
              const counted = counts?.files.find((entry) => entry.path === file.path);
              const { dir, name } = splitPath(file.path);
              return (
                <li key={file.path} data-path={file.path} data-status={file.status} className="tavro-review-file">
                  <input
                    type="checkbox"
                    aria-label={t('changes.select', { path: file.path })}
                    checked={selected.includes(file.path)}
                    onChange={(event) => {
                      const on = event.currentTarget.checked;
                      setSelected((list) => (on ? [...list, file.path] : list.filter((path) => path !== file.path)));
                    }}
                  />
                  <button type="button" className="tavro-review-file-open" onClick={() => setOpened(file.path)}>
                    <File className="tavro-review-file-icon" size={13} aria-hidden />
                    <span className="tavro-review-status" data-status={file.status}>
                      {gitStatusLetter(file.status)}
                    </span>
                    <span className="tavro-review-dir">{dir}</span>
                    <span className="tavro-review-name">{name}</span>
                    {counted && (
                      <>
                        <span className="tavro-review-add">+{counted.additions}</span>
                        <span className="tavro-review-del">−{counted.deletions}</span>
                      </>
                    )}
                    {file.staged && <span className="tavro-review-staged" title={t('stage.done')}>S</span>}
                  </button>
                </li>
              );
            })}
          </ul>
          <div className="tavro-review-commit" data-testid="commit-bar">
            <span className="tavro-review-count">{t('changes.stagedCount', { n: stagedCount, m: files.length })}</span>
            <div className="tavro-review-commit-actions">
              <button type="button" disabled={busy} onClick={stage}>
                {selected.length > 0 ? t('stage.selected') : t('stage.all')}
              </button>
              <button type="button" disabled={busy || stagedCount === 0} onClick={unstage}>
                {selected.length > 0 ? t('unstage.selected') : t('unstage.all')}
              </button>
            </div>
            <div className="tavro-review-commit-row">
              <input
                type="text"
                value={message}
                placeholder={t('commit.placeholder')}
                aria-label={t('commit.placeholder')}
                onChange={(event) => setMessage(event.currentTarget.value)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
                    event.preventDefault();
                    commit();
                  }
                }}
              />
              <button type="button" disabled={!canCommit} onClick={commit}>
                {t('commit')}
              </button>
            </div>
          </div>
        </>
      )}
      <ConfirmDialog question={question} onClose={() => setQuestion(null)} />
      {undoHistoryOpen && <UndoHistoryDialog client={client} projectPath={projectPath} onClose={() => setUndoHistoryOpen(false)} onChanged={() => setReload((n) => n + 1)} />}
      {historyOpen && <GitHistoryDialog client={client} projectPath={projectPath} onClose={() => setHistoryOpen(false)} onChanged={() => setReload((n) => n + 1)} />}
    </div>
  );
}
