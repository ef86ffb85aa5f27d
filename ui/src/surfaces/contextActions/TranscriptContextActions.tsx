// Context actions of the transcript: right-click on a code block, a selection or a message opens
// its menu, and a text selection gets a small toolbar above its start.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { useSurfaceText } from '../text';
import { composerShelf } from './composerShelf';
import { contextActionTexts } from './contextActions.i18n';
import { requestContextMenu } from './contextMenuBus';
import { SNAPSHOT_LIMIT, selectionLabel } from './references';
import { runAction } from './runAction';
import { listenForSelectionToolbar } from './selectionToolbarEvents';
import { copyToClipboard } from './ContextMenuLayer';
import { pathChipTarget, type ContextTarget } from './targets';

export interface TranscriptMessageInfo {
  role: 'user' | 'assistant';
  text: string;
  /** An assistant message that has finished (it may be forked at). */
  finished: boolean;
}

export interface TranscriptToolInfo {
  toolName: string;
  output: string;
  /** The first path the tool worked on. */
  relatedPath?: string;
}

export interface TranscriptContextActionsProps {
  containerRef: RefObject<HTMLElement | null>;
  sessionId: string | null;
  streaming: boolean;
  /** Whether a preset prompt can be sent now (an active session on a ready host). */
  canSendPreset: boolean;
  projectPath: string | null;
  message(id: string): TranscriptMessageInfo | null;
  tool?(toolCallId: string): TranscriptToolInfo | null;
  notify?(text: string): void;
}

/** Parts of a message that give their own targets; a selection inside them is not a text selection. */
const OWN_TARGETS = '.md-code-block, .tool-call-card, .turn-error-card, .tavro-media, input, textarea, [contenteditable="true"]';
const STYLED = /<[a-z][^>]*>[\s\S]*<\/[a-z]+>|style\s*=|<style/i;

/** The selected text; text that looks like styled markup is reduced to its text content. */
export function selectedText(selection: Selection): string {
  const text = Array.from({ length: selection.rangeCount }, (_, i) => selection.getRangeAt(i).toString()).join('\n');
  if (!STYLED.test(text)) return text;
  const doc = new DOMParser().parseFromString(text, 'text/html');
  doc.querySelectorAll('style, script').forEach((node) => node.remove());
  return doc.body.textContent ?? '';
}

function selectionInside(container: HTMLElement): Selection | null {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  const inside = (node: Node) => container.contains(node) && !(node instanceof Element ? node : node.parentElement)?.closest(OWN_TARGETS);
  return inside(range.startContainer) && inside(range.endContainer) ? selection : null;
}

