// The bundled companion's sprite sheet, drawn here rather than shipped as a binary: a round
// creature per state row (its colour tells the state), bobbing over four frames.
import { deflateSync } from 'node:zlib';

const CELL_W = 48;
const CELL_H = 52;
const COLS = 4;
const ROWS = 7;

export const DEFAULT_PET_MANIFEST = {
  id: 'tavro-default',
  displayName: 'Tavro',
  spritesheet: 'spritesheet.png',
  cellWidth: CELL_W,
  cellHeight: CELL_H,
  cols: COLS,
  rows: ROWS,
  fps: 6,
};

// idle, running, waiting, failed, waving, jumping, review
const COLOURS: [number, number, number][] = [
  [198, 65, 42],
  [232, 163, 61],
  [90, 169, 230],
  [224, 86, 75],
  [214, 120, 160],
  [150, 110, 220],
  [92, 191, 127],
];

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A PNG (8-bit RGBA) of the whole sheet. */
export function defaultPetSheet(): Buffer {
  const width = CELL_W * COLS;
  const height = CELL_H * ROWS;
  const pixels = Buffer.alloc(width * height * 4);
  const put = (x: number, y: number, [r, g, b]: [number, number, number]) => {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const at = (y * width + x) * 4;
    pixels[at] = r;
    pixels[at + 1] = g;
    pixels[at + 2] = b;
    pixels[at + 3] = 255;
  };
  for (let row = 0; row < ROWS; row++) {
    const colour = COLOURS[row]!;
    for (let col = 0; col < COLS; col++) {
      const bob = [0, 2, 3, 2][col]!;
      const cx = col * CELL_W + CELL_W / 2;
      const cy = row * CELL_H + 30 - bob;
      for (let y = -16; y <= 16; y++) {
        for (let x = -18; x <= 18; x++) {
          if ((x * x) / (18 * 18) + (y * y) / (16 * 16) <= 1) put(Math.round(cx + x), Math.round(cy + y), colour);
        }
      }
      // Eyes, and feet that stay on the ground.
      for (const ex of [-7, 6]) for (let d = 0; d < 4; d++) put(cx + ex + (d % 2), cy - 4 + Math.floor(d / 2), [20, 18, 16]);
      for (const fx of [-10, 6]) for (let x = 0; x < 5; x++) for (let y = 0; y < 3; y++) put(cx + fx + x, row * CELL_H + 47 + y, colour);
    }
  }
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) pixels.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 6;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}
