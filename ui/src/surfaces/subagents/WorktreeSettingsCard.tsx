// The worktree clean-up on the orchestration settings page: the same section as in the tasks
// panel, over every worktree the host keeps, shown even when nothing waits to be cleaned.
import './subagents.css';
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame } from '../settings/fields';
import { useSurfaceText } from '../text';
import { subagentTexts } from './subagents.i18n';
import { offersWorktreeCleanup, WorktreeCleanup } from './WorktreeCleanup';

export function WorktreeSettingsCard({ client }: Pick<SettingsCardProps, 'client'>) {
  const t = useSurfaceText(subagentTexts);
  if (!offersWorktreeCleanup(client)) return null;
  return (
    <SettingsCardFrame title={t('gc.title')} hint={t('gc.hint')} testId="settings-worktree-cleanup">
      <WorktreeCleanup client={client} refreshKey="settings" showEmpty />
    </SettingsCardFrame>
  );
}