export function TranscriptContextActions(props: TranscriptContextActionsProps) {
  const t = useSurfaceText(contextActionTexts);
  const [toolbar, setToolbar] = useState<{ x: number; y: number; text: string } | null>(null);
  const { containerRef } = props;
  const latest = useLatest(props);

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const selectionTarget = (text: string): ContextTarget => {
      const { projectPath } = latest();
      const cut = text.slice(0, SNAPSHOT_LIMIT);
      return { surface: 'selection', selectedText: cut, label: selectionLabel(cut), ...(projectPath ? { projectPath } : {}) };
    };
    const onContextMenu = (event: MouseEvent) => {
      const element = event.target instanceof Element ? event.target : null;
      const { sessionId, streaming, message, tool, projectPath } = latest();
      let target: ContextTarget | null = null;
      const code = element?.closest('.md-code-block');
      const chip = element?.closest<HTMLElement>('[data-doc-path], .tool-file-pill');
      const toolCard = element?.closest('[data-tool-call-id]');
      const errorCard = element?.closest('.turn-error-card');
      if (code) {
        const selection = window.getSelection();
        const inCode = selection && !selection.isCollapsed && code.contains(selection.anchorNode) ? selection.toString() : '';
        const source = inCode || code.querySelector('pre')?.textContent || code.textContent || '';
        target = { surface: 'code-block', selectedText: source, label: code.getAttribute('data-lang') || 'code' };
      } else if (chip) {
        const path = chip.getAttribute('data-doc-path') ?? chip.getAttribute('title') ?? '';
        if (path) target = pathChipTarget(path, projectPath);
      } else if (toolCard) {
        const id = toolCard.getAttribute('data-tool-call-id') ?? '';
        const info = tool?.(id);
        if (info) target = { surface: 'tool-card', toolCallId: id, toolName: info.toolName, outputText: info.output, ...(info.relatedPath ? { relatedPath: info.relatedPath } : {}), label: info.toolName || 'Tool Call' };
      } else if (errorCard) {
        const title = errorCard.querySelector('.turn-error-card-title')?.textContent ?? '';
        const detail = errorCard.querySelector('.turn-error-card-detail')?.textContent ?? '';
        target = { surface: 'error', title, detail, label: title };
      } else {
        const selection = selectionInside(container);
        const text = selection ? selectedText(selection) : '';
        if (text.trim() !== '') target = selectionTarget(text);
        else {
          const node = element?.closest('[data-message-id][data-role]');
          const id = node?.getAttribute('data-message-id');
          const info = id ? message(id) : null;
          if (id && info && sessionId) {
            target = {
              surface: info.role === 'user' ? 'message-user' : 'message-assistant',
              sessionId,
              messageId: id,
              text: info.text,
              label: info.role === 'user' ? 'User message' : 'Assistant response',
              capabilities: { canRetry: info.role === 'user' && !streaming, canFork: info.role === 'assistant' && info.finished && !streaming, canSideChat: !streaming },
            };
          }
        }
      }
      setToolbar(null);
      if (target && requestContextMenu({ target, x: event.clientX, y: event.clientY })) event.preventDefault();
    };
    const showToolbar = () => {
      const selection = selectionInside(container);
      const text = selection ? selectedText(selection) : '';
      if (!selection || text.trim() === '') return setToolbar(null);
      const rect = selection.getRangeAt(0).getClientRects()[0] ?? selection.getRangeAt(0).getBoundingClientRect();
      setToolbar({ x: rect.left, y: rect.top, text });
    };
    return listenForSelectionToolbar(container, showToolbar, () => setToolbar(null), onContextMenu);
  }, [containerRef, latest]);

  if (!toolbar) return null;
  const env = {
    shelf: composerShelf(),
    notify: (_level: 'error' | 'info', key: keyof typeof contextActionTexts) => props.notify?.(t(key)),
    copy: copyToClipboard,
  };
  const target: ContextTarget = { surface: 'selection', selectedText: toolbar.text.slice(0, SNAPSHOT_LIMIT), label: selectionLabel(toolbar.text), ...(props.projectPath ? { projectPath: props.projectPath } : {}) };
  return (
    <div
      className="transcript-selection-toolbar"
      data-testid="transcript-selection-toolbar"
      role="toolbar"
      aria-label={t('toolbar.label')}
      style={{ left: toolbar.x, top: Math.max(4, toolbar.y - 36) }}
      onMouseDown={(event) => event.preventDefault()}
    >
      <button
        type="button"
        onClick={() => {
          setToolbar(null);
          void runAction('ask-about', target, env);
          window.getSelection()?.removeAllRanges();
        }}
      >
        {t('action.add-to-chat')}
      </button>
      <button
        type="button"
        disabled={!props.canSendPreset}
        title={props.canSendPreset ? undefined : t('hint.noChat')}
        onClick={() => {
          setToolbar(null);
          void runAction('generate-flashcard', target, env);
        }}
      >
        {t('action.generate-flashcard')}
      </button>
    </div>
  );
}

/** A stable getter of the latest props, for listeners attached once. */
function useLatest<T>(value: T): () => T {
  const box = useRef(value);
  useEffect(() => {
    box.current = value;
  });
  return useCallback(() => box.current, []);
}
