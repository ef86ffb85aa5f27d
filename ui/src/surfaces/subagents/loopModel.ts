// Review loops: the candidates of one lineage with their reviews, repairs, integration and
// verification, as rows of a tree and one phase for the loop. Pure, from the store's records.
import type { AppState } from '../../state/appState';
import { STALE_REASONS } from './resultModel';

type Rec = Record<string, unknown>;
const str = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);
const rec = (value: unknown): Rec | undefined => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Rec) : undefined);
const num = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

export type LoopPhase = 'producing-candidate' | 'awaiting-review' | 'changes-requested' | 'repairing' | 'approved' | 'applying' | 'verifying' | 'delivered' | 'blocked';
export type Severity = 'critical' | 'high' | 'medium' | 'low';
export interface Finding {
  id: string;
  severity: Severity;
  title: string;
  place: string | null;
}

export type LoopRow =
  | { kind: 'candidate' | 'repair'; id: string; resultId: string; childSessionId: string | null; title: string; generation: number; stale: boolean; canApply: boolean; reason: ApplyReason | null; revision: number }
  | { kind: 'review'; id: string; generation: number; stale: boolean; decision: 'approved' | 'changes-requested' | 'blocked' | null; findings: Finding[] }
  | { kind: 'integrate'; id: string; status: 'passed' | 'verification-failed' | 'verifying' | 'applying' | 'ready' | 'blocked' };

/** Why "Apply" is off: the head to use instead, a known reason, or the host's own words. */
export type ApplyReason = { use: number } | { key: 'applied' | 'legacy' | 'notApplicable' | 'needsReview' } | { text: string };

export interface ReviewLoop {
  id: string;
  phase: LoopPhase;
  rows: LoopRow[];
}

const SEVERITY_ORDER: Severity[] = ['critical', 'high', 'medium', 'low'];
const FINDINGS_SHOWN = 50;

function findingsOf(review: Rec): Finding[] {
  const list = Array.isArray(review.findings) ? review.findings : [];
  const out: Finding[] = [];
  for (const raw of list) {
    const f = rec(raw);
    const id = str(f?.id);
    const severity = f?.severity;
    if (!f || !id || !SEVERITY_ORDER.includes(severity as Severity)) continue;
    const path = str(f.relativePath);
    // Only a relative path inside the project is shown as a place.
    const safe = path && !path.startsWith('/') && !/^[a-z]:/i.test(path) && !path.split(/[\\/]/).includes('..') ? path : null;
    const line = num(f.line);
    out.push({ id, severity: severity as Severity, title: str(f.title) ?? '', place: safe ? (line !== undefined ? `${safe}:${line}` : safe) : null });
  }
  out.sort((a, b) => SEVERITY_ORDER.indexOf(a.severity) - SEVERITY_ORDER.indexOf(b.severity) || a.id.localeCompare(b.id));
  return out.slice(0, FINDINGS_SHOWN);
}

function isLegacy(result: Rec): boolean {
  if (result.legacyManual === true) return true;
  return !str(result.candidateLineageId) && num(result.candidateGeneration) === undefined && !rec(result.predecessorResult) && !rec(result.latestReview) && !str(result.reviewStatus);
}

const staleReason = (result: Rec): boolean => {
  const availability = rec(result.availability);
  return [rec(availability?.apply)?.reason, rec(availability?.resolve)?.reason].some((reason) => typeof reason === 'string' && STALE_REASONS.has(reason));
};

