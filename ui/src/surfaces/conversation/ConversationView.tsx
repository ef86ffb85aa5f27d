import './conversation.css';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import type { StateRuntime } from '../../state/runtime';
import { useAppSelector, useAppSelectorPerFrame } from '../../state/store';
import type { ChatMessage, RunRecord } from '../../state/types';
import type { ToolDensity } from '../messages/types';
import { AssistantHeader } from '../runStatus/AssistantChrome';
import { canContinueFailure, type ErrorPrimaryAction } from '../runStatus/format';
import { CompactionSeam, IdleLoopCard, RunStatusFooter, TruncationCard, TurnErrorCard } from '../runStatus/RunStatus';
import { useSurfaceText } from '../text';
import { conversationTexts } from './conversation.i18n';
import { useTranscriptColumnWidth } from './transcriptWidth';
import { FoldRail } from './FoldRail';
import { tailIndices, useMountBudget, visibleRange } from './mountBudget';
import { reuseTurns } from './turnMemo';
import { BranchSlotsContext, useBranchSlots } from './branchPoints';
import { disclosureMemory } from './disclosure';
import { EarlierMessagesButton } from './EarlierMessages';
import { useEarlierMessages, useTurnChrome } from './turnChrome';
import { TurnPlanGate } from '../plans/PlanGate';
import { TurnMessage, type TurnChrome } from './TurnMessage';
import { isNearBottom, onScrollEvent, overflows, type FollowState } from './followState';
import { shownPermissionPrompt } from '../../state/permissions';
import { TurnChanges } from '../review/TurnChangeCard';
import { openReviewOn } from '../review/reviewNavigation';
import { useRevealTurn } from './useRevealTurn';
import { TranscriptContextActions, type TranscriptMessageInfo, type TranscriptToolInfo } from '../contextActions/TranscriptContextActions';
import { formatElapsed } from '../runStatus/format';
import {
  groupTurns,
  liveWork,
  mountedRange,
  turnHeight,
  TurnHeightCache,
  TURN_GAP,
  visibleMessages,
  workFold,
  workSegments,
  SEGMENT_PAGE,
  type LiveWork,
  type TranscriptTurn,
  type WorkFold,
} from './turns';

/** Groups turns while remembering message → turn ids between groupings, so ids stay stable. */
class TurnGrouper {
  private previous = new Map<string, string>();
  private turns: TranscriptTurn[] = [];

  group(messages: ChatMessage[]): TranscriptTurn[] {
    const grouped = groupTurns(messages, this.previous);
    this.previous = grouped.turnIdByMessage;
    this.turns = reuseTurns(this.turns, grouped.turns);
    return this.turns;
  }
}

/** Measured heights outlive the view: switching back to a session lays it out from memory. */
const heightCache = new TurnHeightCache();
const HISTORY_EDGE_PX = 120;
/** After a page lands, scrolling alone does not ask for the next one for this long. */
const PAGE_SETTLE_MS = 500;
/** How long after a page lands late layout (turns mounting, bubbles folding) is kept from moving the reader. */
const ANCHOR_HOLD_MS = 800;
const FOLD_LAYOUT_MS = 320;
const OPENING_LIMIT_MS = 1600;

export interface ConversationViewProps {
  runtime: StateRuntime;
  /** Asked for tool outputs, branch points, forks and the session tree. */
  client?: HostClientPort | null;
  density?: ToolDensity;
  showThinking?: boolean;
  workDetailsExpanded?: 'auto' | 'always' | 'collapsed';
  agentLocatorAnimation?: string;
  /** The page-wide "a panel is being resized" flag. */
  resizing?: () => boolean;
  notify?(text: string): void;
  onEditMessage?(message: ChatMessage): void;
  /** The remedy an error card offers for its failure (settings, another model). */
  onErrorAction?(action: ErrorPrimaryAction): void;
  /** Inline artifacts render here: the column's width counts for the host's artifact sizing. */
  inlineArtifacts?: boolean;
  /** Shown over the transcript while the open session has no messages yet. */
  emptyState?: React.ReactNode;
}

const EMPTY_RUNS: Record<string, RunRecord> = {};

