// The page's memory pressure as the code highlighter sees it: under pressure its cache is emptied,
// and when critical nothing new is highlighted. Apart from the highlighter so the page runtime
// can report the level without bringing the highlighter into the start-up.
export type HighlightPressure = 'normal' | 'moderate' | 'critical';

let level: HighlightPressure = 'normal';
const listeners = new Set<(level: HighlightPressure) => void>();

export function setHighlightMemoryPressure(next: HighlightPressure): void {
  level = next;
  for (const listener of listeners) listener(next);
}

export function highlightMemoryPressure(): HighlightPressure {
  return level;
}

export function onHighlightMemoryPressure(listener: (level: HighlightPressure) => void): void {
  listeners.add(listener);
}
