// Companion packs: a folder holding a `pet.json` manifest and a sprite sheet. The rules here decide
// whether a pack can be installed and shown, and give the reasons when it cannot; the host that
// reads folders from disk and the in-memory mock apply the same rules.

export const PET_STATES = ['idle', 'running', 'waiting', 'failed', 'waving', 'jumping', 'review'] as const;
export type PetStateName = (typeof PET_STATES)[number];

export const DEFAULT_PET_ID = 'tavro-default';
export const DEFAULT_CELL = { cellWidth: 192, cellHeight: 208, cols: 8, rows: 9 } as const;
export const MAX_SHEET_BYTES = 16 * 1024 * 1024;
const SHEET_TYPES = ['.png', '.webp', '.gif'];
const ID_PATTERN = /^[a-z0-9][a-z0-9._-]{0,63}$/;

export interface PetManifest {
  id: string;
  displayName: string;
  spritesheet: string;
  cellWidth: number;
  cellHeight: number;
  cols: number;
  rows: number;
  fps: number;
  stateRows: Partial<Record<PetStateName, number>>;
}

export interface PackCheck {
  manifest: PetManifest | null;
  issues: string[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function wholeIn(value: unknown, min: number, max: number): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;
}

/**
 * Checks a parsed `pet.json` and what is known of its sprite sheet (its size in bytes, null when
 * the file is missing). `folderName` names the pet when the manifest gives no id.
 */
export function checkPetPack(raw: unknown, folderName: string, sheetBytes: (relativePath: string) => number | null): PackCheck {
  const issues: string[] = [];
  if (!isRecord(raw)) return { manifest: null, issues: ['pet.json is not a JSON object'] };

  const id = typeof raw.id === 'string' && raw.id.trim() ? raw.id.trim() : folderName.toLowerCase();
  if (!ID_PATTERN.test(id)) issues.push(`id "${id}" must be 1–64 lower-case letters, digits, dots, dashes or underscores`);
  const name = typeof raw.displayName === 'string' ? raw.displayName.trim() : typeof raw.name === 'string' ? raw.name.trim() : '';
  if (name.length > 80) issues.push('displayName is longer than 80 characters');

  const sheet = typeof raw.spritesheet === 'string' ? raw.spritesheet.trim() : 'spritesheet.png';
  const parts = sheet.split(/[\\/]/);
  if (sheet === '' || sheet.startsWith('/') || /^[a-zA-Z]:/.test(sheet) || parts.includes('..')) {
    issues.push('spritesheet must be a file inside the pack folder');
  } else if (!SHEET_TYPES.some((ext) => sheet.toLowerCase().endsWith(ext))) {
    issues.push('spritesheet must be a .png, .webp or .gif image');
  } else {
    const bytes = sheetBytes(sheet);
    if (bytes === null) issues.push(`spritesheet ${sheet} is missing`);
    else if (bytes === 0) issues.push(`spritesheet ${sheet} is empty`);
    else if (bytes > MAX_SHEET_BYTES) issues.push(`spritesheet ${sheet} is larger than 16 MiB`);
  }

  const geometry: { cellWidth: number; cellHeight: number; cols: number; rows: number; fps: number } = { ...DEFAULT_CELL, fps: 6 };
  for (const [key, min, max] of [['cellWidth', 8, 1024], ['cellHeight', 8, 1024], ['cols', 1, 32], ['rows', 1, 32], ['fps', 1, 60]] as const) {
    if (raw[key] === undefined) continue;
    if (wholeIn(raw[key], min, max)) geometry[key] = raw[key];
    else issues.push(`${key} must be a whole number from ${min} to ${max}`);
  }

  const stateRows: Partial<Record<PetStateName, number>> = {};
  if (raw.stateRows !== undefined) {
    if (!isRecord(raw.stateRows)) issues.push('stateRows must map states to rows');
    else {
      for (const [state, row] of Object.entries(raw.stateRows)) {
        if (!(PET_STATES as readonly string[]).includes(state)) issues.push(`stateRows names an unknown state "${state}"`);
        else if (!wholeIn(row, 0, geometry.rows - 1)) issues.push(`stateRows.${state} must be a row of the sheet (0 to ${geometry.rows - 1})`);
        else stateRows[state as PetStateName] = row;
      }
    }
  }

  if (issues.length > 0) return { manifest: null, issues };
  return { manifest: { id, displayName: name || id, spritesheet: sheet, ...geometry, stateRows }, issues };
}

/** An installed pack as `pet/list` reports it. */
export interface PetListEntry {
  id: string;
  displayName: string;
  path: string;
  spritesheetAbsolutePath: string;
  source: string;
  active: boolean;
  valid: boolean;
  issues: string[];
  manifest?: { cellWidth: number; cellHeight: number; cols: number; rows: number };
  fps?: number;
  stateRows?: Partial<Record<PetStateName, number>>;
}

/** The pet state record for a pack: what the overlay draws. */
export function petRecord(entry: PetListEntry, state: PetStateName, activity?: Record<string, unknown>): Record<string, unknown> {
  const geometry = entry.manifest ?? DEFAULT_CELL;
  return {
    petId: entry.id,
    displayName: entry.displayName,
    spritesheetAbsolutePath: entry.spritesheetAbsolutePath,
    state,
    fps: entry.fps ?? 6,
    cellWidth: geometry.cellWidth,
    cellHeight: geometry.cellHeight,
    cols: geometry.cols,
    rows: geometry.rows,
    stateRows: entry.stateRows ?? {},
    ...(activity ? { activity } : {}),
  };
}
