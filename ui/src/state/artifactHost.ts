// What the host needs to draw a reply's inline artifacts for this page: the width of the transcript
// columns on screen and the page's theme. Every prompt that starts a reply reads them here — a send,
// a regenerate, an edited resend, a continuation. Every transcript that renders inline artifacts
// registers its column; one observer keeps their widths, so a prompt reads a number instead of
// measuring the layout.

export type ArtifactHostTheme = 'light' | 'dark';

export interface ArtifactHostFields {
  inlineArtifactWidthPx?: number;
  artifactHostTheme: ArtifactHostTheme;
}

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

/** The page's theme (data-theme-mode on the root element): dark unless it is light. */
export function pageTheme(): ArtifactHostTheme {
  return typeof document !== 'undefined' && document.documentElement.dataset.themeMode === 'light' ? 'light' : 'dark';
}

/** The prompt fields for the reply's artifacts; the width only where inline artifacts are shown and a column is known. */
export function artifactHostFields(inlineArtifacts: boolean): ArtifactHostFields {
  const width = inlineArtifacts ? narrowestTranscriptWidth() : null;
  return { ...(width !== null ? { inlineArtifactWidthPx: width } : {}), artifactHostTheme: pageTheme() };
}
