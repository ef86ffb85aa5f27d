// The cards that stand for the goal tools in the transcript: the goal delivered, the goal
// blocked (with what it needs from the user), and the rows of a wait.
import './goal.css';
import { useContext, useEffect } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import { changeSetStore, useChangeSets } from '../review/changeSets';
import { cardVisible } from '../review/reviewModel';
import { openReviewOn } from '../review/reviewNavigation';
import { activeAgentModeSetter } from './goalActions';
import { AppStoreContext } from '../../state/store';
import { useMessageDisplay } from '../messages/messageDisplay';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { goalTexts } from './goal.i18n';
import { summaryOf, waitDuration, type GoalCard, type ToolLike } from './goalModel';

const text = (value: string | undefined): string | undefined => (value && value.trim() !== '' ? value : undefined);

function focusComposer(): void {
  document.querySelector<HTMLTextAreaElement>('[data-testid="composer-input"]')?.focus();
}

/** "Review changes" of the delivered goal: shown once the goal's run recorded changes. */
function ReviewChanges({ client, runId, label }: { client: HostClientPort; runId: string; label: string }) {
  const store = useChangeSets(changeSetStore(client));
  const appStore = useContext(AppStoreContext);
  const sessionId = appStore?.getState().activeSessionId ?? null;
  useEffect(() => {
    if (store && sessionId) store.request(sessionId, [runId]);
  }, [store, sessionId, runId]);
  const summary = store?.forRun(runId);
  if (!summary || !cardVisible(summary)) return null;
  return (
    <div className="goal-card-actions">
      <button type="button" onClick={() => openReviewOn(client, summary.changeSetId)}>
        {label}
      </button>
    </div>
  );
}

export function GoalToolCard({ tool, card }: { tool: ToolLike; card: GoalCard }) {
  const t = useSurfaceText(goalTexts);
  const locale = useSurfaceLocale();
  const display = useMessageDisplay();
  const store = useContext(AppStoreContext);
  if (card.kind === 'waiting' || card.kind === 'waited') {
    const detail = card.kind === 'waited' ? card.payload.reason : (summaryOf(tool) ?? text(tool.output));
    const seconds = card.kind === 'waited' ? card.payload.durationSeconds : undefined;
    return (
      <div className={`goal-wait-row is-${card.kind}`} data-testid="goal-wait" data-tool-call-id={tool.toolCallId}>
        {card.kind === 'waiting' && <span className="goal-spinner" aria-hidden />}
        <span className="goal-wait-label">{card.kind === 'waited' ? t('card.waited') : t('card.waiting')}</span>
        <span className="goal-wait-detail">{detail ?? (card.kind === 'waiting' ? t('card.waitingFallback') : '')}</span>
        {seconds !== undefined && <span className="goal-wait-duration">{waitDuration(seconds, locale)}</span>}
      </div>
    );
  }
  if (card.kind === 'blocked') {
    const reason = card.payload?.reason ?? text(tool.output) ?? t('card.reasonFallback');
    return (
      <section className="goal-card is-blocked" data-testid="goal-blocked-card" data-tool-call-id={tool.toolCallId}>
        <h4>{t('card.blocked')}</h4>
        <dl>
          <dt>{t('card.reason')}</dt>
          <dd>{reason}</dd>
          {card.payload?.unblockAction && (
            <>
              <dt>{t('card.needs')}</dt>
              <dd>{card.payload.unblockAction}</dd>
            </>
          )}
        </dl>
        <div className="goal-card-actions">
          <button type="button" onClick={focusComposer}>
            {t('card.answer')}
          </button>
          {store && (
            <button type="button" onClick={() => activeAgentModeSetter(store)('agent')}>
              {t('exit')}
            </button>
          )}
        </div>
      </section>
    );
  }
  const payload = card.payload;
  const summary = payload?.summary ?? text(tool.output) ?? t('card.summaryFallback');
  return (
    <section className="goal-card is-delivered" data-testid="goal-delivery-card" data-tool-call-id={tool.toolCallId}>
      <h4>✓ {t('card.delivered')}</h4>
      <dl>
        <dt>{t('card.summary')}</dt>
        <dd>{summary}</dd>
        {payload?.verification && (
          <>
            <dt>{t('card.verification')}</dt>
            <dd>
              <pre>{payload.verification}</pre>
            </dd>
          </>
        )}
        {payload?.artifacts && payload.artifacts.length > 0 && (
          <>
            <dt>{t('card.artifacts')}</dt>
            <dd className="goal-card-artifacts">
              {payload.artifacts.map((path) =>
                display.onOpenFile ? (
                  <button key={path} type="button" className="goal-card-path" onClick={() => display.onOpenFile?.(path)}>
                    {path}
                  </button>
                ) : (
                  <code key={path}>{path}</code>
                ),
              )}
            </dd>
          </>
        )}
      </dl>
      {display.client && tool.runId && <ReviewChanges client={display.client} runId={tool.runId} label={t('card.review')} />}
    </section>
  );
}
