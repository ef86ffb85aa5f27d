import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { declaredFamily, FontFileError, fontRecordId, inspectFontFile, sniffFontFormat } from '../../../src/surfaces/frame/fontStore';

const serif = new Uint8Array(readFileSync(join(__dirname, '../../../public/fonts/default/serif.ttf')));
const header = (tag: number[] | string) => {
  const bytes = new Uint8Array(64);
  bytes.set(typeof tag === 'string' ? [...tag].map((c) => c.charCodeAt(0)) : tag);
  return bytes;
};

describe('added fonts', () => {
  it('reads the family a TrueType file declares, and falls back to the file name without one', () => {
    expect(declaredFamily(serif)).toBe('DejaVu Serif');
    expect(inspectFontFile('MySerif.ttf', serif)).toEqual({ format: 'truetype', family: 'DejaVu Serif' });
    expect(inspectFontFile('Brand Sans.woff2', header('wOF2'))).toEqual({ format: 'woff2', family: 'Brand Sans' });
  });

  it.each([
    ['TrueType', [0, 1, 0, 0], 'truetype'],
    ['OpenType with CFF', 'OTTO', 'opentype'],
    ['WOFF', 'wOFF', 'woff'],
    ['WOFF2', 'wOF2', 'woff2'],
    ['a PNG image', [0x89, 0x50, 0x4e, 0x47], null],
  ] as const)('recognises %s by its first bytes', (_name, tag, format) => {
    expect(sniffFontFormat(header(tag as number[] | string))).toBe(format);
  });

  it.each([
    ['an empty file', 'empty.ttf', new Uint8Array(0), 'The font file empty.ttf is empty.'],
    ['a text file named like a font', 'notes.ttf', new TextEncoder().encode('this is not a font at all, just text'), 'notes.ttf is not a font file (TrueType, OpenType, WOFF or WOFF2).'],
  ])('refuses %s with a clear error', (_name, fileName, bytes, message) => {
    expect(() => inspectFontFile(fileName, bytes)).toThrow(new FontFileError(message));
  });

  it('makes record ids from the file name, the time and five base-36 characters', () => {
    let n = 0;
    const id = fontRecordId('My Font (Bold).TTF', 1700000000000, () => [0.1, 0.5, 0.99, 0, 0.3][n++]!);
    expect(id).toBe('font-my-font--bold--ttf-1700000000000-3iz0a');
    expect(fontRecordId('a.otf', 1)).toMatch(/^font-a-otf-1-[0-9a-z]{5}$/);
  });
});
