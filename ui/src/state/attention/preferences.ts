// The user's attention preferences, kept in local storage.
export const PREFERENCES_KEY = 'tavro.desktop.attention.v1';
export const OPT_IN_DISMISSED_KEY = 'tavro.desktop.attention.optInDismissedAt';
export const OPT_IN_QUIET_MS = 604_800_000;

export interface AttentionPreferences {
  enabled: boolean;
  onNeedsInput: boolean;
  onComplete: boolean;
  onFailure: boolean;
  foregroundToast: boolean;
  badge: boolean;
  sound: boolean;
  bounceOnNeedsInput: boolean;
}

export const DEFAULT_PREFERENCES: AttentionPreferences = Object.freeze({
  enabled: true,
  onNeedsInput: true,
  onComplete: true,
  onFailure: true,
  foregroundToast: true,
  badge: true,
  sound: true,
  bounceOnNeedsInput: true,
});

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

function defaultStorage(): StorageLike | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Each member falls back to its default when missing or not a boolean; unreadable data gives all defaults. */
export function parsePreferences(raw: string | null): AttentionPreferences {
  if (!raw) return { ...DEFAULT_PREFERENCES };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return { ...DEFAULT_PREFERENCES };
  }
  const prefs = { ...DEFAULT_PREFERENCES };
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return prefs;
  for (const key of Object.keys(DEFAULT_PREFERENCES) as (keyof AttentionPreferences)[]) {
    const value = (parsed as Record<string, unknown>)[key];
    if (typeof value === 'boolean') prefs[key] = value;
  }
  return prefs;
}

const listeners = new Set<(prefs: AttentionPreferences) => void>();

export function readPreferences(storage: StorageLike | null = defaultStorage()): AttentionPreferences {
  try {
    return parsePreferences(storage?.getItem(PREFERENCES_KEY) ?? null);
  } catch {
    return { ...DEFAULT_PREFERENCES };
  }
}

/** Stores the preferences and tells every open settings view. */
export function writePreferences(prefs: AttentionPreferences, storage: StorageLike | null = defaultStorage()): void {
  try {
    storage?.setItem(PREFERENCES_KEY, JSON.stringify(prefs));
  } catch {
    // Storage refused: the change still holds for this page.
  }
  for (const listener of [...listeners]) listener(prefs);
}

export function subscribePreferences(listener: (prefs: AttentionPreferences) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The banner asking to enable notifications: only when undecided, after a run this launch, and not dismissed within a week. */
export function shouldOfferOptIn(authorization: string, runStartedThisLaunch: boolean, now: number, storage: Pick<Storage, 'getItem'> | null = defaultStorage()): boolean {
  if (authorization !== 'not-determined' || !runStartedThisLaunch) return false;
  let dismissedAt = NaN;
  try {
    dismissedAt = Number(storage?.getItem(OPT_IN_DISMISSED_KEY));
  } catch {
    // Unreadable: treat as never dismissed.
  }
  return !(Number.isFinite(dismissedAt) && dismissedAt > 0 && now - dismissedAt < OPT_IN_QUIET_MS);
}

export function dismissOptIn(now: number, storage: StorageLike | null = defaultStorage()): void {
  try {
    storage?.setItem(OPT_IN_DISMISSED_KEY, String(now));
  } catch {
    // Nothing to keep it in.
  }
}
