// What the plan gate and tray share: the host client, the runtime and the page's notices.
import { useCallback, useContext, useMemo } from 'react';
import { failureText } from '../../host/failureText';
import { newIdempotencyKey } from '../../host/principal';
import { readPlan } from '../../state/plans';
import type { PlanExecutionMode, PlanRecord } from '../../state/types';
import { useOptionalNotices } from '../frame/Notices';
import { fill, useSurfaceLocale } from '../text';
import { executionPrompt, executionRefusal, type PlanPresentation } from './planModel';
import { PlanSurfaceContext } from './planContext';
import { planTexts } from './plans.i18n';

export { PlanSurfaceContext, type PlanSurface } from './planContext';

export type PlanResult = { ok: true } | { ok: false; error: string };

export interface PlanActions {
  /** Runs the presented plan in the chosen mode, after checking it against the host's live plan. */
  execute(presentation: PlanPresentation, mode: PlanExecutionMode): Promise<PlanResult>;
  abort(plan: PlanRecord): Promise<PlanResult>;
  setStatus(plan: PlanRecord, status: 'done' | 'abandoned'): Promise<PlanResult>;
}

/** The plan commands; every refusal and host failure is shown as an error notice. */
export function usePlanActions(): PlanActions | null {
  const surface = useContext(PlanSurfaceContext);
  const notices = useOptionalNotices();
  const locale = useSurfaceLocale();
  const fail = useCallback(
    (error: string): PlanResult => {
      notices?.show({ tone: 'error', message: error });
      return { ok: false, error };
    },
    [notices],
  );
  return useMemo(() => {
    if (!surface) return null;
    const { client, runtime } = surface;
    const request = async (command: { type: string; [field: string]: unknown }, keyed: boolean) => {
      if (!client) return { ok: false as const, error: fill(planTexts['host.missing'], locale) };
      const response = await client.request(command, keyed ? { idempotencyKey: newIdempotencyKey() } : {});
      if (response.success) return { ok: true as const, data: response.data };
      return { ok: false as const, error: failureText(response, locale) ?? response.error ?? command.type };
    };
    return {
      async execute(presentation, mode) {
        const presented = presentation.plan;
        const state = runtime.store.getState();
        if (presented.sessionId !== state.activeSessionId) return fail(fill(planTexts['refuse.otherSession'], locale));
        const got = await request({ type: 'plan/get', sessionId: presented.sessionId }, false);
        if (!got.ok) return fail(got.error);
        const data = got.data as { plan?: unknown } | undefined;
        const live = data?.plan === null || data?.plan === undefined ? null : readPlan(data.plan);
        if (live) runtime.store.dispatch({ type: 'plan/updated', sessionId: presented.sessionId, plan: live });
        const refusal = executionRefusal(presented, runtime.store.getState().activeSessionId, live);
        if (refusal?.kind === 'other-session') return fail(fill(planTexts['refuse.otherSession'], locale));
        if (refusal?.kind === 'stale') return fail(fill(planTexts['refuse.stale'], locale));
        if (refusal?.kind === 'status') return fail(fill(planTexts['refuse.status'], locale, { status: refusal.status }));
        const sent = await runtime.lifecycle.send({ text: executionPrompt(mode, presentation.path, presentation.displayPath) });
        // The send path reports its own failures.
        return sent.ok ? { ok: true } : { ok: false, error: sent.error ?? '' };
      },
      async abort(plan) {
        const result = await request({ type: 'plan/abort', sessionId: plan.sessionId, planId: plan.id }, true);
        return result.ok ? { ok: true } : fail(result.error);
      },
      async setStatus(plan, status) {
        const result = await request({ type: 'plan/set-status', sessionId: plan.sessionId, status }, true);
        return result.ok ? { ok: true } : fail(result.error);
      },
    };
  }, [surface, fail, locale]);
}
