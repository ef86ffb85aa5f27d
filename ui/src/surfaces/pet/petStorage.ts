// What both windows remember about the pet in the shared browser storage: whether the overlay is
// shown and where it was left (logical pixels of the window's outer position while the pet stands
// alone, see overlayPlace.ts).

export const VISIBLE_KEY = 'tavro.desktop.petOverlayVisible';
export const POSITION_KEY = 'tavro.desktop.petOverlayPosition';
/** Tells the other parts of the same page that the flag changed; the storage event tells the other window. */
export const VISIBILITY_EVENT = 'tavro:pet-overlay-visibility';

export interface PetPosition {
  x: number;
  y: number;
}

type Store = Pick<Storage, 'getItem' | 'setItem'> | null | undefined;

export function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function read(storage: Store, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: Store, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Storage refused: the value lives until the page closes.
  }
}

export function parseVisible(raw: string | null): boolean {
  return raw === 'true';
}

/** A saved position, or null unless both fields are finite numbers. */
export function parsePosition(raw: string | null): PetPosition | null {
  if (raw === null) return null;
  try {
    const value = JSON.parse(raw) as unknown;
    if (typeof value !== 'object' || value === null) return null;
    const { x, y } = value as Record<string, unknown>;
    return typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
  } catch {
    return null;
  }
}

export function readVisible(storage: Store = pageStorage()): boolean {
  return parseVisible(read(storage, VISIBLE_KEY));
}

export function readPosition(storage: Store = pageStorage()): PetPosition | null {
  return parsePosition(read(storage, POSITION_KEY));
}

export function writeVisible(visible: boolean, storage: Store = pageStorage()): void {
  write(storage, VISIBLE_KEY, visible ? 'true' : 'false');
  try {
    globalThis.dispatchEvent?.(new CustomEvent(VISIBILITY_EVENT, { detail: visible }));
  } catch {
    // No window to announce on (tests without a DOM).
  }
}

/** A physical position of the window in logical pixels (a scale that is not positive counts as 1). */
export function toLogical(physical: PetPosition, scaleFactor: number): PetPosition {
  const scale = Number.isFinite(scaleFactor) && scaleFactor > 0 ? scaleFactor : 1;
  return { x: physical.x / scale, y: physical.y / scale };
}

/**
 * Saves the pet's place in whole logical pixels. Positions that are not finite (a window manager
 * that has not placed the window yet) are not saved.
 */
export function savePosition(logical: PetPosition, storage: Store = pageStorage()): PetPosition | null {
  const rounded = { x: Math.round(logical.x), y: Math.round(logical.y) };
  if (!Number.isFinite(rounded.x) || !Number.isFinite(rounded.y)) return null;
  write(storage, POSITION_KEY, JSON.stringify(rounded));
  return rounded;
}
