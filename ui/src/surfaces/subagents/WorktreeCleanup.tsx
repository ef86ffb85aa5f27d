// The worktree section of the tasks panel and the orchestration settings: how much the
// subagents' worktrees hold, how much can go, and the clean-up behind a confirmation. The host
// previews all of its worktrees at once; the panel looks again when its tasks change.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { failureText } from '../../host/failureText';
import { newIdempotencyKey, type HostClientPort } from '../../state/hostPort';
import { useOptionalNotices } from '../frame/Notices';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { subagentTexts } from './subagents.i18n';
import { formatBytes, previewShown, readWorktreePreview, type WorktreePreview } from './worktreeModel';

/** Whether the host offers both the preview and the clean-up; the section needs the two. */
export function offersWorktreeCleanup(client: HostClientPort | null): boolean {
  return (client?.supportsCommand('subagent/worktree-gc-preview') ?? false) && (client?.supportsCommand('subagent/worktree-gc') ?? false);
}

/** `showEmpty` keeps the section up when there is nothing to clean, as the settings page wants. */
export function WorktreeCleanup({ client, refreshKey, showEmpty = false }: { client: HostClientPort | null; refreshKey: string; showEmpty?: boolean }) {
  const t = useSurfaceText(subagentTexts);
  const locale = useSurfaceLocale();
  const notices = useOptionalNotices();
  const [preview, setPreview] = useState<WorktreePreview | null>(null);
  const [cleaning, setCleaning] = useState(false);
  const [asking, setAsking] = useState(false);
  const [cleaned, setCleaned] = useState(0);
  const ticket = useRef(0);
  const offered = offersWorktreeCleanup(client);

  useEffect(() => {
    if (!client || !offered) return;
    const mine = ++ticket.current;
    void client.request({ type: 'subagent/worktree-gc-preview' }).then((response) => {
      // A failed preview leaves the section as it was: nothing here is worth an error of its own.
      if (mine === ticket.current && response.success) setPreview(readWorktreePreview(response.data));
    });
  }, [client, offered, refreshKey, cleaned]);

  const clean = async () => {
    setAsking(false);
    if (!client || cleaning) return;
    setCleaning(true);
    try {
      const response = await client.request({ type: 'subagent/worktree-gc' }, { idempotencyKey: newIdempotencyKey() });
      if (!response.success) notices?.show({ tone: 'error', title: t('gc.failed'), message: failureText(response, locale) ?? response.error ?? '' });
    } finally {
      setCleaning(false);
      setCleaned((n) => n + 1);
    }
  };

  if (!offered || preview === null || (!showEmpty && !previewShown(preview))) return null;
  const size = formatBytes(preview.reclaimableBytes);
  return (
    <section className="subagent-worktrees" data-testid="subagent-worktrees">
      <div className="subagent-panel-head">
        <span>{t('gc.summary', { size: formatBytes(preview.totalBytes), n: preview.reclaimableCount })}</span>
        <button type="button" className="subagent-result-resolve" disabled={cleaning || preview.reclaimableCount === 0} onClick={() => setAsking(true)}>
          {cleaning ? t('gc.cleaning') : t('gc.clean')}
        </button>
      </div>
      {preview.foreignCount > 0 && <p className="subagent-worktrees-foreign">{t('gc.foreign', { n: preview.foreignCount })}</p>}
      {asking &&
        createPortal(
          <div className="tavro-overlay-scrim" onMouseDown={(e) => e.target === e.currentTarget && setAsking(false)}>
            <div className="tavro-submit-dialog subagent-stop-dialog" role="alertdialog" aria-modal="true" aria-label={t('gc.confirmTitle')} data-testid="subagent-gc-confirm" onKeyDown={(e) => e.key === 'Escape' && setAsking(false)}>
              <h2>{t('gc.confirmTitle')}</h2>
              <p>{t('gc.confirmBody', { n: preview.reclaimableCount, size })}</p>
              <div className="tavro-submit-dialog-actions">
                <button type="button" autoFocus onClick={() => setAsking(false)}>
                  {t('confirm.cancel')}
                </button>
                <button type="button" className="is-danger" onClick={() => void clean()}>
                  {t('gc.clean')}
                </button>
              </div>
            </div>
          </div>,
          document.body,
        )}
    </section>
  );
}
