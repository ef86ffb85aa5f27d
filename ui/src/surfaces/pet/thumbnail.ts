// Where the first cell of a pet's sheet goes in a square thumbnail: scaled to fit inside a margin
// of 6 % of the side (at least 2 px), keeping its proportions, centred.
export function thumbnailRect(side: number, cellWidth: number, cellHeight: number): { x: number; y: number; width: number; height: number } {
  const margin = Math.max(2, side * 0.06);
  const room = Math.max(1, side - 2 * margin);
  const w = cellWidth > 0 ? cellWidth : 192;
  const h = cellHeight > 0 ? cellHeight : 208;
  const scale = room / Math.max(w, h);
  const width = w * scale;
  const height = h * scale;
  return { x: (side - width) / 2, y: (side - height) / 2, width, height };
}
