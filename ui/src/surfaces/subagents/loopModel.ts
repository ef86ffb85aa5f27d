// Review loops: the candidates of one lineage with their reviews, repairs, integration and
// verification, as rows of a tree and one phase for the loop, including the invocations that
// have not produced their result yet. Pure, from the store's records.
import type { AppState } from '../../state/appState';
import { hostReason, STALE_REASONS, type ReasonKey } from './resultModel';
import { isReviewRole } from './subagentModel';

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

/** How far a candidate or repair row has come: its result exists, or its invocation still works or ended without one. */
export type RowProgress = 'produced' | 'producing' | 'repairing' | 'failed' | 'cancelled';

export type LoopRow =
  | {
      kind: 'candidate' | 'repair';
      id: string;
      /** Null while the row stands for an invocation that has not produced its result yet. */
      resultId: string | null;
      childSessionId: string | null;
      title: string;
      generation: number;
      stale: boolean;
      progress: RowProgress;
      canApply: boolean;
      /** Why "Apply" is off. */
      reason: RowReason | null;
      canResolve: boolean;
      /** Why "Request resolution" is off. */
      resolveReason: RowReason | null;
      revision: number;
    }
  | { kind: 'review'; id: string; generation: number; stale: boolean; decision: 'approved' | 'changes-requested' | 'blocked' | null; findings: Finding[] }
  | { kind: 'integrate'; id: string; status: 'passed' | 'verification-failed' | 'verifying' | 'applying' | 'ready' | 'blocked' };

/** Why an action of a row is off: the head to use instead, a known reason, or the host's own words. */
export type RowReason = { use: number } | { key: ReasonKey } | { text: string };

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

const ACTIVE = ['queued', 'starting', 'running'];
type Decision = 'approved' | 'changes-requested' | 'blocked';
const decisionOf = (v: Rec | undefined): Decision | null => (v && ['approved', 'changes-requested', 'blocked'].includes(String(v.decision)) ? (v.decision as Decision) : null);

/**
 * Why an action on a result is off, by one rule for "Apply" and "Request resolution": a stale row
 * points at the head, then an applied or legacy result, then the host's reason. `approvedHead`
 * (for "Apply" only) adds that the result must be the approved head.
 */
export function actionReason(result: Rec, raw: string | undefined, stale: boolean, headGeneration: number, approvedHead?: boolean): RowReason | null {
  if (stale) return { use: headGeneration };
  if (str(result.integrationStatus) === 'applied') return { key: 'result.reason.applied' };
  if (result.legacyManual === true) return { key: 'result.reason.legacy' };
  const known = raw ? hostReason(raw) : null;
  if (known && 'key' in known && known.key !== 'result.reason.needsReview') return known;
  if (approvedHead === false) return { key: 'result.reason.needsReview' };
  return known;
}

interface InvocationRefs {
  inv: Rec;
  id: string;
  review: boolean;
  target: string | undefined;
  reviewRef: string | undefined;
  predecessor: string | undefined;
  produced: Rec | undefined;
}

