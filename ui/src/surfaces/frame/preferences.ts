// Display preferences remembered in the browser storage. Every key has a parser and a default;
// an unreadable or invalid value reads as the default, and storage failures are ignored.

export const PREFIX = 'tavro.desktop.';

export type ToolCallDensity = 'compact' | 'comfortable' | 'detailed';
export type TextSize = 'small' | 'default' | 'large';
export type WorkDetails = 'auto' | 'always' | 'collapsed';
export type ConversationWidth = 'default' | 'narrow' | 'wide';
export type AppearanceMode = 'system' | 'light' | 'dark';
export type LocatorAnimation = 'radial-bellow' | 'asterisk-breath' | 'breath-dot' | 'none';
export type SidebarMode = 'chat' | 'code';

export interface StoredThemeColors {
  preset: string;
  background: string;
  foreground: string;
  accent: string;
}

export interface CustomFonts {
  sansFont?: string;
  monoFont?: string;
  serifFont?: string;
}

export interface DisplayPreferences {
  toolCallDensity: ToolCallDensity;
  assistantTextSize: TextSize;
  codeTextSize: TextSize;
  codeWrap: boolean;
  workDetailsExpanded: WorkDetails;
  artifactCodeFirst: boolean;
  verboseAgentChat: boolean;
  conversationWidth: ConversationWidth;
  appearanceMode: AppearanceMode;
  lightTheme: StoredThemeColors | null;
  darkTheme: StoredThemeColors | null;
  agentLocatorAnimation: LocatorAnimation;
  customFonts: CustomFonts | null;
  lastThemeId: string | null;
  sidebarWidth: number;
  'sidebar-mode': SidebarMode;
  rightPanelWidth: number;
}

type Parser<T> = (raw: string) => T | undefined;

const oneOf =
  <T extends string>(...values: T[]): Parser<T> =>
  (raw) =>
    (values as string[]).includes(raw) ? (raw as T) : undefined;

const bool: Parser<boolean> = (raw) => (raw === 'true' ? true : raw === 'false' ? false : undefined);

const pixels: Parser<number> = (raw) => {
  if (!/^\d+(\.\d+)?$/.test(raw.trim())) return undefined;
  const n = Number(raw);
  return Number.isFinite(n) && n > 0 ? Math.round(n) : undefined;
};

const HEX = /^#[0-9a-fA-F]{6}$/;

const themeColors: Parser<StoredThemeColors | null> = (raw) => {
  try {
    const v = JSON.parse(raw) as Partial<StoredThemeColors> | null;
    if (!v || typeof v !== 'object') return undefined;
    const { background, foreground, accent } = v;
    if (![background, foreground, accent].every((c) => typeof c === 'string' && HEX.test(c))) return undefined;
    return {
      preset: typeof v.preset === 'string' && v.preset ? v.preset : 'default',
      background: (background as string).toUpperCase(),
      foreground: (foreground as string).toUpperCase(),
      accent: (accent as string).toUpperCase(),
    };
  } catch {
    return undefined;
  }
};

const fonts: Parser<CustomFonts | null> = (raw) => {
  try {
    const v = JSON.parse(raw) as Record<string, unknown> | null;
    if (!v || typeof v !== 'object' || Array.isArray(v)) return undefined;
    const out: CustomFonts = {};
    for (const key of ['sansFont', 'monoFont', 'serifFont'] as const) {
      const f = v[key];
      if (typeof f === 'string' && f.trim()) out[key] = f.trim();
    }
    return out;
  } catch {
    return undefined;
  }
};

const text: Parser<string | null> = (raw) => (raw.trim() ? raw.trim() : undefined);

export const PREFERENCE_DEFAULTS: DisplayPreferences = {
  toolCallDensity: 'comfortable',
  assistantTextSize: 'default',
  codeTextSize: 'default',
  codeWrap: false,
  workDetailsExpanded: 'auto',
  artifactCodeFirst: false,
  verboseAgentChat: true,
  conversationWidth: 'default',
  appearanceMode: 'dark',
  lightTheme: null,
  darkTheme: null,
  agentLocatorAnimation: 'radial-bellow',
  customFonts: null,
  lastThemeId: null,
  sidebarWidth: 300,
  'sidebar-mode': 'chat',
  rightPanelWidth: 280,
};

// One parser per key: adding a preference without deciding how it is read fails to compile.
const PARSERS: { [K in keyof DisplayPreferences]: Parser<DisplayPreferences[K]> } = {
  toolCallDensity: oneOf('compact', 'comfortable', 'detailed'),
  assistantTextSize: oneOf('small', 'default', 'large'),
  codeTextSize: oneOf('small', 'default', 'large'),
  codeWrap: bool,
  workDetailsExpanded: oneOf('auto', 'always', 'collapsed'),
  artifactCodeFirst: bool,
  verboseAgentChat: bool,
  conversationWidth: oneOf('default', 'narrow', 'wide'),
  appearanceMode: oneOf('system', 'light', 'dark'),
  lightTheme: themeColors,
  darkTheme: themeColors,
  agentLocatorAnimation: oneOf('radial-bellow', 'asterisk-breath', 'breath-dot', 'none'),
  customFonts: fonts,
  lastThemeId: text,
  sidebarWidth: pixels,
  'sidebar-mode': oneOf('chat', 'code'),
  rightPanelWidth: pixels,
};

export const PREFERENCE_KEYS = Object.keys(PARSERS) as (keyof DisplayPreferences)[];

export function parsePreference<K extends keyof DisplayPreferences>(key: K, raw: string | null): DisplayPreferences[K] {
  if (raw === null) return PREFERENCE_DEFAULTS[key];
  const parsed = PARSERS[key](raw);
  return parsed === undefined ? PREFERENCE_DEFAULTS[key] : parsed;
}

export function serializePreference<K extends keyof DisplayPreferences>(value: DisplayPreferences[K]): string | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export function safeStorage(kind: 'local' | 'session' = 'local'): Storage | null {
  try {
    return kind === 'local' ? globalThis.localStorage : globalThis.sessionStorage;
  } catch {
    return null;
  }
}

export function readRaw(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeRaw(storage: Storage | null, key: string, value: string | null): void {
  try {
    if (!storage) return;
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, value);
  } catch {
    // Full or forbidden storage: the preference lives for this page only.
  }
}

export function readPreferences(storage: Storage | null = safeStorage()): DisplayPreferences {
  const out = { ...PREFERENCE_DEFAULTS };
  for (const key of PREFERENCE_KEYS) {
    (out as Record<string, unknown>)[key] = parsePreference(key, readRaw(storage, PREFIX + key));
  }
  return out;
}

export function writePreference<K extends keyof DisplayPreferences>(
  key: K,
  value: DisplayPreferences[K],
  storage: Storage | null = safeStorage(),
): void {
  writeRaw(storage, PREFIX + key, serializePreference(value));
}
