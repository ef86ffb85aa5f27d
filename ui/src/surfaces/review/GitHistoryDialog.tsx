// Git history and branches: the branch, recent commits, checkout of a ref and a new branch, each
// after a confirmation.
import { Modal } from '@mantine/core';
import '../../styles/mantineDialogs.css';
import { useEffect, useState } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import { gitBranchLabel, readGitStatus, type GitStatusSnapshot } from '../../host/vocabulary/git';
import { useSurfaceText } from '../text';
import { ConfirmDialog, type ConfirmQuestion } from './ConfirmDialog';
import { reviewTexts } from './review.i18n';
import { relativeTime } from './reviewModel';

interface CommitRow {
  hash: string;
  subject: string;
  date: string;
}

function readCommits(data: unknown): CommitRow[] {
  const list = (data as { commits?: unknown } | null)?.commits;
  return (Array.isArray(list) ? list : []).flatMap((raw) => {
    const commit = (raw ?? {}) as Record<string, unknown>;
    return typeof commit.hash === 'string' ? [{ hash: commit.hash, subject: typeof commit.subject === 'string' ? commit.subject : '', date: typeof commit.date === 'string' ? commit.date : '' }] : [];
  });
}

export interface GitHistoryDialogProps {
  client: HostClientPort | null;
  projectPath: string | null;
  onClose(): void;
  /** After a checkout or a new branch, so the changes list reloads. */
  onChanged?(): void;
}

export function GitHistoryDialog({ client, projectPath, onClose, onChanged }: GitHistoryDialogProps) {
  const t = useSurfaceText(reviewTexts);
  const [loaded, setLoaded] = useState<{ status: GitStatusSnapshot; commits: CommitRow[]; at: number } | { error: string } | null>(null);
  const [reload, setReload] = useState(0);
  const [form, setForm] = useState<'checkout' | 'branch' | null>(null);
  const [value, setValue] = useState('');
  const [notice, setNotice] = useState<{ level: 'info' | 'error'; text: string } | null>(null);
  const [question, setQuestion] = useState<ConfirmQuestion | null>(null);

  useEffect(() => {
    if (!client || !projectPath) return;
    let live = true;
    void Promise.all([client.request({ type: 'git/status', projectPath }), client.request({ type: 'git/log-graph', projectPath, limit: 30 })]).then(([status, log]) => {
      if (!live) return;
      if (!status.success) setLoaded({ error: status.error ?? '' });
      else if (!log.success) setLoaded({ error: log.error ?? '' });
      else setLoaded({ status: readGitStatus(status.data), commits: readCommits(log.data), at: Date.now() });
    });
    return () => {
      live = false;
    };
  }, [client, projectPath, reload]);

  const submit = () => {
    const ref = value.trim();
    if (!ref || !form || !client || !projectPath) return;
    const checkout = form === 'checkout';
    setQuestion({
      title: t('git.confirm'),
      message: t(checkout ? 'git.confirmCheckout' : 'git.confirmCreate', { ref }),
      run: () =>
        void client
          .request(checkout ? { type: 'git/checkout', input: { projectPath, ref } } : { type: 'git/branch-create', input: { projectPath, name: ref, checkout: true } })
          .then((response) => {
            setNotice(response.success ? { level: 'info', text: gitBranchLabelAfter(response.data) ?? ref } : { level: 'error', text: response.error ?? '' });
            if (response.success) {
              setForm(null);
              setValue('');
              onChanged?.();
            }
            setReload((n) => n + 1);
          }),
    });
  };

  return (
    <Modal opened onClose={onClose} title={t('git.title')} size="lg" data-testid="git-history" closeButtonProps={{ 'aria-label': t('git.close') }}>
      {!projectPath ? (
        <p className="tavro-review-empty">{t('git.noProject')}</p>
      ) : !loaded ? (
        <p className="tavro-review-empty">{t('loading')}</p>
      ) : 'error' in loaded ? (
        <p className="tavro-review-error" role="alert">
          {loaded.error}
        </p>
      ) : (
        <div className="tavro-git-history">
          <p className="tavro-review-branch" data-testid="git-history-branch">
            {gitBranchLabel(loaded.status.branch)}
          </p>
          {notice && (
            <p className={notice.level === 'error' ? 'tavro-review-error' : 'tavro-review-info'} role={notice.level === 'error' ? 'alert' : 'status'}>
              {notice.text}
            </p>
          )}
          <div className="tavro-review-commit-actions">
            <button type="button" aria-pressed={form === 'checkout'} onClick={() => setForm(form === 'checkout' ? null : 'checkout')}>
              {t('git.checkout')}
            </button>
            <button type="button" aria-pressed={form === 'branch'} onClick={() => setForm(form === 'branch' ? null : 'branch')}>
              {t('git.newBranch')}
            </button>
          </div>
          {form && (
            <div className="tavro-review-commit-row">
              <input
                type="text"
                autoFocus
                value={value}
                placeholder={t(form === 'checkout' ? 'git.ref' : 'git.branchName')}
                aria-label={t(form === 'checkout' ? 'git.ref' : 'git.branchName')}
                onChange={(event) => setValue(event.currentTarget.value)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
                    event.preventDefault();
                    submit();
                  } else if (event.key === 'Escape') {
                    // Escape closes the field, not the whole dialog.
                    event.stopPropagation();
                    event.preventDefault();
                    setForm(null);
                  }
                }}
              />
              <button type="button" disabled={value.trim() === ''} onClick={submit}>
                {t(form === 'checkout' ? 'git.checkoutButton' : 'git.create')}
              </button>
            </div>
          )}
          <h4>{t('git.recent')}</h4>
          <ul className="tavro-git-commits">
            {loaded.commits.map((commit) => {
              const when = relativeTime(commit.date, loaded.at);
              return (
                <li key={commit.hash} data-hash={commit.hash}>
                  <code>{commit.hash.slice(0, 7)}</code>
                  <span className="tavro-git-subject">{commit.subject}</span>
                  <span className="tavro-git-when">{when.key === 'git.justNow' ? t(when.key) : t(when.key, { n: when.n })}</span>
                </li>
              );
            })}
          </ul>
        </div>
      )}
      <ConfirmDialog question={question} onClose={() => setQuestion(null)} />
    </Modal>
  );
}

/** The branch a checkout answered with (its status), for the notice. */
function gitBranchLabelAfter(data: unknown): string | null {
  const snapshot = readGitStatus(data);
  return snapshot.isRepository ? gitBranchLabel(snapshot.branch) : null;
}
