// The artifact shown on the canvas panel: one at a time, replaced by the launcher of another.
import { useSyncExternalStore } from 'react';
import type { ArtifactDescriptor } from './fence';

export interface CanvasEntry {
  descriptor: ArtifactDescriptor;
  streaming: boolean;
  /** The source ended without its closing fence. */
  incomplete: boolean;
}

let current: CanvasEntry | null = null;
const listeners = new Set<() => void>();
const opened = new Set<string>();

export function showOnCanvas(entry: CanvasEntry): void {
  const same =
    current &&
    current.descriptor.id === entry.descriptor.id &&
    current.descriptor.source === entry.descriptor.source &&
    current.streaming === entry.streaming &&
    current.incomplete === entry.incomplete;
  if (same) return;
  current = entry;
  for (const l of [...listeners]) l();
}

/** True the first time an artifact id is put on the canvas by itself (later, only its launcher does). */
export function firstAutomaticOpen(id: string): boolean {
  if (opened.has(id)) return false;
  opened.add(id);
  return true;
}

export function canvasEntry(): CanvasEntry | null {
  return current;
}

export function useCanvasEntry(): CanvasEntry | null {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => current,
  );
}
