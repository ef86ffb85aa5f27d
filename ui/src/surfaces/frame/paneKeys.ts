// The keys that move between, split, resize, maximise and close conversation panes.
import type { Direction } from './paneLayout';

export type PaneKeyCommand =
  | { kind: 'resize'; direction: Direction }
  | { kind: 'focus'; direction: Direction }
  | { kind: 'split'; orientation: 'row' | 'column' }
  | { kind: 'cycle'; step: 1 | -1 }
  | { kind: 'maximize' }
  | { kind: 'close' }
  | { kind: 'restore' };

export interface PaneKey {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat?: boolean;
}

const ARROWS: Record<string, Direction> = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };

/** The pane command a key press asks for, or null. */
export function paneKeyCommand(e: PaneKey): PaneKeyCommand | null {
  if (e.key === 'Escape' && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey) return { kind: 'restore' };
  const arrow = ARROWS[e.key];
  // ⌘ and Ctrl together are the one combination where both are held.
  if (arrow && e.ctrlKey && e.metaKey && !e.altKey && !e.shiftKey) return { kind: 'resize', direction: arrow };
  if (e.ctrlKey === e.metaKey) return null;
  if (arrow) {
    if (e.ctrlKey && e.altKey && e.shiftKey) return { kind: 'resize', direction: arrow };
    if (e.altKey && !e.shiftKey) return { kind: 'focus', direction: arrow };
    return null;
  }
  const letter = e.code === 'KeyD' ? 'd' : e.code === 'KeyW' ? 'w' : e.key.toLowerCase();
  if (letter === 'd' && !e.altKey) return e.repeat ? null : { kind: 'split', orientation: e.shiftKey ? 'column' : 'row' };
  if (letter === 'w' && e.altKey && !e.shiftKey) return e.repeat ? null : { kind: 'close' };
  if ((e.key === '[' || e.code === 'BracketLeft') && !e.altKey && !e.shiftKey) return { kind: 'cycle', step: -1 };
  if ((e.key === ']' || e.code === 'BracketRight') && !e.altKey && !e.shiftKey) return { kind: 'cycle', step: 1 };
  if (e.key === 'Enter' && e.shiftKey && !e.altKey) return e.repeat ? null : { kind: 'maximize' };
  return null;
}
