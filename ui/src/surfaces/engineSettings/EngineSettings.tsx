// The agent engines section of the settings page: which engines the host offers, whether each is
// ready, the one new sessions use, and a fresh check of their state.
import { useMemo, useState } from 'react';
import type { HostClient } from '../../host/client';
import type { AppStore } from '../../state/store';
import { useAppSelector } from '../../state/store';
import { engineCards } from '../runStatus/emptyStage';
import { BADGE_KEYS } from '../runStatus/EmptyStageLanding';
import { runStatusTexts } from '../runStatus/runStatus.i18n';
import { useSurfaceText } from '../text';
import { engineSettingsTexts } from './engineSettings.i18n';
import './engineSettings.css';

export interface EngineSettingsProps {
  store: AppStore;
  client: HostClient | null;
}

export function EngineSettings({ store, client }: EngineSettingsProps) {
  const t = useSurfaceText(engineSettingsTexts);
  const tr = useSurfaceText(runStatusTexts);
  const agents = useAppSelector((s) => s.externalAgents, Object.is, store);
  const draftAgentId = useAppSelector((s) => s.draftAgentId, Object.is, store);
  const cards = useMemo(() => engineCards(agents), [agents]);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const refresh = async () => {
    if (!client || checking) return;
    setChecking(true);
    setError(null);
    const response = await client.request({ type: 'agents/status', refresh: true });
    setChecking(false);
    const list = (response.data as { agents?: unknown } | undefined)?.agents;
    if (!response.success || !Array.isArray(list)) {
      setError(t('engines.refreshFailed', { error: response.error ?? '' }));
      return;
    }
    store.dispatch({ type: 'agents/set-all', agents: list.filter((a): a is Record<string, unknown> & { agentId: string } => typeof a?.agentId === 'string') });
  };

  return (
    <section className="tavro-engine-settings" data-settings-section="agents" data-testid="engine-settings" tabIndex={-1}>
      <h3>{t('engines.title')}</h3>
      <p>{t('engines.hint')}</p>
      <ul role="radiogroup" aria-label={t('engines.title')}>
        {cards.map((card) => (
          <li key={card.agentId}>
            <label>
              <input
                type="radio"
                name="tavro-draft-engine"
                checked={card.agentId === draftAgentId}
                disabled={card.needsSetup}
                onChange={() => store.dispatch({ type: 'draft/set-agent', agentId: card.agentId })}
              />
              <span>{card.label === null ? tr('engine.builtinName') : tr('engine.name', { label: card.label })}</span>
              <span className="tavro-engine-badge" data-badge={card.badge}>
                {tr(BADGE_KEYS[card.badge])}
              </span>
            </label>
          </li>
        ))}
      </ul>
      <button type="button" disabled={!client || checking} onClick={() => void refresh()}>
        {checking ? t('engines.refreshing') : t('engines.refresh')}
      </button>
      {error && <p role="alert">{error}</p>}
    </section>
  );
}
