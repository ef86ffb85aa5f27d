// The delegated results in the changes tab, as "subagent/results" lists the pending ones:
// "Candidate plans", one radio group per candidate group, where adopting one applies its worktree
// ("subagent/worktree-action" apply); and every other result not yet applied, which can be handed
// back to the parent agent. The list is asked for again after each action.
import { useEffect, useRef, useState } from 'react';
import { failureText } from '../../host/failureText';
import { newIdempotencyKey, type HostClientPort } from '../../state/hostPort';
import { useAppSelector, type AppStore } from '../../state/store';
import { useOptionalNotices } from '../frame/Notices';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { candidateGroups, type CandidateGroup } from './candidateModel';
import { unresolvedResults } from './resultModel';
import { ResultRow } from './ResultRow';
import { subagentTexts } from './subagents.i18n';
import './subagents.css';

export function CandidatePlans({ client, store }: { client: HostClientPort | null; store: AppStore }) {
  const t = useSurfaceText(subagentTexts);
  const locale = useSurfaceLocale();
  const notices = useOptionalNotices();
  const parentSessionId = useAppSelector((s) => s.activeSessionId, Object.is, store);
  // Pushed results of this parent say when the list is worth asking for again.
  const pushed = useAppSelector(
    (s) =>
      Object.values(s.subagentResults)
        .filter((result) => result.parentSessionId === s.activeSessionId)
        .map((result) => `${String(result.resultId)}:${String(result.revision)}`)
        .join('|'),
    Object.is,
    store,
  );
  const [results, setResults] = useState<unknown[]>([]);
  const [adopted, setAdopted] = useState<ReadonlyMap<string, unknown>>(new Map());
  const [choice, setChoice] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const ticket = useRef(0);
  const offered = (client?.supportsCommand('subagent/results') ?? false) && (client?.supportsCommand('subagent/worktree-action') ?? false);

  useEffect(() => {
    if (!client || !offered || !parentSessionId) return;
    const mine = ++ticket.current;
    void client.request({ type: 'subagent/results', parentSessionId, pendingOnly: true }).then((response) => {
      if (mine !== ticket.current || !response.success) return;
      const list = (response.data as { results?: unknown })?.results;
      setResults(Array.isArray(list) ? list : []);
    });
  }, [client, offered, parentSessionId, pushed, reload]);

  const adopt = async (group: CandidateGroup) => {
    const chosen = group.candidates.find((candidate) => candidate.resultId === (choice[group.groupId] ?? ''));
    if (!client || !chosen?.canAdopt || busy) return;
    setBusy(group.groupId);
    try {
      const response = await client.request(
        { type: 'subagent/worktree-action', action: 'apply', resultId: chosen.resultId, expectedRevision: chosen.revision },
        { idempotencyKey: newIdempotencyKey() },
      );
      if (response.success) {
        const record = results.find((result) => (result as { resultId?: unknown })?.resultId === chosen.resultId);
        setAdopted((old) => new Map([...old, [chosen.resultId, { ...(record as object), integrationStatus: 'applied' }]]));
      }
      else notices?.show({ tone: 'error', title: t('candidates.failed'), message: failureText(response, locale) ?? response.error ?? '' });
    } finally {
      setBusy(null);
      setReload((n) => n + 1);
    }
  };

  // An adopted candidate leaves the pending list; its group keeps showing it as adopted.
  const groups = candidateGroups([...results, ...adopted.values()], new Set(adopted.keys()));
  const byId = Object.fromEntries(results.filter((r): r is Record<string, unknown> => typeof r === 'object' && r !== null).map((r) => [String(r.resultId), { ...r, parentSessionId }]));
  const unresolved = parentSessionId ? unresolvedResults({ subagentResults: byId }, parentSessionId) : [];
  if (!offered || (groups.length === 0 && unresolved.length === 0)) return null;
  return (
    <section className="subagent-candidates" data-testid="subagent-candidates">
      {unresolved.length > 0 && (
        <ul className="subagent-task-list" data-testid="subagent-unresolved">
          {unresolved.map((result) => (
            <ResultRow key={result.resultId} result={result} client={client} t={t} onDone={() => setReload((n) => n + 1)} />
          ))}
        </ul>
      )}
      {groups.map((group) => (
        <fieldset key={group.groupId} className="subagent-candidate-group" data-group-id={group.groupId}>
          <legend>{t('candidates.title')}</legend>
          {group.candidates.map((candidate) => (
            <label key={candidate.resultId} className="subagent-candidate" data-result-id={candidate.resultId}>
              <input
                type="radio"
                name={group.groupId}
                value={candidate.resultId}
                disabled={!candidate.canAdopt}
                checked={(choice[group.groupId] ?? group.adoptedId) === candidate.resultId}
                onChange={() => setChoice((old) => ({ ...old, [group.groupId]: candidate.resultId }))}
              />
              <span>{t('candidates.label', { n: candidate.generation })}</span>
              {candidate.taskId && <span className="subagent-result-task">{candidate.taskId}</span>}
              {candidate.adopted && <span className="subagent-badge tone-ok">{t('candidates.adopted')}</span>}
            </label>
          ))}
          {!group.adoptedId && (
            <button
              type="button"
              className="subagent-result-resolve"
              disabled={busy !== null || !group.candidates.some((candidate) => candidate.resultId === choice[group.groupId] && candidate.canAdopt)}
              onClick={() => void adopt(group)}
            >
              {t('candidates.adopt')}
            </button>
          )}
        </fieldset>
      ))}
    </section>
  );
}
