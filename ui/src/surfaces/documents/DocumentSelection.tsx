// The selection toolbar of the document preview (Copy, Add to Chat, Comment, Generate flashcard),
// the comment form, and the markers of comments left on the document's blocks.
import { MessageSquare } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { useOptionalNotices } from '../frame/Notices';
import { composerShelf } from '../contextActions/composerShelf';
import { contextActionTexts, type ContextActionText } from '../contextActions/contextActions.i18n';
import { SNAPSHOT_LIMIT, selectionLabel } from '../contextActions/references';
import { runAction } from '../contextActions/runAction';
import type { ContextTarget } from '../contextActions/targets';
import { listenForSelectionToolbar } from '../contextActions/selectionToolbarEvents';
import { selectedText } from '../contextActions/TranscriptContextActions';
import { useSurfaceText } from '../text';
import { anchorOfRange, blockAt, commentQuote } from './documentComments';
import { documentTexts } from './documents.i18n';

export interface DocumentSelectionProps {
  containerRef: RefObject<HTMLElement | null>;
  projectPath: string | null;
  relativePath?: string;
  canSendPreset: boolean;
}

interface Comment {
  text: string;
  quote: string;
  passage: string;
}

type Toolbar = { x: number; y: number; text: string; anchor: number | null };
type Form = { x: number; y: number; anchor: number; quote: string; passage: string; draft: string; editing: boolean };

/** Parts of the preview a selection toolbar does not cover (fields, the toolbar and form themselves). */
const OWN = 'input, textarea, [contenteditable="true"], .transcript-selection-toolbar, .tavro-doc-comment-form';

function selectionIn(container: HTMLElement): { selection: Selection; range: Range } | null {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  const inside = (node: Node) => container.contains(node) && !(node instanceof Element ? node : node.parentElement)?.closest(OWN);
  return inside(range.startContainer) && inside(range.endContainer) ? { selection, range } : null;
}

