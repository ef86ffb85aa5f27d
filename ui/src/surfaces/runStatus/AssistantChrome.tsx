import { useEffect, useRef, useState } from 'react';
import type { ChatMessage } from '../../state/types';
import { useSurfaceText } from '../text';
import { modelChain, modelDisplayName } from './format';
import { fullLocalTime } from './MessageChrome';
import { runStatusTexts } from './runStatus.i18n';

/** The model name a turn shows: its assistant messages' names, "{first} → {last}" when it changed. */
export function turnModelLabel(messages: readonly ChatMessage[]): string | null {
  return modelChain(messages.filter((m) => m.role === 'assistant' && m.model?.modelId).map((m) => modelDisplayName(m.model!.modelId!)));
}

function clockTime(createdAt: string): string {
  const date = new Date(createdAt);
  if (!Number.isFinite(date.getTime())) return '';
  return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}

/** Above the first answer of a turn: model name (or the chain it went through), provider and time. */
export function AssistantHeader({ message, turnMessages }: { message: ChatMessage; turnMessages: readonly ChatMessage[] }) {
  const name = turnModelLabel(turnMessages);
  const provider = turnMessages.find((m) => m.role === 'assistant' && m.model?.providerId)?.model?.providerId;
  if (!name && !provider) return null;
  return (
    <div className="tavro-assistant-header" data-testid="assistant-header">
      {name && <span className="tavro-assistant-model">{name}</span>}
      {provider && <span className="tavro-assistant-provider">{provider}</span>}
      <time className="tavro-assistant-time" dateTime={message.createdAt} title={fullLocalTime(message.createdAt)}>
        {clockTime(message.createdAt)}
      </time>
    </div>
  );
}

export interface LineageNode {
  sessionId: string;
  name: string | null;
  parentSessionId: string | null;
  isArchived: boolean;
}

/** The nodes of a "session/lineage" answer, parents before children; unreadable entries are skipped. */
export function lineageNodes(data: unknown): LineageNode[] {
  const nodes = (data as { nodes?: unknown } | null)?.nodes;
  if (!Array.isArray(nodes)) return [];
  const out: LineageNode[] = [];
  for (const node of nodes) {
    const record = (node ?? {}) as Record<string, unknown>;
    if (typeof record.sessionId !== 'string' || !record.sessionId) continue;
    out.push({
      sessionId: record.sessionId,
      name: typeof record.name === 'string' && record.name.trim() ? record.name : null,
      parentSessionId: typeof record.parentSessionId === 'string' ? record.parentSessionId : null,
      isArchived: record.isArchived === true,
    });
  }
  const depth = new Map<string, number>();
  const byId = new Map(out.map((node) => [node.sessionId, node]));
  const depthOf = (node: LineageNode, seen = new Set<string>()): number => {
    const known = depth.get(node.sessionId);
    if (known !== undefined) return known;
    // A parent chain that comes back to itself ends there: that node counts as a root.
    seen.add(node.sessionId);
    const parent = node.parentSessionId ? byId.get(node.parentSessionId) : undefined;
    const value = parent && !seen.has(parent.sessionId) ? depthOf(parent, seen) + 1 : 0;
    depth.set(node.sessionId, value);
    return value;
  };
  return out.map((node, index) => ({ node, index, depth: depthOf(node) })).sort((a, b) => a.depth - b.depth || a.index - b.index).map((entry) => entry.node);
}

export interface AnswerActionsProps {
  message: ChatMessage;
  /** Sessions forked from this one. */
  forkCount: number;
  canRegenerate: boolean;
  activeSessionId: string | null;
  notify?(text: string): void;
  onRegenerate(): void;
  onFork(messageId: string): Promise<boolean>;
  loadLineage(): Promise<LineageNode[] | null>;
  onOpenSession(sessionId: string): void;
}

/** Under the answer of a finished turn: copy, regenerate, fork (with its count) and the session tree. */
export function AnswerActions(props: AnswerActionsProps) {
  const t = useSurfaceText(runStatusTexts);
  const [tree, setTree] = useState<LineageNode[] | null>(null);
  const [forking, setForking] = useState(false);
  const treeRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!tree) return;
    const onDown = (event: MouseEvent) => {
      if (!treeRef.current?.contains(event.target as Node)) setTree(null);
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [tree]);
  const copy = () =>
    void navigator.clipboard.writeText(props.message.text).then(
      () => props.notify?.(t('chrome.copied')),
      () => props.notify?.(t('chrome.copyFailed')),
    );
  const fork = () => {
    setForking(true);
    void props.onFork(props.message.id).then((ok) => {
      setForking(false);
      if (!ok) props.notify?.(t('answer.forkFailed'));
    });
  };
  return (
    <div className="tavro-answer-actions" data-testid="answer-actions">
      <button type="button" className="tavro-chrome-action" data-action="copy-answer" onClick={copy}>
        {t('answer.copy')}
      </button>
      <button type="button" className="tavro-chrome-action" data-action="regenerate" disabled={!props.canRegenerate} onClick={props.onRegenerate}>
        {t('answer.regenerate')}
      </button>
      <button type="button" className="tavro-chrome-action" data-action="fork" disabled={forking} onClick={fork}>
        {props.forkCount > 0 ? t('answer.forkCount', { n: props.forkCount }) : t('answer.fork')}
      </button>
      <span className="tavro-session-tree-anchor" ref={treeRef}>
        <button
          type="button"
          className="tavro-chrome-action"
          data-action="session-tree"
          aria-expanded={tree !== null}
          onClick={() => {
            if (tree) setTree(null);
            else void props.loadLineage().then((nodes) => nodes && setTree(nodes));
          }}
        >
          {t('answer.tree')}
        </button>
        {tree && (
          <div className="tavro-session-tree" data-testid="session-tree" data-popover-open="true">
            {tree.length <= 1 && <div className="tavro-session-tree-empty">{t('answer.treeEmpty')}</div>}
            {tree.length > 1 &&
              tree.map((node) => (
                <button
                  key={node.sessionId}
                  type="button"
                  className={`tavro-session-tree-node${node.sessionId === props.activeSessionId ? ' is-active' : ''}`}
                  data-archived={node.isArchived ? 'true' : undefined}
                  style={{ paddingLeft: node.parentSessionId ? 18 : 6 }}
                  onClick={() => {
                    setTree(null);
                    if (node.sessionId !== props.activeSessionId) props.onOpenSession(node.sessionId);
                  }}
                >
                  {node.name ?? node.sessionId}
                </button>
              ))}
          </div>
        )}
      </span>
    </div>
  );
}
