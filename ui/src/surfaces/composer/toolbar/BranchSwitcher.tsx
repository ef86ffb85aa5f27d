import { Popover } from '@mantine/core';
import '../../../styles/mantinePopups.css';
import { useState } from 'react';
import type { HostClient } from '../../../host/client';
import { failureText } from '../../../host/failureText';
import { gitBranchLabel, readGitStatus } from '../../../host/vocabulary/git';
import { useSurfaceLocale, type SurfaceText } from '../../text';
import type { composerTexts } from '../composer.i18n';
import { checkoutConfirmation, type CheckoutConfirmation } from './statusFigures';
import { useHostData } from './useHostData';

export interface BranchSwitcherProps {
  t: SurfaceText<keyof typeof composerTexts>;
  client: HostClient | null;
  /** The session's folder: its project, or the general workspace. */
  folder: string | null;
  /** Bumped when the repository may have changed (a run ended). */
  refresh?: unknown;
  notify?(text: string): void;
}

interface GitStatus {
  branch: string | null;
  changedFiles: number;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

const readStatus = (data: unknown): GitStatus => {
  const snapshot = readGitStatus(data);
  // A folder that is not a repository has no branch to show or switch.
  if (!snapshot.isRepository) return { branch: null, changedFiles: 0 };
  return { branch: gitBranchLabel(snapshot.branch), changedFiles: snapshot.changedFiles.length };
};

const readBranches = (data: unknown): string[] => {
  const list = record(data).branches;
  return Array.isArray(list) ? list.map((entry) => (typeof entry === 'string' ? entry : String(record(entry).name ?? ''))).filter(Boolean) : [];
};

function folderName(path: string): string {
  return path.replace(/[/\\]+$/, '').split(/[/\\]/).pop() || path;
}

/**
 * The folder chip and its branch. Checking out asks first; with uncommitted changes it says they
 * go to the stash and stashes them before the checkout, so nothing is lost or silently carried.
 */
export function BranchSwitcher({ t, client, folder, refresh, notify }: BranchSwitcherProps) {
  const locale = useSurfaceLocale();
  const [opened, setOpened] = useState(false);
  const [asked, setAsked] = useState<CheckoutConfirmation | null>(null);
  const [busy, setBusy] = useState(false);
  const [changed, setChanged] = useState(0);
  const status = useHostData(client, folder ? { type: 'git/status', projectPath: folder } : null, readStatus, `${String(refresh)}:${changed}`, folder ?? undefined);
  const branches = useHostData(client, folder && opened ? { type: 'git/branch-list', projectPath: folder } : null, readBranches, changed);
  if (!folder) return null;
  const current = status.status === 'ready' ? status.value : null;

  const fail = (response: { command: string; error?: string; problem?: { code: string } }) => notify?.(t('branch.failed', { error: failureText(response, locale) ?? response.error ?? '' }));

  const checkout = async (confirmation: CheckoutConfirmation) => {
    if (!client) return;
    setBusy(true);
    try {
      if (confirmation.dirty) {
        const stashed = await client.request({ type: 'git/stash', input: { projectPath: folder } });
        if (!stashed.success) return fail(stashed);
      }
      const switched = await client.request({ type: 'git/checkout', input: { projectPath: folder, ref: confirmation.branch } });
      if (!switched.success) return fail(switched);
      notify?.(t('branch.done', { branch: confirmation.branch }));
      setAsked(null);
      setOpened(false);
    } finally {
      setBusy(false);
      setChanged((n) => n + 1);
    }
  };

  return (
    <span className="tavro-toolbar-project">
      <span className="tavro-toolbar-chip is-static" data-testid="project-chip" title={folder}>
        {folderName(folder)}
      </span>
      {current?.branch && (
        <Popover
          opened={opened}
          onChange={(next) => {
            setOpened(next);
            if (!next) setAsked(null);
          }}
          position="top-start"
          withinPortal
          shadow="md"
          width={300}
        >
          <Popover.Target>
            <button type="button" className="tavro-toolbar-chip" data-testid="branch-switcher" data-branch={current.branch} title={t('branch.switch')} onClick={() => setOpened((open) => !open)}>
              ⎇ {current.branch}
              {current.changedFiles > 0 ? ' •' : ''}
            </button>
          </Popover.Target>
          <Popover.Dropdown data-testid="branch-picker" className="tavro-toolbar-dropdown">
            {asked ? (
              <div data-testid="branch-confirm">
                <div className="tavro-toolbar-option-name">{t('branch.confirm', { branch: asked.branch })}</div>
                {asked.dirty && (
                  <p className="tavro-toolbar-warning" data-testid="branch-dirty-warning" role="alert">
                    {t('branch.dirty', { n: asked.changedFiles })}
                  </p>
                )}
                <div className="tavro-toolbar-buttons">
                  <button type="button" data-testid="branch-confirm-cancel" onClick={() => setAsked(null)} disabled={busy}>
                    {t('branch.cancel')}
                  </button>
                  <button type="button" className="tavro-toolbar-primary" data-testid="branch-confirm-ok" onClick={() => void checkout(asked)} disabled={busy}>
                    {asked.dirty ? t('branch.stashCheckout') : t('branch.checkout')}
                  </button>
                </div>
              </div>
            ) : (
              <>
                <div className="tavro-toolbar-group">{t('branch.switch')}</div>
                {branches.status === 'failed' && <div className="tavro-toolbar-note">{branches.error}</div>}
                {branches.status === 'ready' &&
                  branches.value.map((name) => (
                    <button
                      type="button"
                      key={name}
                      className={`tavro-toolbar-option${name === current.branch ? ' is-selected' : ''}`}
                      data-testid="branch-option"
                      data-branch={name}
                      aria-current={name === current.branch ? 'true' : undefined}
                      onClick={() => setAsked(checkoutConfirmation(name, current.branch, current.changedFiles))}
                    >
                      <span className="tavro-toolbar-option-name">{name}</span>
                      {name === current.branch && <span className="tavro-toolbar-option-description">{t('branch.current')}</span>}
                    </button>
                  ))}
              </>
            )}
          </Popover.Dropdown>
        </Popover>
      )}
      {status.status === 'failed' && (
        <span className="tavro-toolbar-note" data-testid="branch-none" title={status.error}>
          {t('branch.none')}
        </span>
      )}
    </span>
  );
}