/** Rendered with the document as its key, so another document starts without the last one's comments. */
export function DocumentSelection({ containerRef, projectPath, relativePath, canSendPreset }: DocumentSelectionProps) {
  const t = useSurfaceText(documentTexts);
  const tc = useSurfaceText(contextActionTexts);
  const notices = useOptionalNotices();
  const [toolbar, setToolbar] = useState<Toolbar | null>(null);
  const [form, setForm] = useState<Form | null>(null);
  const [comments, setComments] = useState<Map<number, Comment>>(new Map());
  const [markers, setMarkers] = useState<{ anchor: number; top: number }[]>([]);
  const formRef = useRef<HTMLTextAreaElement>(null);
  const tell = useCallback((tone: 'info' | 'success' | 'error', message: string) => notices?.show({ tone, message }), [notices]);

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const show = () => {
      const found = selectionIn(container);
      const text = found ? selectedText(found.selection) : '';
      if (!found || text.trim() === '') return setToolbar(null);
      const rect = found.range.getClientRects()[0] ?? found.range.getBoundingClientRect();
      setToolbar({ x: rect.left, y: rect.top, text, anchor: anchorOfRange(found.range, container) });
    };
    return listenForSelectionToolbar(container, show, () => setToolbar(null));
  }, [containerRef]);

  // Each commented block is marked, and its icon sits beside it, following the layout.
  useLayoutEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const marked: HTMLElement[] = [];
    const place = () => {
      const box = container.getBoundingClientRect();
      const next: { anchor: number; top: number }[] = [];
      for (const anchor of comments.keys()) {
        const block = blockAt(container, anchor);
        if (!block) continue;
        next.push({ anchor, top: block.getBoundingClientRect().top - box.top + container.scrollTop });
      }
      setMarkers(next);
    };
    for (const anchor of comments.keys()) {
      const block = blockAt(container, anchor);
      if (block) {
        block.setAttribute('data-doc-comment', 'true');
        marked.push(block);
      }
    }
    place();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(place);
    observer?.observe(container);
    return () => {
      observer?.disconnect();
      for (const block of marked) block.removeAttribute('data-doc-comment');
    };
  }, [comments, containerRef]);

  useEffect(() => {
    if (form) formRef.current?.focus();
  }, [form?.anchor, form?.editing]); // eslint-disable-line react-hooks/exhaustive-deps

  const selectionTarget = (text: string): ContextTarget => {
    const cut = text.slice(0, SNAPSHOT_LIMIT);
    return { surface: 'selection', selectedText: cut, label: selectionLabel(cut), ...(projectPath ? { projectPath } : {}), ...(relativePath ? { relativePath } : {}) };
  };
  const env = {
    shelf: composerShelf(),
    notify: (level: 'error' | 'info' | 'success', key: ContextActionText, params?: Record<string, string>) => tell(level, tc(key, params)),
    copy: async (text: string) => {
      try {
        await navigator.clipboard.writeText(text);
        return true;
      } catch {
        return false;
      }
    },
  };

  const submit = () => {
    if (!form || form.draft.trim() === '') return;
    const comment: Comment = { text: form.draft.trim(), quote: form.quote, passage: form.passage };
    setComments((known) => new Map(known).set(form.anchor, comment));
    setForm(null);
    if (form.editing) return;
    // The comment travels with the next prompt: the passage, labelled with what was said about it.
    const shelf = composerShelf();
    const added = shelf?.add({
      kind: 'selection',
      snapshotText: comment.passage.slice(0, SNAPSHOT_LIMIT),
      label: comment.text.slice(0, 512),
      ...(projectPath ? { projectPath } : {}),
      ...(relativePath ? { relativePath } : {}),
    });
    if (added && added.outcome !== 'cap') tell('success', t('comment.added'));
    else tell('error', tc(added ? 'notice.cap' : 'notice.noComposer'));
  };

  return (
    <>
      {markers.map(({ anchor, top }) => {
        const comment = comments.get(anchor);
        if (!comment) return null;
        return (
          <button
            key={anchor}
            type="button"
            className="tavro-doc-comment-marker"
            data-testid="doc-comment-marker"
            style={{ top }}
            aria-label={t('comment.marker', { text: comment.text })}
            title={comment.text}
            onClick={(event) => {
              const rect = event.currentTarget.getBoundingClientRect();
              setForm({ x: rect.left - 300, y: rect.bottom + 4, anchor, quote: comment.quote, passage: comment.passage, draft: comment.text, editing: true });
            }}
          >
            <MessageSquare size={14} aria-hidden />
          </button>
        );
      })}
      {toolbar && (
        <div
          className="transcript-selection-toolbar"
          data-testid="transcript-selection-toolbar"
          data-surface="document"
          role="toolbar"
          aria-label={t('selection.label')}
          ref={(node) => {
            // Kept inside the window: the preview sits at its right edge.
            if (node) node.style.left = `${Math.max(4, Math.min(toolbar.x, window.innerWidth - node.offsetWidth - 8))}px`;
          }}
          style={{ left: toolbar.x, top: Math.max(4, toolbar.y - 36) }}
          onMouseDown={(event) => event.preventDefault()}
        >
          <button
            type="button"
            onClick={() => {
              setToolbar(null);
              void env.copy(toolbar.text).then((copied) => copied || tell('error', t('comment.copyFailed')));
            }}
          >
            {t('selection.copy')}
          </button>
          <button
            type="button"
            onClick={() => {
              setToolbar(null);
              void runAction('ask-about', selectionTarget(toolbar.text), env);
              window.getSelection()?.removeAllRanges();
            }}
          >
            {t('selection.addToChat')}
          </button>
          <button
            type="button"
            onClick={() => {
              setToolbar(null);
              if (toolbar.anchor === null) return tell('info', t('comment.noAnchor'));
              if (comments.has(toolbar.anchor)) return tell('info', t('comment.exists'));
              setForm({ x: toolbar.x, y: toolbar.y + 8, anchor: toolbar.anchor, quote: commentQuote(toolbar.text), passage: toolbar.text, draft: '', editing: false });
            }}
          >
            {t('selection.comment')}
          </button>
          <button
            type="button"
            disabled={!canSendPreset}
            title={canSendPreset ? undefined : t('selection.noChat')}
            onClick={() => {
              setToolbar(null);
              void runAction('generate-flashcard', selectionTarget(toolbar.text), env);
            }}
          >
            {t('selection.flashcard')}
          </button>
        </div>
      )}
      {form && (
        <div
          className="tavro-doc-comment-form"
          data-testid="doc-comment-form"
          role="dialog"
          aria-label={t('selection.comment')}
          style={{ left: Math.max(8, Math.min(form.x, window.innerWidth - 328)), top: Math.max(8, Math.min(form.y, window.innerHeight - 200)) }}
          onKeyDown={(event) => {
            if (event.key === 'Escape') {
              event.stopPropagation();
              setForm(null);
            }
          }}
        >
          <blockquote className="tavro-doc-comment-quote">{form.quote}</blockquote>
          <textarea
            ref={formRef}
            value={form.draft}
            placeholder={t('comment.placeholder')}
            aria-label={t('comment.placeholder')}
            rows={3}
            onChange={(event) => setForm({ ...form, draft: event.target.value })}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                submit();
              }
            }}
          />
          <div className="tavro-doc-comment-actions">
            {form.editing && (
              <button
                type="button"
                className="tavro-doc-button is-danger"
                onClick={() => {
                  setComments((known) => {
                    const next = new Map(known);
                    next.delete(form.anchor);
                    return next;
                  });
                  setForm(null);
                }}
              >
                {t('comment.delete')}
              </button>
            )}
            <span className="tavro-doc-comment-spacer" />
            <button type="button" className="tavro-doc-button" onClick={() => setForm(null)}>
              {t('comment.cancel')}
            </button>
            <button type="button" className="tavro-doc-button is-primary" disabled={form.draft.trim() === ''} onClick={submit}>
              {t(form.editing ? 'comment.save' : 'comment.add')}
            </button>
          </div>
        </div>
      )}
    </>
  );
}
