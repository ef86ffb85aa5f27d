// Fonts the user adds: checked, registered with the page, and kept in the page's IndexedDB
// (in memory for the page's life when the database cannot be opened).

export const FONT_DB_NAME = 'tavro-custom-fonts';
export const FONT_DB_VERSION = 1;
export const FONT_STORE = 'fonts';
export const MAX_FONT_BYTES = 32 * 1024 * 1024;

export type FontFormat = 'truetype' | 'opentype' | 'woff' | 'woff2';

export interface StoredFont {
  id: string;
  family: string;
  fileName: string;
  format: FontFormat;
  data: ArrayBuffer;
  size: number;
  createdAt: number;
}

export class FontFileError extends Error {
  override name = 'FontFileError';
}

/** "font-{file name, other characters than letters, digits, _ and - as -, lower-cased}-{ms}-{5 base-36}". */
export function fontRecordId(fileName: string, now: number, random: () => number = Math.random): string {
  let suffix = '';
  while (suffix.length < 5) suffix += Math.floor(random() * 36).toString(36);
  return `font-${fileName.replace(/[^A-Za-z0-9_-]/g, '-').toLowerCase()}-${now}-${suffix}`;
}

export function fileStem(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? fileName;
  const dot = base.lastIndexOf('.');
  return (dot > 0 ? base.slice(0, dot) : base).trim();
}

/** The container format from the file's first bytes; null when they are not a font's. */
export function sniffFontFormat(bytes: Uint8Array): FontFormat | null {
  if (bytes.length < 12) return null;
  const tag = String.fromCharCode(bytes[0]!, bytes[1]!, bytes[2]!, bytes[3]!);
  if (tag === 'wOFF') return 'woff';
  if (tag === 'wOF2') return 'woff2';
  if (tag === 'OTTO') return 'opentype';
  if (tag === 'true' || (bytes[0] === 0 && bytes[1] === 1 && bytes[2] === 0 && bytes[3] === 0)) return 'truetype';
  return null;
}

function decodeName(bytes: Uint8Array, platformId: number): string {
  if (platformId === 0 || platformId === 3) {
    let out = '';
    for (let i = 0; i + 1 < bytes.length; i += 2) out += String.fromCharCode((bytes[i]! << 8) | bytes[i + 1]!);
    return out;
  }
  return String.fromCharCode(...Array.from(bytes));
}

/**
 * The family a TrueType or OpenType file declares in its name table (the typographic family
 * when present, else the family); null when the table is missing or unreadable.
 */
export function declaredFamily(bytes: Uint8Array): string | null {
  try {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const tables = view.getUint16(4);
    for (let i = 0; i < tables; i++) {
      const record = 12 + i * 16;
      const tag = String.fromCharCode(bytes[record]!, bytes[record + 1]!, bytes[record + 2]!, bytes[record + 3]!);
      if (tag !== 'name') continue;
      const table = view.getUint32(record + 8);
      const count = view.getUint16(table + 2);
      const strings = table + view.getUint16(table + 4);
      const found = new Map<number, string>();
      for (let n = 0; n < count; n++) {
        const entry = table + 6 + n * 12;
        const platformId = view.getUint16(entry);
        const nameId = view.getUint16(entry + 6);
        if (nameId !== 1 && nameId !== 16) continue;
        // Prefer the Unicode (Windows) record of each name over the older Macintosh one.
        if (found.has(nameId) && platformId !== 3) continue;
        const length = view.getUint16(entry + 8);
        const offset = strings + view.getUint16(entry + 10);
        if (offset + length > bytes.length) continue;
        const name = decodeName(bytes.subarray(offset, offset + length), platformId).replace(/\0/g, '').trim();
        if (name) found.set(nameId, name);
      }
      return found.get(16) ?? found.get(1) ?? null;
    }
    return null;
  } catch {
    return null;
  }
}

/** Checks a file before anything is registered or stored; throws a FontFileError saying what is wrong. */
export function inspectFontFile(fileName: string, bytes: Uint8Array): { format: FontFormat; family: string } {
  if (bytes.length === 0) throw new FontFileError(`The font file ${fileName} is empty.`);
  if (bytes.length > MAX_FONT_BYTES) throw new FontFileError(`The font file ${fileName} is larger than 32 MiB.`);
  const format = sniffFontFormat(bytes);
  if (!format) throw new FontFileError(`${fileName} is not a font file (TrueType, OpenType, WOFF or WOFF2).`);
  const declared = format === 'truetype' || format === 'opentype' ? declaredFamily(bytes) : null;
  const family = declared ?? fileStem(fileName);
  if (!family) throw new FontFileError(`The font file ${fileName} names no font family.`);
  return { format, family };
}

