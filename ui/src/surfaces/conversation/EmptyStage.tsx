// The landing of the conversation column when no session is open, over the store.
import { useMemo } from 'react';
import type { StateRuntime } from '../../state/runtime';
import { useAppSelector } from '../../state/store';
import { engineCards, recentCandidates, RECENT_SHOWN } from '../runStatus/emptyStage';
import { EmptyStageLanding, type RecentSession } from '../runStatus/EmptyStageLanding';

export interface EmptyStageProps {
  runtime: StateRuntime;
  onConfigureEngine?(agentId: string): void;
  onShowAll?(): void;
}

export function EmptyStage({ runtime, onConfigureEngine, onShowAll }: EmptyStageProps) {
  const sessions = useAppSelector((s) => s.sessions);
  const working = useAppSelector((s) => s.workingSessionIds);
  const agents = useAppSelector((s) => s.externalAgents);
  const draftAgentId = useAppSelector((s) => s.draftAgentId);
  const candidates = useMemo(() => recentCandidates(sessions), [sessions]);
  const recent: RecentSession[] = useMemo(
    () =>
      candidates.slice(0, RECENT_SHOWN).map((session) => ({
        id: session.id,
        name: session.name,
        updatedAt: Date.parse(session.updatedAt ?? '') || 0,
        running: working.includes(session.id),
      })),
    [candidates, working],
  );
  const engines = useMemo(() => engineCards(agents), [agents]);
  return (
    <EmptyStageLanding
      recent={recent}
      total={candidates.length}
      onOpen={(id) => void runtime.navigator.openSession(id)}
      engines={engines}
      selectedEngine={draftAgentId}
      onSelectEngine={(agentId) => runtime.store.dispatch({ type: 'draft/set-agent', agentId })}
      onConfigureEngine={onConfigureEngine}
      onShowAll={onShowAll}
    />
  );
}

const NO_RECENT: RecentSession[] = [];
const noop = () => {};

/**
 * An open session with no messages yet, in any pane: the landing itself, without the recent list and
 * the engine choice, which are for picking what to open and the session has settled both.
 */
export function SessionEmptyState() {
  return <EmptyStageLanding recent={NO_RECENT} total={0} onOpen={noop} />;
}