/** The review loops of one parent session; legacy results (no lineage data at all) form none. */
export function reviewLoops(state: Pick<AppState, 'subagentResults' | 'subagentReviews' | 'subagentVerifications' | 'subagentChildren' | 'subagentInvocations'>, parentSessionId: string): ReviewLoop[] {
  const results = Object.values(state.subagentResults).filter((r) => r.parentSessionId === parentSessionId && str(r.resultId) && !isLegacy(r));
  // Results of one lineage, or of one child, belong together.
  const parent = new Map<string, string>();
  const find = (key: string): string => {
    let root = key;
    while (parent.has(root) && parent.get(root) !== root) root = parent.get(root)!;
    return root;
  };
  const union = (a: string, b: string) => {
    const ra = find(a);
    const rb = find(b);
    if (ra !== rb) parent.set(ra < rb ? rb : ra, ra < rb ? ra : rb);
  };
  for (const r of results) {
    const keys = [str(r.candidateLineageId), str(r.childSessionId) ? `child:${str(r.childSessionId)}` : undefined, `result:${str(r.resultId)}`].filter((k): k is string => !!k);
    for (const key of keys) if (!parent.has(key)) parent.set(key, key);
    for (const key of keys.slice(1)) union(keys[0]!, key);
  }
  const groups = new Map<string, Rec[]>();
  for (const r of results) {
    const root = find(str(r.candidateLineageId) ?? (str(r.childSessionId) ? `child:${str(r.childSessionId)}` : `result:${str(r.resultId)}`));
    groups.set(root, [...(groups.get(root) ?? []), r]);
  }
  const reviews = Object.values(state.subagentReviews);
  const verifications = Object.values(state.subagentVerifications);
  const loops: ReviewLoop[] = [];
  for (const [id, members] of groups) {
    members.sort((a, b) => (num(a.candidateGeneration) ?? 1) - (num(b.candidateGeneration) ?? 1) || String(a.resultId).localeCompare(String(b.resultId)));
    const head = members.at(-1)!;
    const headGeneration = num(head.candidateGeneration) ?? 1;
    const reviewsOf = (r: Rec) => {
      const rid = str(r.resultId);
      const latest = str(rec(r.latestReview)?.reviewId);
      return reviews.filter((v) => str(rec(v.targetResult)?.resultId) === rid || (latest !== undefined && str(v.reviewId) === latest));
    };
    const headReview = reviewsOf(head).at(-1);
    const decisionOf = (v: Rec | undefined) => (v && ['approved', 'changes-requested', 'blocked'].includes(String(v.decision)) ? (v.decision as 'approved' | 'changes-requested' | 'blocked') : null);
    const reviewStatus = str(head.reviewStatus);
    const decision = decisionOf(headReview) ?? (reviewStatus && reviewStatus !== 'stale' && reviewStatus !== 'not-requested' ? (reviewStatus as 'approved' | 'changes-requested' | 'blocked') : null);
    const verificationId = str(rec(head.latestVerification)?.verificationId);
    const verification = verifications.find((v) => (verificationId && str(v.verificationId) === verificationId) || str(v.resultId) === str(head.resultId));
    const integration = str(head.integrationStatus);
    const finished = str(head.executionStatus) === 'completed';
    const repairRunning = Object.values(state.subagentInvocations).some((inv) => str(rec(inv.predecessorResult)?.resultId) === str(head.resultId) && ['queued', 'starting', 'running'].includes(String(inv.status)));
    let phase: LoopPhase;
    if (integration === 'applied') phase = verification?.status === 'passed' ? 'delivered' : verification?.status === 'failed' ? 'blocked' : 'verifying';
    else if (integration === 'pending') phase = 'applying';
    else if (integration === 'conflict' || integration === 'failed') phase = 'blocked';
    else if (decision === 'blocked') phase = 'blocked';
    else if (decision === 'approved') phase = 'approved';
    else if (decision === 'changes-requested') phase = repairRunning ? 'repairing' : 'changes-requested';
    else phase = finished ? 'awaiting-review' : 'producing-candidate';

    const rows: LoopRow[] = [];
    for (const r of members) {
      const resultId = str(r.resultId)!;
      const generation = num(r.candidateGeneration) ?? 1;
      const stale = r !== head || staleReason(r) || str(r.reviewStatus) === 'stale';
      const childId = str(r.childSessionId) ?? null;
      const child = childId ? state.subagentChildren[childId] : undefined;
      const apply = rec(rec(r.availability)?.apply);
      const approvedHead = r === head && phase === 'approved';
      const canApply = !stale && apply?.allowed === true && approvedHead;
      let reason: ApplyReason | null = null;
      if (!canApply) {
        const raw = str(apply?.reason);
        if (stale) reason = { use: headGeneration };
        else if (str(r.integrationStatus) === 'applied' || raw === 'applied' || raw === 'already-applied') reason = { key: 'applied' };
        else if (r.legacyManual === true) reason = { key: 'legacy' };
        else if (raw === 'not-applicable') reason = { key: 'notApplicable' };
        else if (!approvedHead || raw === 'needs-review' || raw === 'needs-approved-review' || raw === 'not-approved') reason = { key: 'needsReview' };
        else if (raw) reason = { text: raw };
      }
      rows.push({
        kind: rec(r.predecessorResult) ? 'repair' : 'candidate',
        id: `result:${resultId}`,
        resultId,
        childSessionId: childId,
        title: str(child?.name) ?? str(r.taskId) ?? resultId,
        generation,
        stale,
        canApply,
        reason,
        revision: num(r.revision) ?? 0,
      });
      for (const v of reviewsOf(r)) rows.push({ kind: 'review', id: `review:${String(v.reviewId)}`, generation, stale, decision: decisionOf(v), findings: findingsOf(v) });
    }
    rows.sort((a, b) => {
      const ga = a.kind === 'integrate' ? Infinity : a.generation;
      const gb = b.kind === 'integrate' ? Infinity : b.generation;
      return ga - gb || Number(a.kind === 'review') - Number(b.kind === 'review') || a.id.localeCompare(b.id);
    });
    if (integration === 'applied' || ['approved', 'applying', 'verifying', 'delivered'].includes(phase)) {
      const status =
        phase === 'delivered' ? 'passed' : integration === 'applied' && verification?.status === 'failed' ? 'verification-failed' : phase === 'verifying' ? 'verifying' : phase === 'applying' ? 'applying' : phase === 'approved' ? 'ready' : 'blocked';
      rows.push({ kind: 'integrate', id: 'integrate', status });
    }
    loops.push({ id, phase, rows });
  }
  return loops.sort((a, b) => a.id.localeCompare(b.id));
}
