// The transcript-wide inputs of the message chrome, built once per view and shared by every turn.
import { useCallback, useMemo } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import type { StateRuntime } from '../../state/runtime';
import { useAppSelector } from '../../state/store';
import type { AppState } from '../../state/appState';
import type { ChatMessage } from '../../state/types';
import { lineageNodes } from '../runStatus/AssistantChrome';
import { earlierNotLoaded } from './EarlierMessages';
import { ToolOutputMemo } from './toolOutput';
import type { TurnChrome } from './TurnMessage';
import type { TranscriptTurn } from './turns';

/** Sessions forked from the given one. */
export function forkCountOf(state: Pick<AppState, 'sessionEntitiesById'>, sessionId: string | null): number {
  if (!sessionId) return 0;
  let count = 0;
  for (const entry of Object.values(state.sessionEntitiesById)) {
    if (entry?.origin?.kind === 'fork' && entry.origin.sourceSessionId === sessionId && !entry.isArchived) count += 1;
  }
  return count;
}

const memos = new WeakMap<object, ToolOutputMemo>();

/** One memo per client: it outlives the view, so switching back to a session asks nothing again. */
function memoFor(client: HostClientPort | null | undefined): ToolOutputMemo | null {
  if (!client) return null;
  let memo = memos.get(client);
  if (!memo) {
    memo = new ToolOutputMemo(client);
    memos.set(client, memo);
  }
  return memo;
}

export function useTurnChrome(options: {
  runtime: StateRuntime;
  client: HostClientPort | null | undefined;
  sessionId: string | null;
  streaming: boolean;
  visible: readonly ChatMessage[];
  turns: readonly TranscriptTurn[];
}): TurnChrome {
  const { runtime, client, sessionId, streaming, visible, turns } = options;
  const forkCount = useAppSelector((s) => forkCountOf(s, s.activeSessionId));
  const lastPromptId = useMemo(() => {
    for (let i = visible.length - 1; i >= 0; i -= 1) if (visible[i]!.role === 'user') return visible[i]!.id;
    return null;
  }, [visible]);
  const lastTurnId = turns.length ? turns[turns.length - 1]!.id : null;
  const fork = useCallback(
    async (messageId: string): Promise<boolean> => {
      if (!client || !sessionId) return false;
      try {
        const response = await client.request({ type: 'session/fork', sessionId, messageId, workspaceStrategy: 'shared', messageProjection: 'tail' });
        const forked = (response.data as { sessionId?: unknown } | undefined)?.sessionId;
        if (!response.success || typeof forked !== 'string') return false;
        await runtime.navigator.openSession(forked);
        return true;
      } catch {
        return false;
      }
    },
    [client, sessionId, runtime],
  );
  const lineage = useCallback(async () => {
    if (!client || !sessionId || !client.supportsCommand('session/lineage')) return null;
    try {
      const response = await client.request({ type: 'session/lineage', sessionId });
      return response.success ? lineageNodes(response.data) : null;
    } catch {
      return null;
    }
  }, [client, sessionId]);
  const openSession = useCallback((id: string) => void runtime.navigator.openSession(id), [runtime]);
  const toolOutput = memoFor(client);
  return useMemo(
    () => ({ sessionId, streaming, toolOutput, lastPromptId, lastTurnId, forkCount, fork, lineage, openSession }),
    [sessionId, streaming, toolOutput, lastPromptId, lastTurnId, forkCount, fork, lineage, openSession],
  );
}

/**
 * The missing beginning of the first loaded turn: in the history view the window says where it
 * starts and which turns it covers; a message may also carry its own transcript index and summary.
 */
export function useEarlierMessages(runtime: StateRuntime, turn: TranscriptTurn | undefined): { count: number; load(): Promise<boolean> } | null {
  const history = useAppSelector((s) => s.historyView?.window ?? null);
  const live = useAppSelector((s) => (s.historyView ? null : s.transcriptWindow));
  // The live window knows the place of its first held message only; a turn starting later needs no button.
  const liveFirstId = useAppSelector((s) => s.messages[0]?.id ?? null);
  const firstIndex = history ? history.startIndex : live?.startIndex !== undefined && turn?.items[0]?.message.id === liveFirstId ? live.startIndex : null;
  const count = turn ? earlierNotLoaded(turn, firstIndex, (history ?? live)?.turnSummaries) : 0;
  const firstId = turn?.items[0]?.message.id ?? null;
  return useMemo(() => {
    if (count <= 0 || !firstId) return null;
    return {
      count,
      load: async () => {
        const inHistory = Boolean(runtime.store.getState().historyView);
        await (inHistory ? runtime.navigator.loadHistory('older', firstId) : runtime.navigator.loadOlderMessages());
        // The navigator reports failures itself; what tells here is whether anything arrived before the turn's first message.
        const state = runtime.store.getState();
        const shown = state.historyView?.messages ?? state.messages;
        return shown.findIndex((message) => message.id === firstId) > 0;
      },
    };
  }, [count, firstId, runtime]);
}