/** The review loops of one parent session; legacy results (no lineage data at all) form none. */
export function reviewLoops(state: Pick<AppState, 'subagentResults' | 'subagentReviews' | 'subagentVerifications' | 'subagentChildren' | 'subagentInvocations'>, parentSessionId: string): ReviewLoop[] {
  const results = Object.values(state.subagentResults).filter((r) => r.parentSessionId === parentSessionId && str(r.resultId) && !isLegacy(r));
  const reviews = Object.values(state.subagentReviews);
  const verifications = Object.values(state.subagentVerifications);
  const resultById = new Map(results.map((r) => [str(r.resultId)!, r]));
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

  // An invocation joins the loop of the result it reviews, else of the one whose review it
  // refers to, else of its predecessor, else of the result it produced, else its lineage's or
  // its child's. One that carries no loop data and meets no loop is an ordinary task.
  const invocations: (InvocationRefs & { key: string })[] = [];
  for (const inv of Object.values(state.subagentInvocations)) {
    const id = str(inv.id) ?? str(inv.invocationId);
    if (!id || inv.parentSessionId !== parentSessionId) continue;
    const target = str(rec(rec(inv.reviewTarget)?.result)?.resultId);
    const reviewRef = str(rec(inv.reviewRef)?.reviewId);
    const predecessor = str(rec(inv.predecessorResult)?.resultId);
    const review = target !== undefined || reviewRef !== undefined || isReviewRole(inv.role) || isReviewRole(inv.profileId);
    const lineage = str(inv.candidateLineageId);
    const generation = num(inv.candidateGeneration);
    const child = str(inv.childSessionId);
    const produced = review
      ? undefined
      : results.find(
          (r) =>
            (str(inv.batchRunId) && str(inv.taskId) && r.batchRunId === inv.batchRunId && r.taskId === inv.taskId) ||
            (child && r.childSessionId === child && (str(rec(r.predecessorResult)?.resultId) === predecessor || (generation !== undefined && num(r.candidateGeneration) === generation))),
        );
    const referred = reviewRef ? results.find((r) => str(rec(r.latestReview)?.reviewId) === reviewRef) ?? resultById.get(str(rec(reviews.find((v) => v.reviewId === reviewRef)?.targetResult)?.resultId) ?? '') : undefined;
    const known = (resultId: string | undefined) => (resultId && resultById.has(resultId) ? `result:${resultId}` : undefined);
    const candidates = [known(target), known(str(referred?.resultId)), known(predecessor), known(str(produced?.resultId)), lineage, child ? `child:${child}` : undefined];
    const key = candidates.find((k) => k !== undefined && parent.has(k));
    const carriesLoopData = lineage !== undefined || generation !== undefined || predecessor !== undefined || target !== undefined || reviewRef !== undefined;
    if (!key && !carriesLoopData) continue;
    const own = key ?? lineage ?? (child ? `child:${child}` : `invocation:${id}`);
    if (!parent.has(own)) parent.set(own, own);
    invocations.push({ inv, id, review, target: target ?? str(referred?.resultId), reviewRef, predecessor, produced, key: own });
  }

  const groups = new Map<string, { results: Rec[]; invocations: InvocationRefs[] }>();
  const groupOf = (root: string) => {
    if (!groups.has(root)) groups.set(root, { results: [], invocations: [] });
    return groups.get(root)!;
  };
  for (const r of results) groupOf(find(str(r.candidateLineageId) ?? (str(r.childSessionId) ? `child:${str(r.childSessionId)}` : `result:${str(r.resultId)}`))).results.push(r);
  for (const entry of invocations) groupOf(find(entry.key)).invocations.push(entry);

  const loops: ReviewLoop[] = [];
  for (const [id, group] of groups) {
    const members = group.results;
    members.sort((a, b) => (num(a.candidateGeneration) ?? 1) - (num(b.candidateGeneration) ?? 1) || String(a.resultId).localeCompare(String(b.resultId)));
    const head = members.at(-1);
    const headGeneration = head ? (num(head.candidateGeneration) ?? 1) : 1;
    const reviewsOf = (r: Rec) => {
      const rid = str(r.resultId);
      const latest = str(rec(r.latestReview)?.reviewId);
      return reviews.filter((v) => str(rec(v.targetResult)?.resultId) === rid || (latest !== undefined && str(v.reviewId) === latest));
    };
    const reviewInvocations = group.invocations.filter((entry) => entry.review);
    const workInvocations = group.invocations.filter((entry) => !entry.review);
    const headReview = head ? reviewsOf(head).at(-1) : undefined;
    const reviewStatus = head ? str(head.reviewStatus) : undefined;
    const decision = decisionOf(headReview) ?? (reviewStatus && reviewStatus !== 'stale' && reviewStatus !== 'not-requested' ? (reviewStatus as Decision) : null);
    const verificationId = head ? str(rec(head.latestVerification)?.verificationId) : undefined;
    const verification = head ? verifications.find((v) => (verificationId && str(v.verificationId) === verificationId) || str(v.resultId) === str(head.resultId)) : undefined;
    const integration = head ? str(head.integrationStatus) : undefined;
    const headInvocationRunning = workInvocations.some((entry) => entry.produced === head && ACTIVE.includes(String(entry.inv.status)));
    const finished = head !== undefined && str(head.executionStatus) === 'completed' && !headInvocationRunning;
    const repairRunning = head !== undefined && Object.values(state.subagentInvocations).some((inv) => str(rec(inv.predecessorResult)?.resultId) === str(head.resultId) && ACTIVE.includes(String(inv.status)));
    let phase: LoopPhase;
    if (integration === 'applied') phase = verification?.status === 'passed' ? 'delivered' : verification?.status === 'failed' ? 'blocked' : 'verifying';
    else if (integration === 'pending') phase = 'applying';
    else if (integration === 'conflict' || integration === 'failed') phase = 'blocked';
    else if (decision === 'blocked') phase = 'blocked';
    else if (decision === 'approved') phase = 'approved';
    else if (decision === 'changes-requested') phase = repairRunning ? 'repairing' : 'changes-requested';
    else phase = finished ? 'awaiting-review' : 'producing-candidate';

    const rows: LoopRow[] = [];
    const usedReviewInvocations = new Set<string>();
    const reviewRow = (rowId: string, generation: number, stale: boolean, record: Rec | undefined): LoopRow => ({ kind: 'review', id: rowId, generation, stale, decision: decisionOf(record), findings: record ? findingsOf(record) : [] });
    for (const r of members) {
      const resultId = str(r.resultId)!;
      const generation = num(r.candidateGeneration) ?? 1;
      const stale = r !== head || staleReason(r) || str(r.reviewStatus) === 'stale';
      const childId = str(r.childSessionId) ?? null;
      const child = childId ? state.subagentChildren[childId] : undefined;
      const availability = rec(r.availability);
      const apply = rec(availability?.apply);
      const resolve = rec(availability?.resolve);
      const approvedHead = r === head && phase === 'approved';
      const canApply = !stale && apply?.allowed === true && approvedHead;
      const canResolve = !stale && resolve?.allowed === true;
      const producer = workInvocations.find((entry) => entry.produced === r);
      rows.push({
        kind: rec(r.predecessorResult) || producer?.predecessor ? 'repair' : 'candidate',
        id: `result:${resultId}`,
        resultId,
        childSessionId: childId,
        title: str(child?.name) ?? str(producer?.inv.title) ?? str(r.taskId) ?? resultId,
        generation,
        stale,
        progress: 'produced',
        canApply,
        reason: canApply ? null : actionReason(r, str(apply?.reason), stale, headGeneration, approvedHead),
        canResolve,
        resolveReason: canResolve ? null : actionReason(r, str(resolve?.reason), stale, headGeneration),
        revision: num(r.revision) ?? 0,
      });
      // The reviews of a result: one row per review invocation, then the stored reviews none of them names.
      const stored = reviewsOf(r);
      const named = new Set<string>();
      for (const entry of reviewInvocations.filter((e) => e.target === resultId)) {
        usedReviewInvocations.add(entry.id);
        const record = entry.reviewRef ? reviews.find((v) => str(v.reviewId) === entry.reviewRef) : undefined;
        if (entry.reviewRef) named.add(entry.reviewRef);
        rows.push(reviewRow(record ? `review:${entry.reviewRef}` : `invocation:${entry.id}`, generation, stale, record));
      }
      for (const v of stored) if (!named.has(String(v.reviewId))) rows.push(reviewRow(`review:${String(v.reviewId)}`, generation, stale, v));
    }
    // Invocations still without a result, and reviews of a target this loop does not know.
    for (const entry of workInvocations.filter((e) => !e.produced)) {
      const predecessor = entry.predecessor ? resultById.get(entry.predecessor) : undefined;
      const generation = num(entry.inv.candidateGeneration) ?? (predecessor ? (num(predecessor.candidateGeneration) ?? 1) + 1 : 1);
      const childId = str(entry.inv.childSessionId) ?? null;
      const status = String(entry.inv.status);
      rows.push({
        kind: entry.predecessor ? 'repair' : 'candidate',
        id: `invocation:${entry.id}`,
        resultId: null,
        childSessionId: childId,
        title: str(childId ? state.subagentChildren[childId]?.name : undefined) ?? str(entry.inv.title) ?? str(entry.inv.task) ?? str(entry.inv.taskId) ?? entry.id,
        generation,
        stale: head !== undefined && generation < headGeneration,
        progress: status === 'failed' ? 'failed' : status === 'cancelled' ? 'cancelled' : entry.predecessor ? 'repairing' : 'producing',
        canApply: false,
        reason: null,
        canResolve: false,
        resolveReason: null,
        revision: 0,
      });
    }
    for (const entry of reviewInvocations.filter((e) => !usedReviewInvocations.has(e.id))) {
      const record = entry.reviewRef ? reviews.find((v) => str(v.reviewId) === entry.reviewRef) : undefined;
      rows.push(reviewRow(`invocation:${entry.id}`, num(entry.inv.candidateGeneration) ?? 1, false, record));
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
