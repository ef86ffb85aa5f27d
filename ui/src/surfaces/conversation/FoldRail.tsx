import { useCallback, useEffect, useRef, useState } from 'react';
import { useSurfaceText } from '../text';
import { conversationTexts } from './conversation.i18n';

export interface OpenFold {
  id: string;
  level: 'turn' | 'segment';
  title: string;
  meta: string;
  /** Screen positions of the header's top and the end marker's top. */
  headerTop: number;
  endTop: number;
}

const ROW_HEIGHT = 30;
const END_MARGIN = 45;
const RAIL_ROWS = 3;
const KEEP_FRAMES = 10;

/**
 * The folds the reader is inside: the header has gone above the viewport top (lowered by one row
 * per rail row already taken) and the end is still more than 45 px below that line. Document order;
 * only the innermost three are kept.
 */
export function enclosingFolds(folds: OpenFold[], viewportTop: number): OpenFold[] {
  const out: OpenFold[] = [];
  for (const fold of folds) {
    const line = viewportTop + ROW_HEIGHT * out.length;
    if (fold.headerTop < line && fold.endTop > line + END_MARGIN) out.push(fold);
  }
  return out.slice(-RAIL_ROWS);
}

function selectorValue(value: string): string {
  return typeof CSS !== 'undefined' && typeof CSS.escape === 'function' ? CSS.escape(value) : value.replace(/["\\]/g, '\\$&');
}

function readFolds(container: HTMLElement): OpenFold[] {
  const folds: OpenFold[] = [];
  for (const header of container.querySelectorAll<HTMLElement>('[data-fold-header][data-fold-open="true"]')) {
    const id = header.dataset.foldHeader ?? '';
    const end = container.querySelector<HTMLElement>(`[data-fold-end="${selectorValue(id)}"]`);
    if (!id || !end) continue;
    folds.push({
      id,
      level: header.dataset.foldLevel === 'segment' ? 'segment' : 'turn',
      title: header.dataset.foldTitle ?? '',
      meta: header.dataset.foldMeta ?? '',
      headerTop: header.getBoundingClientRect().top,
      endTop: end.getBoundingClientRect().top,
    });
  }
  return folds;
}

/** The rail over the transcript naming the open folds the reader scrolled into, each collapsible. */
export function FoldRail({ container }: { container: () => HTMLElement | null }) {
  const t = useSurfaceText(conversationTexts);
  const [rows, setRows] = useState<OpenFold[]>([]);
  const frame = useRef<number | null>(null);

  const recompute = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const el = container();
      if (!el) return;
      const next = enclosingFolds(readFolds(el), el.getBoundingClientRect().top);
      setRows((current) => (current.length === next.length && current.every((row, i) => row.id === next[i]!.id && row.title === next[i]!.title && row.meta === next[i]!.meta) ? current : next));
    });
  }, [container]);

  /** Collapses a fold and keeps its header where it was on screen while the layout settles. */
  const collapse = useCallback(
    (id: string) => {
      const el = container();
      const header = el?.querySelector<HTMLElement>(`[data-fold-header="${selectorValue(id)}"]`);
      if (!el || !header) return;
      const wanted = Math.max(el.getBoundingClientRect().top, header.getBoundingClientRect().top);
      header.click();
      let frames = 0;
      const keep = () => {
        const current = el.querySelector<HTMLElement>(`[data-fold-header="${selectorValue(id)}"]`);
        if (current) {
          const drift = current.getBoundingClientRect().top - wanted;
          if (Math.abs(drift) >= 1) el.scrollTop += drift;
        }
        frames += 1;
        if (frames < KEEP_FRAMES) requestAnimationFrame(keep);
        else recompute();
      };
      requestAnimationFrame(keep);
    },
    [container, recompute],
  );

  const rowsRef = useRef(rows);
  useEffect(() => {
    rowsRef.current = rows;
  }, [rows]);

  useEffect(() => {
    const el = container();
    if (!el) return;
    el.addEventListener('scroll', recompute, { passive: true });
    const resize = new ResizeObserver(recompute);
    resize.observe(el);
    const mutations = new MutationObserver(recompute);
    mutations.observe(el, { subtree: true, attributes: true, attributeFilter: ['data-fold-open'], childList: true });
    // Escape in the transcript or on the page body closes the innermost fold the reader is in.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      const target = event.target as Node | null;
      if (target !== document.body && !(target && el.contains(target))) return;
      const innermost = rowsRef.current[rowsRef.current.length - 1];
      if (!innermost) return;
      event.preventDefault();
      collapse(innermost.id);
    };
    document.addEventListener('keydown', onKey);
    recompute();
    return () => {
      el.removeEventListener('scroll', recompute);
      resize.disconnect();
      mutations.disconnect();
      document.removeEventListener('keydown', onKey);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };
  }, [container, recompute, collapse]);

  if (rows.length === 0) return null;
  return (
    <div className="transcript-fold-rail" data-testid="transcript-fold-rail" role="navigation" aria-label={t('rail.label')}>
      {rows.map((row) => (
        <div key={row.id} className="transcript-fold-rail-row" data-fold-id={row.id} data-fold-level={row.level} style={{ paddingLeft: row.level === 'segment' ? 12 : 0 }}>
          <span className="transcript-fold-rail-title">{row.title}</span>
          {row.meta && <span className="transcript-fold-rail-meta">{row.meta}</span>}
          <button type="button" onClick={() => collapse(row.id)}>
            {t('rail.collapse')}
          </button>
        </div>
      ))}
    </div>
  );
}
