// The way to the Agent & Workflows page, which the navigation does not list: a card on the pages
// whose subjects it continues (hooks run by automation, the default run mode the rules refine).
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame } from '../settings/fields';
import { useSurfaceText } from '../text';
import { agentWorkflowsTexts } from './agentWorkflows.i18n';

export function AgentWorkflowsLink({ openPage }: SettingsCardProps) {
  const t = useSurfaceText(agentWorkflowsTexts);
  return (
    <SettingsCardFrame title={t('link.title')} hint={t('link.hint')} testId="agent-workflows-link">
      <button type="button" data-testid="open-agent-workflows" onClick={() => openPage('agent')}>
        {t('link.open')}
      </button>
    </SettingsCardFrame>
  );
}