function formatWorked(ms: number | null): string | null {
  if (ms === null || ms <= 0) return null;
  const total = Math.round(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const parts = [h ? `${h}h` : '', m ? `${m}m` : '', s || (!h && !m) ? `${s}s` : ''].filter(Boolean);
  return parts.join(' ');
}

/** The runs of a turn, oldest first, each once. */
function turnRunIds(turn: TranscriptTurn): string[] {
  return [...new Set(turn.items.map((item) => item.message.runId).filter((id): id is string => Boolean(id)))];
}

function turnDuration(turn: TranscriptTurn, runs: Record<string, RunRecord>): number | null {
  if (turn.summary?.elapsedMs) return turn.summary.elapsedMs;
  const intervals: [number, number][] = [];
  for (const id of new Set(turn.items.map((item) => item.message.runId).filter((id): id is string => Boolean(id)))) {
    const run = runs[id];
    if (run?.startedAt && run.endedAt) intervals.push([run.startedAt, run.endedAt]);
  }
  if (intervals.length === 0) return null;
  intervals.sort((a, b) => a[0] - b[0]);
  let total = 0;
  let [start, end] = intervals[0]!;
  for (const [s, e] of intervals.slice(1)) {
    if (s > end) {
      total += end - start;
      [start, end] = [s, e];
    } else end = Math.max(end, e);
  }
  return total + end - start;
}

interface TurnProps {
  turn: TranscriptTurn;
  live: boolean;
  isLast: boolean;
  runs: Record<string, RunRecord>;
  density?: ToolDensity;
  showThinking: boolean;
  detailsExpanded: boolean;
  runtime: StateRuntime;
  footer: { runId: string | null; phase: string | null; startedAt: number | null; animation?: string } | null;
  compaction: boolean;
  activeRunId: string | null;
  liveStartedAt: number | null;
  /** The permission request the live turn waits on. */
  waiting: { action: string; target: string | null } | null;
  notify?(text: string): void;
  onFoldToggle(): void;
  onEditMessage?(message: ChatMessage): void;
  onErrorAction?(action: ErrorPrimaryAction): void;
  chrome: TurnChrome;
  /** Messages of this turn that lie before the loaded transcript, with the loader; null when none. */
  earlier: { count: number; load(): Promise<boolean> } | null;
  client?: HostClientPort | null;
}

const TurnView = memo(function TurnView(props: TurnProps) {
  const t = useSurfaceText(conversationTexts);
  const { turn, runs } = props;
  const fold: WorkFold | null = useMemo(() => workFold(turn, runs, props.live), [turn, runs, props.live]);
  const live: LiveWork | null = useMemo(() => (props.live ? liveWork(turn, props.activeRunId) : null), [turn, props.live, props.activeRunId]);
  // Toggles outlive the mount (the list unmounts turns off screen); a live toggle ends with the live fold.
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const sessionKey = props.chrome.sessionId ?? '';
  const chosen = disclosureMemory.read(sessionKey, turn, props.live);
  const foldOpen = (props.live ? null : chosen) ?? props.detailsExpanded;
  const liveFoldOpen = (props.live ? chosen : null) ?? true;
  const toggleFold = (live: boolean, open: boolean) => {
    disclosureMemory.write(sessionKey, turn, live, open);
    redraw();
    props.onFoldToggle();
  };
  const folded = new Set(fold && !foldOpen ? fold.messageIds : live && !liveFoldOpen ? live.messageIds : []);
  const showLiveRow = Boolean(live && (props.waiting || live.toolOrdinal !== null || live.messageIds.length > 0));
  const firstAssistantId = turn.items.find((item) => item.message.role === 'assistant')?.message.id ?? null;
  const liveAnchorId = live?.messageIds[0] ?? firstAssistantId;
  const lastAssistant = [...turn.items].reverse().find((item) => item.message.role === 'assistant')?.message;
  const lastRun = lastAssistant?.runId ? runs[lastAssistant.runId] : undefined;
  const paused = lastRun?.outcome === 'paused';
  const failed = !props.live && !paused && lastAssistant && (lastAssistant.status === 'error' || lastAssistant.error || lastRun?.outcome === 'failed');
  const truncated = !props.live && !failed && lastRun?.agentStopReason === 'max-tokens';
  const firstUser = turn.items.find((item) => item.message.role === 'user')?.message;
  const turnMessages = useMemo(() => turn.items.map((item) => item.message), [turn]);
  const duration = fold ? formatWorked(turnDuration(turn, runs)) : null;
  const plural = (n: number) => (n === 1 ? '' : 's');
  const renderMessage = (message: ChatMessage) => (
    <TurnMessage
      key={message.id}
      message={message}
      turn={turn}
      live={props.live}
      chrome={props.chrome}
      runtime={props.runtime}
      density={props.density}
      showThinking={props.showThinking}
      notify={props.notify}
      onEditMessage={props.onEditMessage}
    />
  );
  const foldAnchorId = fold ? fold.messageIds[0] : null;
  const segments = useMemo(() => {
    if (!fold) return [];
    const ids = new Set(fold.messageIds);
    return workSegments(turn.items.map((item) => item.message).filter((message) => ids.has(message.id)));
  }, [fold, turn]);
  const [segmentOpen, setSegmentOpen] = useState<Record<string, boolean>>({});
  const [revealed, setRevealed] = useState(SEGMENT_PAGE);
  const foldEnd = () => <div key="fold-end" className="turn-work-fold-end" data-fold-end={turn.id} aria-hidden />;
  return (
    <div className="transcript-turn" data-turn-id={turn.id}>
      {props.earlier && <EarlierMessagesButton count={props.earlier.count} onLoad={props.earlier.load} />}
      {turn.items.map(({ message }) => {
        const item = turnItem(message);
        // The answer header stays above the turn's work even when its first message is folded away.
        return message.id === firstAssistantId ? [<AssistantHeader key="assistant-header" message={message} turnMessages={turnMessages} />, item] : item;
      })}
      {props.footer && (
        <RunStatusFooter
          messages={turn.items.map((item) => item.message)}
          runId={props.footer.runId}
          phase={props.footer.phase}
          startedAt={props.footer.startedAt}
          fallbackStartedAt={firstUser ? Date.parse(firstUser.createdAt) || null : null}
          animation={props.footer.animation}
        />
      )}
      {failed && (
        <TurnErrorCard
          message={lastAssistant}
          run={lastRun}
          canContinue={canContinueFailure(lastAssistant, lastAssistant?.failure)}
          onAction={props.onErrorAction}
          onRetry={() => firstUser && void props.runtime.branching.retry(firstUser.id, false)}
          onContinue={() => void props.runtime.branching.continueTurn()}
          onStartOver={() => firstUser && void props.runtime.lifecycle.send({ text: firstUser.text })}
          notify={props.notify}
        />
      )}
      {truncated && <TruncationCard onContinue={() => void props.runtime.branching.continueTurn()} />}
      <TurnPlanGate messages={turnMessages} runs={runs} live={props.live} />
      {lastRun?.idleLoop && <IdleLoopCard run={lastRun} onDismiss={(runId) => void props.runtime.lifecycle.dismissIdleLoop(runId)} notify={props.notify} />}
      {!props.live && <TurnChanges client={props.client} sessionId={props.chrome.sessionId} runIds={turnRunIds(turn)} anchorMessageId={turn.items[0]?.message.id} onViewChanges={(id) => props.client && openReviewOn(props.client, id)} />}
    </div>
  );

  function turnItem(message: ChatMessage) {
    const liveEnd = showLiveRow && liveFoldOpen && live && message.id === live.messageIds[live.messageIds.length - 1];
    const endMarker = liveEnd ? <div key="live-fold-end" className="turn-work-fold-end" data-fold-end={`live-${turn.id}`} aria-hidden /> : null;
    if (showLiveRow && message.id === liveAnchorId) return [liveRow(), folded.has(message.id) ? null : renderMessage(message), endMarker];
    if (endMarker) return [renderMessage(message), endMarker];
    // An open fold draws its range as segments, each with its own header and end.
    if (message.id === foldAnchorId) return foldOpen ? [foldRow(), ...renderSegments(), foldEnd()] : foldRow();
    if (fold?.messageIds.includes(message.id) || folded.has(message.id)) return null;
    return renderMessage(message);
  }

  function renderSegments() {
    const byId = new Map(turn.items.map((item) => [item.message.id, item.message]));
    const hidden = Math.max(0, segments.length - revealed);
    const out: React.ReactNode[] = [];
    if (hidden > 0) {
      out.push(
        <button key="seg-more" type="button" className="turn-work-segments-more" onClick={() => setRevealed(revealed + SEGMENT_PAGE)}>
          {t('seg.more', { n: Math.min(hidden, SEGMENT_PAGE) })}
        </button>,
      );
    }
    segments.slice(hidden).forEach((segment, index, shown) => {
      const isLastSegment = index === shown.length - 1;
      const open = segmentOpen[segment.id] ?? (props.detailsExpanded || isLastSegment || segment.failureCount > 0);
      const meta = [
        segment.toolCount ? t('fold.tools', { n: segment.toolCount, s: plural(segment.toolCount) }) : '',
        segment.failureCount ? t('fold.failures', { n: segment.failureCount, s: plural(segment.failureCount) }) : '',
      ]
        .join('')
        .replace(/^ · /, '');
      const title = segment.title ?? t('seg.untitled');
      out.push(
        <div key={segment.id} className="turn-work-segment" data-segment-id={segment.id}>
          <button
            type="button"
            className="turn-work-segment-header"
            data-fold-header={segment.id}
            data-fold-open={open ? 'true' : 'false'}
            data-fold-level="segment"
            data-fold-title={title}
            data-fold-meta={meta}
            aria-expanded={open}
            onClick={() => {
              setSegmentOpen({ ...segmentOpen, [segment.id]: !open });
              props.onFoldToggle();
            }}
          >
            {title}
            {meta && <span className="turn-work-segment-meta">{` · ${meta}`}</span>}
          </button>
          {open && segment.messageIds.map((id) => (byId.get(id) ? renderMessage(byId.get(id)!) : null))}
          {open && <div className="turn-work-fold-end" data-fold-end={segment.id} aria-hidden />}
        </div>,
      );
    });
    return out;
  }

  function liveRow() {
    if (!live) return null;
    const waiting = props.waiting;
    const parts = waiting
      ? [t('live.waiting'), waiting.action || t('live.write')]
      : [t('live.running'), live.narration, live.toolOrdinal !== null ? t('live.tool', { n: live.toolOrdinal }) : null].filter((part): part is string => Boolean(part));
    const code = waiting ? waiting.target : live.toolDetail;
    return (
      <button
        key="live-fold"
        type="button"
        className="turn-work-disclosure is-live"
        data-testid="turn-work-disclosure"
        data-live={waiting ? 'waiting' : 'running'}
        data-fold-header={live.messageIds.length > 0 ? `live-${turn.id}` : undefined}
        data-fold-open={liveFoldOpen ? 'true' : 'false'}
        data-fold-level="turn"
        data-fold-title={parts[0]}
        data-fold-meta={[...parts.slice(1), code].filter(Boolean).join(' · ')}
        aria-expanded={liveFoldOpen}
        onClick={() => toggleFold(true, !liveFoldOpen)}
      >
        {parts.join(' · ')}
        {code && (
          <>
            {' · '}
            <code>{code}</code>
          </>
        )}
        {!waiting && props.liveStartedAt !== null && <LiveTimer since={props.liveStartedAt} />}
      </button>
    );
  }

  function foldRow() {
    if (!fold) return null;
    const title = duration ? `${t('fold.worked')} ${duration}` : t('fold.work');
    const facts = [t('fold.tools', { n: fold.toolCount, s: plural(fold.toolCount) })];
    if (fold.fileCount) facts.push(t('fold.files', { n: fold.fileCount, s: plural(fold.fileCount) }));
    const failures = fold.failureCount > 0 ? t('fold.failures', { n: fold.failureCount, s: plural(fold.failureCount) }) : '';
    const meta = (facts.join('') + failures).replace(/^ · /, '');
    return (
      <button
        key="fold"
        type="button"
        className="turn-work-disclosure"
        data-testid="turn-work-disclosure"
        data-fold-header={`${turn.id}`}
        data-fold-open={foldOpen ? 'true' : 'false'}
        data-fold-level="turn"
        data-fold-title={title}
        data-fold-meta={meta}
        aria-expanded={foldOpen}
        onClick={() => toggleFold(false, !foldOpen)}
      >
        {title}
        {facts.join('')}
        {failures && <span className="turn-work-failures">{failures}</span>}
      </button>
    );
  }
});

function LiveTimer({ since }: { since: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return <span className="turn-work-live-timer">{` · ${formatElapsed(now - since)}`}</span>;
}

interface ViewState {
  scrollTop: number;
  clientHeight: number;
}

/** The transcript of the active session: turns in a virtual list that follows the newest output. */
export function ConversationView(props: ConversationViewProps) {
  const { runtime } = props;
  const t = useSurfaceText(conversationTexts);
  const sessionId = useAppSelector((s) => s.activeSessionId);
  // A streamed reply changes the messages with every delta: the transcript redraws once per frame.
  const messages = useAppSelectorPerFrame((s) => s.messages);
  const streaming = useAppSelector((s) => s.streaming);
  const runs = useAppSelector((s) => s.runRecordsById) ?? EMPTY_RUNS;
  const activeRunId = useAppSelector((s) => s.activeRunId);
  const activeRunPhase = useAppSelector((s) => s.activeRunPhase);
  const activeRunStartedAt = useAppSelector((s) => s.activeRunStartedAt);
  const pendingModel = useAppSelector((s) => s.pendingTurnModel);
  const permissionPending = useAppSelector((s) => s.permissionQueue.length > 0);
  const waitingPrompt = useAppSelector(shownPermissionPrompt);
  const waiting = useMemo(() => {
    if (!waitingPrompt) return null;
    const context = waitingPrompt.context;
    return { action: waitingPrompt.action, target: context?.command ?? context?.paths?.[0] ?? context?.host ?? null };
  }, [waitingPrompt]);
  const compaction = useAppSelector((s) => s.compactionActivity);
  const historyView = useAppSelector((s) => s.historyView);
  const canLoadOlder = useAppSelector((s) => Boolean(s.historyView ? s.historyView.window.startIndex > 0 : s.transcriptWindow?.olderCursor));
  // Newer pages exist only in the history view; at its end, "newer" means back to the live transcript.
  const canLoadNewer = useAppSelector((s) => Boolean(s.historyView));
  const awaitingTranscript = useAppSelector((s) => s.awaitingTranscript);

  const shownMessages = historyView ? historyView.messages : messages;
  const visible = useMemo(
    () => visibleMessages(shownMessages, { streaming: streaming && !historyView, conversation: true, pendingModel }),
    [shownMessages, streaming, historyView, pendingModel],
  );
  const [grouper] = useState(() => new TurnGrouper());
  const turns = useMemo(() => grouper.group(visible), [grouper, visible]);
  const chrome = useTurnChrome({ runtime, client: props.client, sessionId, streaming, visible, turns });
  const earlier = useEarlierMessages(runtime, turns[0]);
  // Branches change when a run starts or ends and when prompts come or go; the host also announces them.
  const branchRevision = `${streaming}:${visible.filter((m) => m.role === 'user').length}`;
  const branchSlots = useBranchSlots(props.client, sessionId, branchRevision);

  const scrollRef = useRef<HTMLDivElement | null>(null);
  const columnRef = useRef<HTMLDivElement | null>(null);
  useTranscriptColumnWidth(columnRef, props.inlineArtifacts ?? true);
  const hostReady = useAppSelector((s) => s.hostReady);
  const projectPath = useAppSelector((s) => s.projectPath);
  const messageInfo = useCallback(
    (id: string): TranscriptMessageInfo | null => {
      for (const turn of turns)
        for (const { message } of turn.items)
          if (message.id === id) return message.role === 'user' || message.role === 'assistant' ? { role: message.role, text: message.text, finished: message.status !== 'streaming' } : null;
      return null;
    },
    [turns],
  );
  const toolInfo = useCallback(
    (toolCallId: string): TranscriptToolInfo | null => {
      for (const turn of turns)
        for (const { message } of turn.items)
          for (const tool of message.tools)
            if (tool.toolCallId === toolCallId) {
              const related = tool.presentation?.targetPaths?.[0];
              return { toolName: tool.toolName, output: tool.output, ...(related ? { relatedPath: related } : {}) };
            }
      return null;
    },
    [turns],
  );
  const follow = useRef<FollowState>({ following: true, userDetached: false, lastTop: 0, lastHeight: 0 });
  // The last position the view set itself. A count of pending assignments would drift: assignments
  // within one frame share a scroll event, and one that changes nothing fires none.
  const programmatic = useRef<{ until: number; top: number } | null>(null);
  const scrollTo = useCallback((el: HTMLElement, top: number) => {
    el.scrollTop = top;
    programmatic.current = { until: performance.now() + 120, top: el.scrollTop };
  }, []);
  const foldLayoutUntil = useRef(0);
  const [following, setFollowing] = useState(true);
  const [view, setView] = useState<ViewState>({ scrollTop: 0, clientHeight: 800 });
  const [measureVersion, setMeasureVersion] = useState(0);
  const [overflowing, setOverflowing] = useState(false);
  const [opening, setOpening] = useState(false);
  const frame = useRef<number | null>(null);
  const anchor = useRef<{ messageId: string; delta: number; viewportOffset: number } | null>(null);
  // After the anchor is placed, turns above it still mount a few per frame and measure, and the
  // anchor's own turn may change above it; until the reader acts, the anchor message is held where
  // it was on screen.
  const anchorHold = useRef<{ messageId: string; viewportOffset: number; until: number; inputAt: number } | null>(null);
  const pageLandedAt = useRef(0);
  const lastInputAt = useRef(0);
  /** Keeps the held anchor message at its old place on screen; false once the hold is over. */
  const holdAnchor = useCallback((): boolean => {
    const hold = anchorHold.current;
    const el = scrollRef.current;
    if (!hold) return false;
    if (!el || follow.current.following || performance.now() > hold.until || lastInputAt.current !== hold.inputAt) {
      anchorHold.current = null;
      return false;
    }
    const node = el.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(hold.messageId)}"]`);
    if (!node) return true;
    const moved = node.getBoundingClientRect().top - el.getBoundingClientRect().top - hold.viewportOffset;
    if (Math.abs(moved) > 1) scrollTo(el, el.scrollTop + moved);
    return true;
  }, [scrollTo]);
  const pagesInFlight = useRef(new Set<string>());
  const lastWheel = useRef<{ at: number; up: boolean } | null>(null);

  const cacheKey = sessionId ?? '';
  const heights = useMemo(
    () => turns.map((turn) => turnHeight(turn, heightCache.get(cacheKey, turn.id))),
    // measureVersion: a stored measurement changed the layout.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [turns, cacheKey, measureVersion],
  );
  const offsets = useMemo(() => {
    const out: number[] = [];
    let y = 0;
    for (const height of heights) {
      out.push(y);
      y += height + TURN_GAP;
    }
    return out;
  }, [heights]);
  const total = heights.length ? offsets[offsets.length - 1]! + heights[heights.length - 1]! : 0;
  const turnIds = useMemo(() => turns.map((turn) => turn.id), [turns]);
  const mounted = useMountBudget({
    ids: turnIds,
    wanted: mountedRange(offsets, heights, view.scrollTop, view.clientHeight),
    visible: visibleRange(offsets, heights, view.scrollTop, view.clientHeight),
    always: tailIndices(turns.length),
  });

  const setFollow = useCallback((value: boolean, userDetached = false) => {
    follow.current = { ...follow.current, following: value, userDetached };
    setFollowing(value);
  }, []);

  // Snapping reads the scroll height: at most once per frame, in one rAF that measures then
  // writes, so a streamed reply does not force a layout from every effect and observer.
  const snapFrame = useRef<{ id: number; force: boolean } | null>(null);
  const snap = useCallback(
    (force = false) => {
      const el = scrollRef.current;
      if (!el) return;
      if (!force && (!follow.current.following || historyView || performance.now() < foldLayoutUntil.current)) return;
      if (snapFrame.current) {
        snapFrame.current.force ||= force;
        return;
      }
      const pending = { id: 0, force };
      snapFrame.current = pending;
      pending.id = requestAnimationFrame(() => {
        snapFrame.current = null;
        if (!pending.force && !follow.current.following) return;
        const bottom = el.scrollHeight - el.clientHeight;
        if (Math.abs(el.scrollTop - bottom) > 1) scrollTo(el, bottom);
      });
    },
    [historyView, scrollTo],
  );
  useEffect(
    () => () => {
      if (snapFrame.current) cancelAnimationFrame(snapFrame.current.id);
    },
    [],
  );

  const scheduleFrame = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const el = scrollRef.current;
      if (!el) return;
      setView((current) => (current.scrollTop === el.scrollTop && current.clientHeight === el.clientHeight ? current : { scrollTop: el.scrollTop, clientHeight: el.clientHeight }));
      setOverflowing(overflows(el));
      // Writing the property on every frame would dirty style for the next read.
      const minHeight = `${Math.round(0.75 * el.clientHeight)}px`;
      if (el.style.getPropertyValue('--transcript-current-response-min-height') !== minHeight) el.style.setProperty('--transcript-current-response-min-height', minHeight);
    });
  }, []);

  const requestPage = useCallback(
    (direction: 'older' | 'newer', fromScroll: boolean) => {
      const el = scrollRef.current;
      if (!el || !sessionId || (direction === 'older' ? !canLoadOlder : !canLoadNewer)) return;
      // Right after a page lands the scroll position is still moving; only real input asks again.
      if (fromScroll && performance.now() - pageLandedAt.current < PAGE_SETTLE_MS && lastInputAt.current < pageLandedAt.current) return;
      const key = `${direction}|${sessionId}|${visible[0]?.id ?? ''}|${visible[visible.length - 1]?.id ?? ''}|${visible.length}`;
      if (pagesInFlight.current.has(key)) return;
      const window = historyView?.window;
      if (direction === 'newer' && window && window.endIndex >= window.totalCount) {
        setFollow(true);
        void runtime.navigator.reloadTranscript();
        return;
      }
      pagesInFlight.current.add(key);
      // Reading anchor: the first message whose bottom is below the viewport top, and its offset.
      const top = el.getBoundingClientRect().top;
      const first = [...el.querySelectorAll<HTMLElement>('[data-message-id]')].find((node) => node.getBoundingClientRect().bottom > top);
      if (first) {
        const index = turns.findIndex((turn) => turn.items.some((item) => item.message.id === first.dataset.messageId));
        if (index >= 0) anchor.current = { messageId: first.dataset.messageId!, delta: el.scrollTop - offsets[index]!, viewportOffset: first.getBoundingClientRect().top - top };
      }
      if (overflows(el)) setFollow(false, true);
      const load = direction === 'newer' ? runtime.navigator.loadHistory('newer') : historyView ? runtime.navigator.loadHistory('older') : runtime.navigator.loadOlderMessages();
      void load
        .catch((error: unknown) => console.warn('[tavro] Transcript history page failed', error))
        .finally(() => {
          pagesInFlight.current.delete(key);
          pageLandedAt.current = performance.now();
        });
    },
    [canLoadOlder, canLoadNewer, sessionId, visible, offsets, turns, historyView, runtime, setFollow],
  );
  const requestPageRef = useRef(requestPage);
  useLayoutEffect(() => {
    requestPageRef.current = requestPage;
  });

  // Scroll and wheel listeners: passive, coalesced to frames.
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    let previousTop = el.scrollTop;
    const onScroll = () => {
      const mark = programmatic.current;
      const wasProgrammatic = mark !== null && performance.now() < mark.until && Math.abs(el.scrollTop - mark.top) <= 2;
      if (wasProgrammatic) programmatic.current = null;
      const result = onScrollEvent(follow.current, el, wasProgrammatic);
      follow.current = result.state;
      if (result.verdict === 'detach') setFollowing(false);
      else if (result.verdict === 'attach') setFollowing(true);
      else if (result.verdict === 'snap') snap();
      const wheel = lastWheel.current;
      const up = wheel && performance.now() - wheel.at < 250 ? wheel.up : el.scrollTop < previousTop;
      previousTop = el.scrollTop;
      if (!wasProgrammatic) {
        if (up && el.scrollTop <= HISTORY_EDGE_PX) requestPageRef.current('older', true);
        else if (!up && el.scrollHeight - el.scrollTop - el.clientHeight <= HISTORY_EDGE_PX) requestPageRef.current('newer', true);
      }
      scheduleFrame();
    };
    const onInput = () => {
      lastInputAt.current = performance.now();
    };
    const onWheel = (event: WheelEvent) => {
      onInput();
      lastWheel.current = { at: performance.now(), up: event.deltaY < 0 };
      if (event.deltaY >= 0) return;
      if (overflows(el)) {
        if (follow.current.following) setFollow(false, true);
      } else requestPageRef.current('older', false);
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    el.addEventListener('wheel', onWheel, { passive: true, capture: true });
    el.addEventListener('touchmove', scheduleFrame, { passive: true });
    el.addEventListener('keydown', onInput, { passive: true });
    el.addEventListener('touchstart', onInput, { passive: true });
    el.addEventListener('pointerdown', onInput, { passive: true });
    const resize = new ResizeObserver(() => {
      if (follow.current.following) snap();
      scheduleFrame();
    });
    resize.observe(el);
    scheduleFrame();
    return () => {
      el.removeEventListener('scroll', onScroll);
      el.removeEventListener('wheel', onWheel, { capture: true });
      el.removeEventListener('touchmove', scheduleFrame);
      el.removeEventListener('keydown', onInput);
      el.removeEventListener('touchstart', onInput);
      el.removeEventListener('pointerdown', onInput);
      resize.disconnect();
    };
  }, [snap, scheduleFrame, setFollow]);

  // Item measurement: one observer for every mounted body; a change above the view keeps the reader in place.
  const bodies = useRef(new Map<string, HTMLElement>());
  const measureRef = useRef<ResizeObserver | null>(null);
  const layoutRef = useRef({ offsets, heights, turns, cacheKey, snap });
  useLayoutEffect(() => {
    layoutRef.current = { offsets, heights, turns, cacheKey, snap };
  });
  useEffect(() => {
    const observer = new ResizeObserver((entries) => {
      const el = scrollRef.current;
      let changed = false;
      let shift = 0;
      const layout = layoutRef.current;
      // A growing item while following ends at the bottom once this frame's layout is known.
      if (follow.current.following) layout.snap();
      for (const entry of entries) {
        const body = entry.target as HTMLElement;
        const turnId = body.dataset.turnId;
        if (!turnId) continue;
        const height = Math.round(body.getBoundingClientRect().height);
        const before = heightCache.get(layout.cacheKey, turnId);
        if (before === height || height < 20) continue;
        heightCache.set(layout.cacheKey, turnId, height);
        changed = true;
        const index = layout.turns.findIndex((turn) => turn.id === turnId);
        if (el && index >= 0 && !follow.current.following) {
          const previous = layout.heights[index]!;
          if (layout.offsets[index]! + previous <= el.scrollTop) shift += height - previous;
        }
      }
      if (!changed) return;
      if (el && shift !== 0 && !holdAnchor()) {
        scrollTo(el, el.scrollTop + shift);
      }
      setMeasureVersion((value) => value + 1);
    });
    measureRef.current = observer;
    for (const body of bodies.current.values()) observer.observe(body);
    return () => observer.disconnect();
  }, [scrollTo, holdAnchor]);
  const bodyRef = useCallback((turnId: string) => (node: HTMLElement | null) => {
    const previous = bodies.current.get(turnId);
    if (previous && previous !== node) measureRef.current?.unobserve(previous);
    if (node) {
      bodies.current.set(turnId, node);
      measureRef.current?.observe(node);
    } else bodies.current.delete(turnId);
  }, []);

  // While following, every layout change ends at the bottom.
  useLayoutEffect(() => {
    if (follow.current.following) snap();
  }, [total, turns, snap]);

  // After an older page lands, the reading anchor returns to its old place.
  useLayoutEffect(() => {
    const saved = anchor.current;
    const el = scrollRef.current;
    if (!saved || !el || follow.current.following) return;
    const index = turns.findIndex((turn) => turn.items.some((item) => item.message.id === saved.messageId));
    if (index < 0) return;
    anchor.current = null;
    const target = offsets[index]! + saved.delta;
    if (Math.abs(el.scrollTop - target) > 1) {
      scrollTo(el, target);
    }
    anchorHold.current = { messageId: saved.messageId, viewportOffset: saved.viewportOffset, until: performance.now() + ANCHOR_HOLD_MS, inputAt: lastInputAt.current };
  }, [turns, offsets, scrollTo]);
  useLayoutEffect(() => {
    holdAnchor();
  });

  // A new live turn (the last user message while streaming) re-attaches.
  const liveTurnId = streaming ? [...visible].reverse().find((m) => m.role === 'user')?.id ?? null : null;
  useEffect(() => {
    if (!liveTurnId || historyView) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a new live turn re-attaches
    setFollow(true);
    snap(true);
  }, [liveTurnId, historyView, setFollow, snap]);

  // Opening a session: pinned to the bottom until the layout settles (or 1.6 s pass).
  useLayoutEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- entering the history view detaches
    if (historyView) setFollow(false);
  }, [historyView, setFollow]);
  const openedSession = useRef<string | null>(null);
  useEffect(() => {
    if (sessionId === openedSession.current) return;
    openedSession.current = sessionId;
    // A session switch resets following and starts the opening overlay: both mirror the switch itself.
    /* eslint-disable react-hooks/set-state-in-effect */
    setFollow(true);
    if (!sessionId || historyView || (messages.length === 0 && !awaitingTranscript)) {
      setOpening(false);
      return;
    }
    setOpening(true);
    /* eslint-enable react-hooks/set-state-in-effect */
    const began = performance.now();
    let lastChange = began;
    let signature = '';
    let raf = 0;
    const step = () => {
      const el = scrollRef.current;
      const now = performance.now();
      if (!el) return;
      scrollTo(el, el.scrollHeight);
      const item = el.querySelector<HTMLElement>('.transcript-turn-window-item.is-live-tail');
      const body = item?.querySelector<HTMLElement>('.transcript-turn-window-item-body');
      const itemHeight = item ? Math.round(item.getBoundingClientRect().height) : 0;
      const bodyHeight = body ? Math.round(body.getBoundingClientRect().height) : 0;
      const next = `${el.scrollHeight}|${el.clientHeight}|${el.clientWidth}|${el.scrollTop}|${itemHeight}|${bodyHeight}`;
      if (next !== signature) {
        signature = next;
        lastChange = now;
      }
      const imagesReady = [...el.querySelectorAll('img')].every((img) => img.complete);
      const settled =
        el.clientHeight > 0 && imagesReady && el.scrollHeight - el.scrollTop - el.clientHeight <= 2 && now - began >= 300 && now - lastChange >= 180 &&
        !el.querySelector('[data-media-preview-loading="true"]') &&
        Math.abs(itemHeight - bodyHeight) <= 2 &&
        [...el.querySelectorAll<HTMLElement>('[data-artifact-height-status]')].every((frame) => ['ready', 'fallback'].includes(frame.dataset.artifactHeightStatus ?? ''));
      if (settled || now - began >= OPENING_LIMIT_MS) {
        setOpening(false);
        return;
      }
      raf = requestAnimationFrame(step);
    };
    raf = requestAnimationFrame(step);
    return () => cancelAnimationFrame(raf);
    // Only a session switch starts an opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sessionId]);

  useRevealTurn({
    client: props.client,
    runtime,
    sessionId,
    turns,
    offsets,
    heights,
    mounted,
    scrollRef,
    opening: opening || awaitingTranscript,
    detach: () => setFollow(false, true),
    scrollTo,
  });

  const onFoldToggle = useCallback(() => {
    foldLayoutUntil.current = performance.now() + FOLD_LAYOUT_MS;
  }, []);

  const getStream = useCallback(() => scrollRef.current, []);

  const jumpToLatest = () => {
    if (historyView) void runtime.navigator.reloadTranscript();
    setFollow(true);
    snap(true);
  };

  const showJump = visible.length > 0 && (Boolean(historyView) || (!following && overflowing));
  const lastIndex = turns.length - 1;
  const liveFooter = streaming && !historyView && !permissionPending && compaction?.phase !== 'running';
  // The same object between deltas, so the live turn re-renders with the (frame-coalesced)
  // messages rather than on every store update.
  const footer = useMemo(
    () => (liveFooter ? { runId: activeRunId, phase: activeRunPhase, startedAt: activeRunStartedAt, animation: props.agentLocatorAnimation } : null),
    [liveFooter, activeRunId, activeRunPhase, activeRunStartedAt, props.agentLocatorAnimation],
  );

  return (
    <div className={`transcript-viewport${opening ? ' is-opening' : ''}`} data-testid="transcript">
      <div
        ref={scrollRef}
        className="chat-stream"
        data-testid="chat-stream"
        data-following={following ? 'true' : 'false'}
        tabIndex={-1}
        inert={opening || undefined}
        aria-hidden={opening || undefined}
      >
        <BranchSlotsContext.Provider value={branchSlots}>
        <div ref={columnRef} className="transcript-turn-window" style={{ height: total }}>
          {mounted.map((index) => {
            const turn = turns[index]!;
            const isLast = index === lastIndex;
            const live = isLast && streaming && !historyView;
            return (
              <div
                key={turn.id}
                className={`transcript-turn-window-item${isLast ? ' is-live-tail' : ''}`}
                data-live-tail={isLast ? 'true' : undefined}
                style={{ transform: `translateY(${offsets[index]}px)` }}
              >
                <div ref={bodyRef(turn.id)} className="transcript-turn-window-item-body" data-index={index} data-turn-id={turn.id}>
                  <TurnView
                    turn={turn}
                    live={live}
                    isLast={isLast}
                    runs={runs}
                    density={props.density}
                    showThinking={props.showThinking ?? true}
                    detailsExpanded={props.workDetailsExpanded === 'always' || props.density === 'detailed'}
                    runtime={runtime}
                    footer={live ? footer : null}
                    compaction={false}
                    activeRunId={activeRunId}
                    liveStartedAt={activeRunStartedAt}
                    waiting={live ? waiting : null}
                    notify={props.notify}
                    onFoldToggle={onFoldToggle}
                    onEditMessage={props.onEditMessage}
                    onErrorAction={props.onErrorAction}
                    chrome={chrome}
                    earlier={index === 0 ? earlier : null}
                    client={props.client}
                  />
                  {isLast && compaction && <CompactionSeam activity={compaction} onAbort={() => void runtime.lifecycle.cancelCompaction()} />}
                </div>
              </div>
            );
          })}
        </div>
        </BranchSlotsContext.Provider>
      </div>
      {props.emptyState && sessionId && turns.length === 0 && !opening && !awaitingTranscript && !historyView && (
        <div className="transcript-empty-state" data-testid="transcript-empty-state">
          {props.emptyState}
        </div>
      )}
      {opening && (
        <div className="transcript-opening-state" data-testid="transcript-opening-state" role="status">
          <span className="transcript-opening-spinner" aria-hidden />
          {messages.length > 0 ? t('opening.count', { n: messages.length }) : t('opening.plain')}
          <div className="transcript-opening-skeleton" aria-hidden>
            <div className="skeleton-user" />
            <div className="skeleton-assistant" />
          </div>
        </div>
      )}
      <TranscriptContextActions
        containerRef={scrollRef}
        sessionId={sessionId}
        streaming={streaming}
        canSendPreset={Boolean(sessionId) && hostReady}
        projectPath={projectPath}
        message={messageInfo}
        tool={toolInfo}
        notify={props.notify}
      />
      {showJump && (
        <button type="button" className="transcript-jump-latest" data-testid="jump-to-latest" onClick={jumpToLatest}>
          {historyView ? t('jump.returnLive') : t('jump.latest')}
        </button>
      )}
      <FoldRail container={getStream} />
      <FloatingScrollbar target={() => scrollRef.current} visible={overflowing} view={view} total={total} />
    </div>
  );
}

function FloatingScrollbar({ target, visible, view, total }: { target: () => HTMLDivElement | null; visible: boolean; view: ViewState; total: number }) {
  const ratio = total > 0 ? Math.min(1, view.clientHeight / total) : 1;
  const range = Math.max(1, total - view.clientHeight);
  const progress = Math.min(1, Math.max(0, view.scrollTop / range));
  const height = Math.max(8, ratio * 100);
  const jump = (event: React.MouseEvent<HTMLDivElement>) => {
    const el = target();
    if (!el) return;
    const rect = event.currentTarget.getBoundingClientRect();
    el.scrollTop = ((event.clientY - rect.top) / rect.height) * (el.scrollHeight - el.clientHeight);
  };
  const drag = (event: React.PointerEvent<HTMLDivElement>) => {
    const el = target();
    if (!el) return;
    event.stopPropagation();
    const startY = event.clientY;
    const startTop = el.scrollTop;
    const track = event.currentTarget.parentElement!.getBoundingClientRect().height;
    const move = (moveEvent: PointerEvent) => {
      el.scrollTop = startTop + ((moveEvent.clientY - startY) / track) * el.scrollHeight;
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  return (
    <div className={`chat-stream-floating-scrollbar${visible ? ' is-visible' : ''}`} data-testid="chat-stream-floating-scrollbar" onClick={jump} aria-hidden>
      <div className="chat-stream-floating-thumb" style={{ height: `${height}%`, top: `${progress * (100 - height)}%` }} onPointerDown={drag} onClick={(e) => e.stopPropagation()} />
    </div>
  );
}

export { isNearBottom };
