// Surfaces ask for a context menu here; the one menu layer of the window draws it.
import type { ContextTarget } from './targets';

export interface MenuRequest {
  target: ContextTarget;
  x: number;
  y: number;
}

type Listener = (request: MenuRequest) => void;
let listener: Listener | null = null;

export function onContextMenuRequest(next: Listener): () => void {
  listener = next;
  return () => {
    if (listener === next) listener = null;
  };
}

/** False when no menu layer is mounted, so the caller can leave the browser's own menu alone. */
export function requestContextMenu(request: MenuRequest): boolean {
  if (!listener) return false;
  listener(request);
  return true;
}
