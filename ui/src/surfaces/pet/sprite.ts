// Sprite sheet geometry: which row a state uses, how many frames a row has, the display scale,
// and the overlay window's size around the pet and its bubble.

export const DEFAULT_STATE_ROWS: Record<string, number> = { idle: 0, running: 1, waiting: 2, failed: 3, waving: 4, jumping: 5, review: 6 };
const DEFAULT_GEOMETRY_FRAMES = [6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8];

export interface SheetGeometry {
  cellWidth: number;
  cellHeight: number;
  cols: number;
  rows: number;
}

export function rowFor(state: string, stateRows: Record<string, unknown> | undefined): number {
  const given = stateRows?.[state];
  if (typeof given === 'number' && Number.isInteger(given) && given >= 0) return given;
  return DEFAULT_STATE_ROWS[state] ?? 0;
}

/** Frames in a row: the known counts for a sheet of the default geometry (9 or 11 rows), else every column. */
export function framesInRow(sheet: SheetGeometry, row: number): number {
  const standard = sheet.cellWidth === 192 && sheet.cellHeight === 208 && sheet.cols === 8 && (sheet.rows === 9 || sheet.rows === 11);
  return standard ? (DEFAULT_GEOMETRY_FRAMES[row] ?? sheet.cols) : sheet.cols;
}

const SNAP = [0.5, 1, 1.5, 2, 3, 4];

/** 78 px tall on screen, snapped to a whole-ish scale when close to one so pixels stay crisp. */
export function displayScale(cellHeight: number): number {
  const raw = 78 / (cellHeight > 0 ? cellHeight : 52);
  const near = SNAP.find((s) => Math.abs(s - raw) <= 0.08);
  return near ?? raw;
}

export const BUBBLE_WIDTH = 276;
export const BUBBLE_HEIGHT = 108;
export const PAD_X = 12;
export const PAD_Y = 8;

export function overlaySize(display: { width: number; height: number }, bubble: boolean): { width: number; height: number } {
  return {
    width: Math.ceil(Math.max(display.width, bubble ? BUBBLE_WIDTH : 0) + 2 * PAD_X),
    height: Math.ceil(display.height + (bubble ? BUBBLE_HEIGHT : 0) + 2 * PAD_Y),
  };
}

/** The visible box of a cell: the pixels with alpha above 15, widened by 2 before and 3 after, within the cell. */
export function cropBox(alpha: (x: number, y: number) => number, width: number, height: number): { x: number; y: number; width: number; height: number } {
  let minX = width;
  let minY = height;
  let maxX = -1;
  let maxY = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (alpha(x, y) > 15) {
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
      }
    }
  }
  if (maxX < 0) return { x: 0, y: 0, width, height };
  const x0 = Math.max(0, minX - 2);
  const y0 = Math.max(0, minY - 2);
  const x1 = Math.min(width, maxX + 1 + 3);
  const y1 = Math.min(height, maxY + 1 + 3);
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}
