// The candidate plans of a parent session: results delivered as alternatives, grouped by their
// candidate group, each either adoptable, adopted, or left behind. Pure, for table tests.

type Rec = Record<string, unknown>;
const str = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);
const rec = (value: unknown): Rec | undefined => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Rec) : undefined);

export interface Candidate {
  resultId: string;
  taskId: string | null;
  revision: number;
  generation: number;
  adopted: boolean;
  canAdopt: boolean;
}

export interface CandidateGroup {
  groupId: string;
  candidates: Candidate[];
  /** Once one candidate is adopted the group is settled. */
  adoptedId: string | null;
}

/** Groups the candidate results of a `subagent/results` answer; `adopted` are ids applied here. */
export function candidateGroups(results: readonly unknown[], adopted: ReadonlySet<string> = new Set()): CandidateGroup[] {
  const groups = new Map<string, Candidate[]>();
  const seen = new Set<string>();
  for (const raw of results) {
    const result = rec(raw);
    const resultId = str(result?.resultId);
    const groupId = str(result?.candidateGroupId);
    if (!result || !resultId || !groupId || result.deliveryIntent !== 'candidate' || seen.has(resultId)) continue;
    seen.add(resultId);
    const apply = rec(rec(result.availability)?.apply);
    const isAdopted = result.integrationStatus === 'applied' || adopted.has(resultId);
    const list = groups.get(groupId) ?? [];
    list.push({
      resultId,
      taskId: str(result.taskId) ?? null,
      revision: typeof result.revision === 'number' && Number.isSafeInteger(result.revision) ? result.revision : 0,
      generation: typeof result.candidateGeneration === 'number' && result.candidateGeneration > 0 ? result.candidateGeneration : 1,
      adopted: isAdopted,
      canAdopt: !isAdopted && apply?.allowed === true,
    });
    groups.set(groupId, list);
  }
  return [...groups]
    .map(([groupId, candidates]) => {
      candidates.sort((a, b) => a.generation - b.generation || a.resultId.localeCompare(b.resultId));
      const adoptedId = candidates.find((candidate) => candidate.adopted)?.resultId ?? null;
      return { groupId, candidates: adoptedId ? candidates.map((candidate) => ({ ...candidate, canAdopt: false })) : candidates, adoptedId };
    })
    .sort((a, b) => a.groupId.localeCompare(b.groupId));
}
