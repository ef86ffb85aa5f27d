// Pure rules of the file tree: the rail width kept in the page's storage, reading folder entries,
// and the filter over what has been loaded.

export const RAIL_WIDTH_KEY = 'tavro.desktop.fileTreeRailWidth';
export const RAIL_DEFAULT = 220;
export const RAIL_MIN = 160;
export const RAIL_MAX = 500;

export function clampRailWidth(width: number): number {
  if (!Number.isFinite(width)) return RAIL_DEFAULT;
  return Math.round(Math.min(RAIL_MAX, Math.max(RAIL_MIN, width)));
}

/** The stored width, clamped; the default when nothing (or nothing numeric) is stored. */
export function readRailWidth(storage: Pick<Storage, 'getItem'> | null): number {
  const raw = storage?.getItem(RAIL_WIDTH_KEY);
  if (raw === null || raw === undefined || raw.trim() === '') return RAIL_DEFAULT;
  return clampRailWidth(Number(raw));
}

export interface DirEntry {
  name: string;
  kind: 'directory' | 'file';
  relativePath: string;
}

export function readEntries(data: unknown): DirEntry[] {
  const entries = (data as { entries?: unknown } | null)?.entries;
  if (!Array.isArray(entries)) return [];
  return entries.flatMap((raw) => {
    const e = (raw ?? {}) as Record<string, unknown>;
    if (typeof e.name !== 'string' || typeof e.relativePath !== 'string') return [];
    return [{ name: e.name, kind: e.kind === 'directory' ? ('directory' as const) : ('file' as const), relativePath: e.relativePath }];
  });
}

/**
 * What a filter keeps of the loaded folders: the entries whose path contains the query (case
 * ignored) and every folder on the way to one. Null keeps everything.
 */
export function filterLoaded(loaded: ReadonlyMap<string, readonly DirEntry[]>, query: string): Set<string> | null {
  const needle = query.trim().toLowerCase();
  if (needle === '') return null;
  const keep = new Set<string>();
  for (const entries of loaded.values())
    for (const entry of entries) {
      if (!entry.relativePath.toLowerCase().includes(needle)) continue;
      keep.add(entry.relativePath);
      const parts = entry.relativePath.split('/');
      for (let i = 1; i < parts.length; i++) keep.add(parts.slice(0, i).join('/'));
    }
  return keep;
}
