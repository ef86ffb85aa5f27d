// The landing of an empty stage: its own module, so the first screen does not bring the run
// status cards of a transcript along.
import './emptyStage.css';
import { useSurfaceText } from '../text';
import type { EngineBadge, EngineCard } from './emptyStage';
import { emptyStageTexts, type EmptyStageTextKey } from './emptyStage.i18n';
import { useNow } from './useNow';

export interface RecentSession {
  id: string;
  name: string;
  updatedAt: number;
  running: boolean;
}

function age(ms: number): string {
  const minutes = Math.floor(ms / 60_000);
  if (minutes < 1) return 'now';
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d`;
  if (days < 365) return `${Math.floor(days / 30)}mo`;
  return `${Math.floor(days / 365)}y`;
}

export const BADGE_KEYS: Record<EngineBadge, EmptyStageTextKey> = {
  'built-in': 'engine.builtIn',
  ready: 'engine.ready',
  'sign-in': 'engine.signIn',
  'cli-missing': 'engine.cliMissing',
  'not-ready': 'engine.notReady',
};

export interface EmptyStageLandingProps {
  recent: RecentSession[];
  total: number;
  onOpen(id: string): void;
  /** Engines to start a session with; the choice shows only when there is more than one. */
  engines?: EngineCard[];
  selectedEngine?: string;
  onSelectEngine?(agentId: string): void;
  onConfigureEngine?(agentId: string): void;
  onShowAll?(): void;
}

/** The landing shown when no conversation is open. */
export function EmptyStageLanding({ recent, total, onOpen, engines = [], selectedEngine, onSelectEngine, onConfigureEngine, onShowAll }: EmptyStageLandingProps) {
  const t = useSurfaceText(emptyStageTexts);
  const now = useNow(60_000);
  const choose = (index: number) => {
    const card = engines[(index + engines.length) % engines.length];
    if (card) onSelectEngine?.(card.agentId);
    return card;
  };
  const onEngineKey = (event: React.KeyboardEvent<HTMLDivElement>, index: number) => {
    const step = event.key === 'ArrowRight' || event.key === 'ArrowDown' ? 1 : event.key === 'ArrowLeft' || event.key === 'ArrowUp' ? -1 : 0;
    if (step !== 0) {
      event.preventDefault();
      const card = choose(index + step);
      if (card) event.currentTarget.parentElement?.querySelector<HTMLElement>(`[data-agent-id="${CSS.escape(card.agentId)}"]`)?.focus();
    } else if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      choose(index);
    }
  };
  const selected = engines.some((card) => card.agentId === selectedEngine) ? selectedEngine : engines[0]?.agentId;
  return (
    <div className="empty-stage-landing" data-testid="empty-stage-landing">
      <div className="empty-stage-seal" aria-hidden>
        砚
      </div>
      <h2>{t('empty.heading')}</h2>
      {engines.length > 1 && (
        <div className="empty-stage-engines" role="radiogroup" aria-label={t('engine.group')} data-testid="engine-cards">
          {engines.map((card, index) => (
            <div
              key={card.agentId}
              className="empty-stage-engine"
              role="radio"
              aria-checked={card.agentId === selected}
              tabIndex={card.agentId === selected ? 0 : -1}
              data-agent-id={card.agentId}
              onClick={() => choose(index)}
              onKeyDown={(event) => onEngineKey(event, index)}
            >
              <span className="empty-stage-engine-name">{card.label === null ? t('engine.builtinName') : t('engine.name', { label: card.label })}</span>
              <span className="empty-stage-engine-badge" data-badge={card.badge}>
                {t(BADGE_KEYS[card.badge])}
              </span>
              {card.needsSetup && (
                <a
                  href="#settings/agents"
                  onClick={(event) => {
                    event.preventDefault();
                    event.stopPropagation();
                    onConfigureEngine?.(card.agentId);
                  }}
                >
                  {t('engine.configure')}
                </a>
              )}
            </div>
          ))}
        </div>
      )}
      {recent.length > 0 && (
        <section className="empty-stage-recent">
          <h3>{t('empty.recent')}</h3>
          <ul>
            {recent.slice(0, 4).map((session) => (
              <li key={session.id}>
                <button type="button" onClick={() => onOpen(session.id)}>
                  {session.running && <span className="empty-stage-running-dot" aria-hidden />}
                  <span>{session.name}</span>
                  <span className="empty-stage-age">{age(now - session.updatedAt)}</span>
                </button>
              </li>
            ))}
          </ul>
          {onShowAll ? (
            <button type="button" className="empty-stage-all" onClick={onShowAll}>
              {t('empty.all', { n: total })}
            </button>
          ) : (
            <span className="empty-stage-all">{t('empty.all', { n: total })}</span>
          )}
        </section>
      )}
    </div>
  );
}
