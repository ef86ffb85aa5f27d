// The tray above the composer that follows an executing plan: progress, the current step, the
// steps themselves, and abort / mark done / dismiss.
import './plans.css';
import { Check, ChevronDown, ChevronUp, Circle, CircleDot, FileText, LoaderCircle, SkipForward } from 'lucide-react';
import { useContext, useState } from 'react';
import { useAppSelector } from '../../state/store';
import type { PlanRecord, PlanStep } from '../../state/types';
import { useSurfaceText } from '../text';
import { currentStep, planExecuting, trayIcon, trayVisible, trayWindow } from './planModel';
import { lazySurface } from '../lazySurface';
import { PlanSurfaceContext, usePlanActions } from './planSurface';
import { planTexts } from './plans.i18n';

// The plan's document renders Markdown: it loads when first opened, not with the composer.
const PlanDocumentDialog = lazySurface(() => import('./PlanDocumentDialog'), 'PlanDocumentDialog');

/** The tray of the active session's plan, while the plan has open steps and is being carried out. */
export function PlanTray() {
  const surface = useContext(PlanSurfaceContext);
  const plan = useAppSelector((s) => (s.activeSessionId ? s.plansBySession[s.activeSessionId] : undefined));
  if (!surface || !trayVisible(plan, surface.conversation)) return null;
  return <Tray key={plan.id} plan={plan} />;
}

function StepIcon({ step, executing }: { step: PlanStep; executing: boolean }) {
  if (step.status === 'done') return <Check size={13} aria-hidden />;
  if (step.status === 'skipped') return <SkipForward size={13} aria-hidden />;
  if (step.status === 'active') return executing ? <LoaderCircle size={13} className="plan-spin" aria-hidden /> : <CircleDot size={13} aria-hidden />;
  return <Circle size={13} aria-hidden />;
}

function Tray({ plan }: { plan: PlanRecord }) {
  const t = useSurfaceText(planTexts);
  const actions = usePlanActions();
  const [expanded, setExpanded] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const [busy, setBusy] = useState(false);
  const [showDocument, setShowDocument] = useState(false);
  const executing = planExecuting(plan);
  const icon = trayIcon(plan);
  const done = plan.steps.filter((step) => step.status === 'done').length;
  const current = currentStep(plan);
  const summary = current ? `${t('tray.current')}${current.title}` : done === plan.steps.length ? t('tray.allDone') : plan.title;
  const window = showAll ? { start: 0, end: plan.steps.length, hidden: 0 } : trayWindow(plan.steps);
  const act = async (run: () => Promise<unknown>) => {
    if (busy) return;
    setBusy(true);
    try {
      await run();
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="plan-todo-tray" data-testid="plan-todo-tray" data-state={icon}>
      <div className="plan-tray-head">
        <button
          type="button"
          className="plan-tray-toggle"
          aria-expanded={expanded}
          title={expanded ? t('tray.collapse') : t('tray.expand')}
          onClick={() => setExpanded(!expanded)}
        >
          <span className={`plan-tray-icon is-${icon}`} data-icon={icon}>
            {icon === 'running' ? <LoaderCircle size={14} className="plan-spin" aria-hidden /> : icon === 'done' ? <Check size={14} aria-hidden /> : <Circle size={14} aria-hidden />}
          </span>
          <span className="plan-tray-label">{t('tray.label')}</span>
          <span className="plan-tray-count">{`${done} / ${plan.steps.length}`}</span>
          {!expanded && <span className="plan-tray-summary">{summary}</span>}
          {expanded ? <ChevronUp size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
        </button>
        <div className="plan-tray-actions">
          <button type="button" title={t('tray.document.title')} onClick={() => setShowDocument(true)}>
            <FileText size={13} aria-hidden /> {t('tray.document')}
          </button>
          {executing ? (
            <button type="button" className="is-danger" title={t('tray.abort.title')} disabled={busy || !actions} onClick={() => void act(() => actions!.abort(plan))}>
              {t('tray.abort')}
            </button>
          ) : (
            <>
              <button type="button" title={t('tray.markDone.title')} disabled={busy || !actions} onClick={() => void act(() => actions!.setStatus(plan, 'done'))}>
                {t('tray.markDone')}
              </button>
              <button type="button" title={t('tray.dismiss.title')} disabled={busy || !actions} onClick={() => void act(() => actions!.setStatus(plan, 'abandoned'))}>
                {t('tray.dismiss')}
              </button>
            </>
          )}
        </div>
      </div>
      {expanded && (
        <ol className="plan-tray-steps" start={window.start + 1}>
          {plan.steps.slice(window.start, window.end).map((step) => (
            <li key={step.id} className={`plan-tray-step is-${step.status}`} data-step-id={step.id} data-status={step.status}>
              <StepIcon step={step} executing={executing} />
              <span className="plan-tray-step-title">{step.title}</span>
              {step.status === 'active' && executing && <span className="plan-tray-running">{t('tray.running')}</span>}
            </li>
          ))}
          {window.hidden > 0 && (
            <li>
              <button type="button" className="plan-tray-more" onClick={() => setShowAll(true)}>
                {t('tray.more', { n: window.hidden })}
              </button>
            </li>
          )}
        </ol>
      )}
      {showDocument && <PlanDocumentDialog plan={plan} filePath={null} onClose={() => setShowDocument(false)} />}
    </div>
  );
}