// ---- registration with the page ----

type FontFaceSetLike = { add(face: FontFace): unknown; delete(face: FontFace): unknown };

async function loadFace(family: string, data: ArrayBuffer, withWeights: boolean): Promise<FontFace> {
  const face = new FontFace(family, data, withWeights ? { weight: '100 900' } : {});
  await face.load();
  return face;
}

/** Decodes the font under `family` (weight range 100–900, or without it when that fails). */
async function decodeFont(family: string, data: ArrayBuffer): Promise<FontFace> {
  try {
    return await loadFace(family, data, true);
  } catch {
    return loadFace(family, data, false);
  }
}

const registered = new Map<string, FontFace[]>();

/** Registers a stored font under its family and under its file name without extension. */
export async function registerFont(font: StoredFont, fonts: FontFaceSetLike = document.fonts as unknown as FontFaceSetLike): Promise<void> {
  const names = [...new Set([font.family, fileStem(font.fileName)].filter(Boolean))];
  const faces: FontFace[] = [];
  for (const name of names) faces.push(await decodeFont(name, font.data));
  for (const face of faces) fonts.add(face);
  registered.set(font.id, faces);
}

export function unregisterFont(id: string, fonts: FontFaceSetLike = document.fonts as unknown as FontFaceSetLike): void {
  for (const face of registered.get(id) ?? []) fonts.delete(face);
  registered.delete(id);
}

// ---- storage ----

const memory = new Map<string, StoredFont>();

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('IndexedDB request failed'));
  });
}

let opening: Promise<IDBDatabase | null> | null = null;

function openDatabase(): Promise<IDBDatabase | null> {
  if (opening) return opening;
  opening = new Promise<IDBDatabase | null>((resolve) => {
    let req: IDBOpenDBRequest;
    try {
      if (typeof indexedDB === 'undefined') return resolve(null);
      req = indexedDB.open(FONT_DB_NAME, FONT_DB_VERSION);
    } catch {
      return resolve(null);
    }
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(FONT_STORE)) {
        const store = db.createObjectStore(FONT_STORE, { keyPath: 'id' });
        store.createIndex('family', 'family');
        store.createIndex('createdAt', 'createdAt');
      }
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => resolve(null);
    req.onblocked = () => resolve(null);
  });
  return opening;
}

async function withStore<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T>): Promise<T | undefined> {
  const db = await openDatabase();
  if (!db) return undefined;
  try {
    return await request(work(db.transaction(FONT_STORE, mode).objectStore(FONT_STORE)));
  } catch {
    return undefined;
  }
}

/** Every added font, oldest first. */
export async function listFonts(): Promise<StoredFont[]> {
  const stored = (await withStore('readonly', (s) => s.getAll() as IDBRequest<StoredFont[]>)) ?? [];
  const all = new Map(stored.map((f) => [f.id, f]));
  for (const [id, font] of memory) all.set(id, font);
  return [...all.values()].sort((a, b) => a.createdAt - b.createdAt);
}

/**
 * Adds a font file: it is checked and decoded first, so a bad file throws a FontFileError and
 * leaves the stored fonts and the page's fonts as they were.
 */
export async function addFontFile(file: { name: string; arrayBuffer(): Promise<ArrayBuffer> }, now: number = Date.now()): Promise<StoredFont> {
  const data = await file.arrayBuffer();
  const { format, family } = inspectFontFile(file.name, new Uint8Array(data));
  const font: StoredFont = { id: fontRecordId(file.name, now), family, fileName: file.name, format, data, size: data.byteLength, createdAt: now };
  try {
    await registerFont(font);
  } catch (error) {
    unregisterFont(font.id);
    throw new FontFileError(`The font file ${file.name} could not be read: ${error instanceof Error ? error.message : String(error)}`);
  }
  const saved = await withStore('readwrite', (s) => s.put(font));
  if (saved === undefined) memory.set(font.id, font);
  return font;
}

export async function removeFont(id: string): Promise<void> {
  unregisterFont(id);
  memory.delete(id);
  await withStore('readwrite', (s) => s.delete(id));
}

/** Registers every stored font at page start; a font that no longer decodes is skipped. */
export async function restoreFonts(): Promise<StoredFont[]> {
  const fonts = await listFonts();
  const usable: StoredFont[] = [];
  for (const font of fonts) {
    try {
      await registerFont(font);
      usable.push(font);
    } catch (error) {
      console.warn('[tavro] stored font could not be registered', font.fileName, error);
    }
  }
  return usable;
}
