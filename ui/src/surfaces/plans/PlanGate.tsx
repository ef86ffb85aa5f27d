// The card under a turn that presented a plan: once its run has finished, the user chooses whether
// the plan runs inline in this session or in isolated subagent slices.
import './plans.css';
import { useContext, useEffect, useMemo, useState } from 'react';
import { readPlan } from '../../state/plans';
import { useAppSelector } from '../../state/store';
import type { ChatMessage, PlanExecutionMode, PlanRecord, RunRecord } from '../../state/types';
import { useSurfaceText } from '../text';
import { gateState, gateVisible, isolatableCount, recommendedMode, turnPlanOffer, type PlanOffer } from './planModel';
import { PlanDocumentDialog } from './PlanDocumentDialog';
import { PlanSurfaceContext, usePlanActions } from './planSurface';
import { planTexts } from './plans.i18n';

export interface TurnPlanGateProps {
  messages: readonly ChatMessage[];
  runs: Record<string, RunRecord>;
  /** The turn is still streaming. */
  live: boolean;
}

/** The gate of a turn, when the turn offers a plan and its run has finished. */
export function TurnPlanGate({ messages, runs, live }: TurnPlanGateProps) {
  const surface = useContext(PlanSurfaceContext);
  const offer = useMemo(() => turnPlanOffer(messages), [messages]);
  if (!surface || !offer) return null;
  const turnStreaming = live || messages.some((message) => message.status === 'streaming');
  const run = offer.runId ? runs[offer.runId] : undefined;
  if (!gateVisible(offer, { conversation: surface.conversation, turnStreaming, run })) return null;
  return <PlanGate offer={offer} />;
}

function PlanGate({ offer }: { offer: PlanOffer }) {
  const t = useSurfaceText(planTexts);
  const surface = useContext(PlanSurfaceContext)!;
  const actions = usePlanActions();
  const presented = offer.presentation.plan;
  const stored = useAppSelector((s) => s.plansBySession[presented.sessionId]);
  // After a reload the store knows no plan until the host pushes one; ask once, so an executed or
  // replaced plan is not offered again.
  const [fetched, setFetched] = useState<PlanRecord | null | undefined>(undefined);
  useEffect(() => {
    if (stored || !surface.client) return;
    let live = true;
    void surface.client.request({ type: 'plan/get', sessionId: presented.sessionId }).then((response) => {
      if (!live || !response.success) return;
      const raw = (response.data as { plan?: unknown } | undefined)?.plan;
      setFetched(raw === null || raw === undefined ? null : readPlan(raw));
    });
    return () => {
      live = false;
    };
  }, [stored, surface.client, presented.sessionId]);
  const livePlan = stored ?? fetched;
  const state = gateState(presented, livePlan);
  const [busy, setBusy] = useState(false);
  const [showDocument, setShowDocument] = useState(false);
  const recommended = recommendedMode(presented);
  const modes: PlanExecutionMode[] = recommended === 'inline' ? ['inline', 'subagent-driven'] : ['subagent-driven', 'inline'];
  const isolatable = isolatableCount(presented);
  const n = presented.steps.length;
  const description =
    t(n === 1 ? 'gate.description.one' : 'gate.description', { title: presented.title, n }) + (isolatable > 0 ? t('gate.isolatable', { k: isolatable }) : '');
  const executionError = livePlan && livePlan.id === presented.id && livePlan.execution?.status === 'failed' ? livePlan.execution.error : undefined;
  const choose = async (mode: PlanExecutionMode) => {
    if (!actions || busy) return;
    setBusy(true);
    try {
      await actions.execute(offer.presentation, mode);
    } finally {
      setBusy(false);
    }
  };
  const documentPlan = livePlan && livePlan.id === presented.id ? livePlan : presented;
  return (
    <>
      <div
        className={`plan-execution-gate is-${state}`}
        data-testid="plan-execution-gate"
        data-action-state={state}
        role="group"
        tabIndex={0}
        title={t('gate.open')}
        aria-label={t('gate.heading')}
        onClick={(e) => {
          if ((e.target as HTMLElement).closest('button')) return;
          setShowDocument(true);
        }}
        onKeyDown={(e) => {
          if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
          e.preventDefault();
          setShowDocument(true);
        }}
      >
        <span className={`plan-gate-pill is-${state}`}>{t(`gate.state.${state}`)}</span>
        <h3 className="plan-gate-heading">{t('gate.heading')}</h3>
        <p className="plan-gate-description">{description}</p>
        {offer.presentation.displayPath && <code className="plan-gate-path">{offer.presentation.displayPath}</code>}
        {executionError && <p className="plan-gate-error">{executionError}</p>}
        <div className="plan-gate-choices">
          {modes.map((mode, index) => (
            <button
              key={mode}
              type="button"
              className={`plan-gate-choice${mode === recommended ? ' is-recommended' : ''}`}
              data-mode={mode}
              disabled={state !== 'choose' || busy}
              onClick={() => void choose(mode)}
            >
              <span className="plan-gate-badge">{index === 0 ? 'A' : 'B'}</span>
              <span>{t(`gate.mode.${mode}`)}</span>
              {mode === recommended && state === 'choose' && <span className="plan-gate-recommended">{t('gate.recommended')}</span>}
            </button>
          ))}
        </div>
      </div>
      {showDocument && <PlanDocumentDialog plan={documentPlan} filePath={offer.presentation.path} onClose={() => setShowDocument(false)} />}
    </>
  );
}
