// The width of the transcript columns on screen, for the host to size inline artifacts with. Every
// transcript that renders inline artifacts registers its column; one observer keeps their widths,
// so a send reads a number instead of measuring the layout.
import { useEffect, type RefObject } from 'react';

/** The narrowest usable width in whole pixels, or null when no column has one (hidden, not laid out). */
export function narrowestWidth(widths: Iterable<number>): number | null {
  let narrowest: number | null = null;
  for (const width of widths) {
    if (!Number.isFinite(width) || width < 1) continue;
    const whole = Math.floor(width);
    if (narrowest === null || whole < narrowest) narrowest = whole;
  }
  return narrowest;
}

const widths = new Map<Element, number>();
let observer: ResizeObserver | null = null;

function shared(): ResizeObserver | null {
  if (observer || typeof ResizeObserver === 'undefined') return observer;
  observer = new ResizeObserver((entries) => {
    for (const entry of entries) if (widths.has(entry.target)) widths.set(entry.target, entry.contentRect.width);
  });
  return observer;
}

/** Follows one transcript column's width until the returned function is called. */
export function observeTranscriptColumn(element: Element): () => void {
  const watcher = shared();
  if (!watcher) return () => {};
  widths.set(element, element.getBoundingClientRect().width);
  watcher.observe(element);
  return () => {
    widths.delete(element);
    watcher.unobserve(element);
  };
}

/** The narrowest transcript column on screen now, in pixels, or null when none is known. */
export function narrowestTranscriptWidth(): number | null {
  return narrowestWidth(widths.values());
}

/** Registers the column behind the ref while `enabled` (a transcript that renders inline artifacts). */
export function useTranscriptColumnWidth(ref: RefObject<Element | null>, enabled: boolean): void {
  useEffect(() => {
    const element = ref.current;
    if (!enabled || !element) return;
    return observeTranscriptColumn(element);
  }, [ref, enabled]);
}
