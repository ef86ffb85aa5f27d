// Which subagent results of a parent session still wait to be integrated, why, and whether the
// parent agent can be asked to handle them. Pure, so the rules are checked in tables.
import type { AppState } from '../../state/appState';
import type { ReviewLoop } from './loopModel';
import type { subagentTexts } from './subagents.i18n';

type Rec = Record<string, unknown>;
const str = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);
const rec = (value: unknown): Rec | undefined => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Rec) : undefined);

/** Reasons the host gives when a result was replaced by a newer candidate or review. */
export const STALE_REASONS: ReadonlySet<string> = new Set(['candidate-superseded', 'stale-review', 'superseded', 'reviewStale']);

export type ReasonKey = keyof typeof subagentTexts;

export interface UnresolvedResult {
  resultId: string;
  taskId: string | null;
  childSessionId: string | null;
  revision: number;
  /** A text key for a known reason, else the host's own reason text, else nothing. */
  reason: { key: ReasonKey } | { text: string } | null;
  canResolve: boolean;
}

const REASON_KEYS: Record<string, ReasonKey> = {
  applied: 'result.reason.applied',
  'already-applied': 'result.reason.applied',
  legacy: 'result.reason.legacy',
  'legacy-manual': 'result.reason.legacy',
  'not-applicable': 'result.reason.notApplicable',
  'needs-review': 'result.reason.needsReview',
  'needs-approved-review': 'result.reason.needsReview',
  'not-approved': 'result.reason.needsReview',
  'resolution-requested': 'result.reason.requested',
  'candidate-superseded': 'result.reason.stale',
  'stale-review': 'result.reason.stale',
  superseded: 'result.reason.stale',
  reviewStale: 'result.reason.stale',
};

/** A reason the host gave, as the page words it: a known key, else the host's own text. */
export function hostReason(raw: string): { key: ReasonKey } | { text: string } {
  const key = REASON_KEYS[raw];
  return key ? { key } : { text: raw };
}

function reasonOf(result: Rec): UnresolvedResult['reason'] {
  if (result.legacyManual === true) return { key: 'result.reason.legacy' };
  const availability = rec(result.availability);
  const resolve = rec(availability?.resolve);
  const apply = rec(availability?.apply);
  // While the parent agent can be asked, the reason is why it cannot simply be applied.
  const raw = resolve?.allowed === true ? str(apply?.reason) : (str(resolve?.reason) ?? str(apply?.reason));
  return raw ? hostReason(raw) : null;
}

function isStale(result: Rec): boolean {
  const availability = rec(result.availability);
  return [rec(availability?.resolve)?.reason, rec(availability?.apply)?.reason, result.reviewStatus].some((reason) => typeof reason === 'string' && (STALE_REASONS.has(reason) || reason === 'stale'));
}

/** Results of the parent not yet applied and not meant as candidates, oldest task first. */
export function unresolvedResults(state: Pick<AppState, 'subagentResults'>, parentSessionId: string): UnresolvedResult[] {
  const out: UnresolvedResult[] = [];
  for (const result of Object.values(state.subagentResults)) {
    const resultId = str(result.resultId);
    if (!resultId || result.parentSessionId !== parentSessionId) continue;
    if (result.integrationStatus === 'applied' || result.deliveryIntent === 'candidate') continue;
    const revision = typeof result.revision === 'number' && Number.isSafeInteger(result.revision) ? result.revision : 0;
    const resolve = rec(rec(result.availability)?.resolve);
    out.push({
      resultId,
      taskId: str(result.taskId) ?? null,
      childSessionId: str(result.childSessionId) ?? null,
      revision,
      reason: reasonOf(result),
      canResolve: resolve?.allowed === true && !isStale(result),
    });
  }
  return out.sort((a, b) => (a.taskId ?? '').localeCompare(b.taskId ?? '') || a.resultId.localeCompare(b.resultId));
}

/**
 * The unresolved results not already shown as a row of a review loop: beside the loops (the tasks
 * panel) a result is offered once, in its loop row, with that row's Apply and Request resolution.
 */
export function outsideLoops(results: readonly UnresolvedResult[], loops: readonly ReviewLoop[]): UnresolvedResult[] {
  const inLoops = new Set(loops.flatMap((loop) => loop.rows.map((row) => (row.kind === 'candidate' || row.kind === 'repair' ? row.resultId : null))));
  return results.filter((result) => !inLoops.has(result.resultId));
}
