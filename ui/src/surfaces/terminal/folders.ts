// The folder a terminal starts in, and the remembered folders the user chose before.

export const RECENT_DIRS_LIMIT = 5;
export const LAST_CWD_KEY = 'tavro.desktop.terminalLastCwd';
export const RECENT_DIRS_KEY = 'tavro.desktop.terminalRecentDirs';
/** Stands for the user's home folder; the host expands it when it authorises the terminal. */
export const HOME_FOLDER = '~';

/** A folder the dock can hand to the shell: home-relative, absolute, drive-rooted or UNC. */
export function isUsableFolder(candidate: string | null | undefined): candidate is string {
  if (typeof candidate !== 'string') return false;
  const folder = candidate.trim();
  return folder === '~' || folder.startsWith('~/') || folder.startsWith('/') || /^[A-Za-z]:[\\/]/.test(folder) || folder.startsWith('\\\\');
}

/** The dock's folder: the last folder, else the project folder, else the user's home. */
export function startFolder(lastCwd: string | null | undefined, projectPath: string | null | undefined, home = HOME_FOLDER): string {
  for (const candidate of [lastCwd, projectPath]) if (isUsableFolder(candidate)) return candidate.trim();
  return home;
}

/** Puts `folder` first, drops its older copy, keeps at most five; an unusable folder changes nothing. */
export function rememberFolder(recent: readonly string[], folder: string): string[] {
  if (!isUsableFolder(folder)) return [...recent];
  const chosen = folder.trim();
  return [chosen, ...recent.filter((dir) => dir !== chosen)].slice(0, RECENT_DIRS_LIMIT);
}

/** Reads the stored list leniently: anything but a JSON list of usable folders counts as empty. */
export function parseRecentDirs(raw: string | null): string[] {
  if (!raw) return [];
  try {
    const value: unknown = JSON.parse(raw);
    if (!Array.isArray(value)) return [];
    return value.reduceRight<string[]>((list, dir) => (typeof dir === 'string' ? rememberFolder(list, dir) : list), []);
  } catch {
    return [];
  }
}

export interface FolderPreference {
  lastCwd: string | null;
  recentDirs: string[];
}

export function readFolderPreference(storage: Storage | null): FolderPreference {
  try {
    const last = storage?.getItem(LAST_CWD_KEY) ?? null;
    return { lastCwd: isUsableFolder(last) ? last.trim() : null, recentDirs: parseRecentDirs(storage?.getItem(RECENT_DIRS_KEY) ?? null) };
  } catch {
    return { lastCwd: null, recentDirs: [] };
  }
}

export function writeFolderPreference(storage: Storage | null, preference: FolderPreference): void {
  try {
    if (!storage) return;
    if (preference.lastCwd) storage.setItem(LAST_CWD_KEY, preference.lastCwd);
    else storage.removeItem(LAST_CWD_KEY);
    storage.setItem(RECENT_DIRS_KEY, JSON.stringify(preference.recentDirs));
  } catch {
    // Full or forbidden storage: the choice lasts for this page only.
  }
}
