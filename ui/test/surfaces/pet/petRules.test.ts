import { describe, expect, it } from 'vitest';
import { checkPetPack } from '../../../src/host/mock/petPacks';
import { deriveBubble, shortDetail } from '../../../src/surfaces/pet/bubble';
import { keepSpriteInPlace, petPlace } from '../../../src/surfaces/pet/overlayPlace';
import { parsePosition, savePosition, toLogical } from '../../../src/surfaces/pet/petStorage';
import { displayScale, framesInRow, overlaySize, PAD_Y } from '../../../src/surfaces/pet/sprite';
import { thumbnailRect } from '../../../src/surfaces/pet/thumbnail';

describe('the pet bubble', () => {
  it.each([
    // state, activity, kind, label, headline, detail
    ['idle', undefined, null, '', '', ''],
    ['waiting', { phase: 'waiting-permission', detail: 'rm -rf build' }, 'waiting', 'Waiting', 'Needs your approval', 'rm -rf build'],
    ['running', { phase: 'tool-running', toolName: 'bash', permissionAction: 'ask' }, 'waiting', 'Waiting', 'Needs your approval', 'bash'],
    ['running', undefined, 'working', 'Running', 'Thinking it over…', ''],
    ['waiting', undefined, 'waiting', 'Waiting', 'Needs your approval', ''],
    ['failed', undefined, 'failed', 'Failed', 'Something went wrong', ''],
    ['review', undefined, 'complete', 'Done', 'Done', ''],
    ['running', { phase: 'cancelling' }, 'stopping', 'Stopping', 'Stopping…', ''],
    ['running', { phase: 'preparing' }, 'preparing', 'Preparing', 'Loading context…', ''],
    ['running', { phase: 'connecting-model' }, 'preparing', 'Preparing', 'Loading context…', ''],
    ['running', { phase: 'streaming' }, 'thinking', 'Thinking', 'Thinking it over…', ''],
    ['running', { phase: 'planning' }, 'thinking', 'Thinking', 'Planning next moves…', ''],
    ['running', { phase: 'compacting' }, 'thinking', 'Thinking', 'Trimming context…', ''],
    ['running', { phase: 'tool-running', toolName: 'mcp__fs__read_file' }, 'working', 'Running', 'Running fs / read_file', ''],
    ['running', { phase: 'tool-running', toolName: 'read', actionVerb: 'Read', detail: 'src/a.ts' }, 'working', 'Running', 'Read', 'src/a.ts'],
    ['running', { phase: 'tool-running', toolName: 'read', detail: 'src/a.ts' }, 'working', 'Running', 'read', 'src/a.ts'],
    ['running', { phase: 'tool-running', detail: 'compiling' }, 'working', 'Running', 'Working', 'compiling'],
    ['review', { phase: 'finished' }, 'complete', 'Done', 'Done', ''],
  ] as const)('%s with %j shows %s', (state, activity, kind, label, headline, detail) => {
    const bubble = deriveBubble({ state, ...(activity ? { activity } : {}) }, 'en');
    if (kind === null) return expect(bubble).toBeNull();
    expect(bubble).toMatchObject({ kind, label, headline, detail });
  });

  it('speaks the page language', () => {
    expect(deriveBubble({ state: 'waiting', activity: { phase: 'waiting-permission' } }, 'zh-CN')).toMatchObject({ label: '等待确认', headline: '需要你确认' });
    expect(deriveBubble({ state: 'running', activity: { phase: 'tool-running', actionVerb: 'Read', detail: 'a.ts' } }, 'zh-CN')?.headline).toBe('读取');
  });

  it.each([
    ['  two\n  lines ', 'two lines'],
    ['x'.repeat(80), 'x'.repeat(80)],
    [`${'word '.repeat(30)}`, `${'word '.repeat(30).trim().slice(0, 79)}…`],
    [`/home/me/${'deep/'.repeat(20)}file.ts`, `…${`/home/me/${'deep/'.repeat(20)}file.ts`.slice(-79)}`],
  ])('a long detail is cut to 80 characters (%#)', (raw, shown) => {
    expect(shortDetail(raw)).toBe(shown);
    expect(shortDetail(raw).length).toBeLessThanOrEqual(80);
  });
});

describe('companion packs', () => {
  const sheet = (bytes: number | null) => () => bytes;
  it.each([
    [{ displayName: 'Fox' }, 'fox', sheet(1000), []],
    [{ id: 'Bad Id!' }, 'x', sheet(10), ['id "Bad Id!" must be 1–64 lower-case letters, digits, dots, dashes or underscores']],
    [{ spritesheet: '../other/sheet.png' }, 'fox', sheet(10), ['spritesheet must be a file inside the pack folder']],
    [{ spritesheet: '/etc/sheet.png' }, 'fox', sheet(10), ['spritesheet must be a file inside the pack folder']],
    [{ spritesheet: 'sheet.svg' }, 'fox', sheet(10), ['spritesheet must be a .png, .webp or .gif image']],
    [{}, 'fox', sheet(null), ['spritesheet spritesheet.png is missing']],
    [{}, 'fox', sheet(0), ['spritesheet spritesheet.png is empty']],
    [{}, 'fox', sheet(17 * 1024 * 1024), ['spritesheet spritesheet.png is larger than 16 MiB']],
    [{ cols: 0, fps: 2.5 }, 'fox', sheet(10), ['cols must be a whole number from 1 to 32', 'fps must be a whole number from 1 to 60']],
    [{ rows: 4, stateRows: { idle: 0, running: 4, dancing: 1 } }, 'fox', sheet(10), ['stateRows.running must be a row of the sheet (0 to 3)', 'stateRows names an unknown state "dancing"']],
  ])('pet.json %j in %s gives %j', (raw, folder, sizes, issues) => {
    const check = checkPetPack(raw, folder, sizes);
    expect(check.issues).toEqual(issues);
    expect(check.manifest === null).toBe(issues.length > 0);
  });

  it('a valid pack takes the default geometry where the manifest is silent', () => {
    expect(checkPetPack({ name: 'Fox', rows: 11 }, 'Fox', () => 1)).toEqual({
      manifest: { id: 'fox', displayName: 'Fox', spritesheet: 'spritesheet.png', cellWidth: 192, cellHeight: 208, cols: 8, rows: 11, fps: 6, stateRows: {} },
      issues: [],
    });
    expect(checkPetPack([], 'x', () => 1).issues).toEqual(['pet.json is not a JSON object']);
  });
});

describe('where the overlay was left', () => {
  it.each([
    ['{"x":10,"y":-20}', { x: 10, y: -20 }],
    ['{"x":10}', null],
    ['{"x":"10","y":2}', null],
    ['{"x":1e999,"y":2}', null],
    ['not json', null],
    ['null', null],
    [null, null],
  ])('%s reads as %j', (raw, position) => {
    expect(parsePosition(raw)).toEqual(position);
  });

  it('saves the physical position in whole logical pixels, and reads it back', () => {
    const stored = new Map<string, string>();
    const storage = { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) };
    expect(savePosition(toLogical({ x: 300, y: 161 }, 2), storage)).toEqual({ x: 150, y: 81 });
    expect(parsePosition(storage.getItem('tavro.desktop.petOverlayPosition'))).toEqual({ x: 150, y: 81 });
    expect(savePosition(toLogical({ x: 40, y: 50 }, 0), storage)).toEqual({ x: 40, y: 50 });
    expect(savePosition({ x: Number.NaN, y: 5 }, storage)).toBeNull();
    expect(stored.get('tavro.desktop.petOverlayPosition')).toBe('{"x":40,"y":50}');
  });

  // Where the pet stands on the screen: the middle of its window's bottom edge, above the padding.
  const foot = (window: { x: number; y: number }, size: { width: number; height: number }) => ({ x: window.x + size.width / 2, y: window.y + size.height - PAD_Y });

  it.each([
    // window position, pet display size, bubble showing when the place is saved
    [{ x: 500, y: 400 }, { width: 72, height: 78 }, false],
    [{ x: 398, y: 292 }, { width: 72, height: 78 }, true],
    [{ x: -40, y: 10 }, { width: 49, height: 78 }, true],
    [{ x: 1200, y: 700 }, { width: 300, height: 90 }, true],
  ])('a place saved with the window at %j (pet %j, bubble %s) brings the pet back to the same spot', (window, display, bubble) => {
    const alone = overlaySize(display, false);
    const now = overlaySize(display, bubble);
    const place = petPlace(window, now, alone);
    // After a restart the window is created at the place, with the pet alone in it…
    // (an odd change of width leaves half a pixel either way)
    const [back, saved] = [foot(place, alone), foot(window, now)];
    expect(Math.abs(back.x - saved.x)).toBeLessThanOrEqual(0.5);
    expect(back.y).toBe(saved.y);
    // …and a bubble coming back grows it to exactly where it was.
    expect(keepSpriteInPlace(place, alone, now)).toEqual(window);
  });

  it('a window the page has not sized yet stands at the pet place', () => {
    expect(petPlace({ x: 7, y: 9 }, null, overlaySize({ width: 72, height: 78 }, false))).toEqual({ x: 7, y: 9 });
  });
});

describe('sprite geometry', () => {
  it('uses the known frame counts only for a sheet of the default geometry', () => {
    const standard = { cellWidth: 192, cellHeight: 208, cols: 8, rows: 9 };
    expect([0, 1, 3, 4, 8].map((row) => framesInRow(standard, row))).toEqual([6, 8, 4, 5, 6]);
    expect(framesInRow({ ...standard, rows: 7 }, 3)).toBe(8);
    expect(framesInRow({ cellWidth: 48, cellHeight: 52, cols: 4, rows: 7 }, 0)).toBe(4);
  });

  it.each([
    [208, 0.375],
    [52, 1.5],
    [78, 1],
    [40, 2],
    [26, 3],
  ])('a cell %i px tall is drawn at %f', (height, scale) => {
    expect(displayScale(height)).toBeCloseTo(scale, 5);
  });

  it('a bubble grows the window upwards and its end shrinks it back without moving the pet', () => {
    const pet = { width: 72, height: 78 };
    const plain = overlaySize(pet, false);
    const talking = overlaySize(pet, true);
    expect(plain).toEqual({ width: 96, height: 94 });
    expect(talking).toEqual({ width: 300, height: 202 });
    // The bubble grows the window up and to both sides; the pet, centred at the bottom, stays put.
    const up = keepSpriteInPlace({ x: 500, y: 400 }, plain, talking);
    expect(up).toEqual({ x: 398, y: 292 });
    expect(up.x + talking.width / 2).toBe(500 + plain.width / 2);
    expect(keepSpriteInPlace(up, talking, plain)).toEqual({ x: 500, y: 400 });
    // An odd change of width still comes back to the same place.
    const odd = { width: plain.width + 203, height: plain.height };
    expect(keepSpriteInPlace(keepSpriteInPlace({ x: 10, y: 10 }, plain, odd), odd, plain)).toEqual({ x: 10, y: 10 });
  });
});

describe('pet thumbnail', () => {
  it.each([
    // A default cell (taller than wide) fills the height inside a 6 % margin, centred across.
    [48, 192, 208, { y: 2.88, height: 42.24 }],
    // A tiny side keeps the 2 px minimum margin.
    [20, 10, 10, { x: 2, y: 2, width: 16, height: 16 }],
    // A wide cell fills the width instead.
    [48, 200, 100, { x: 2.88, width: 42.24, height: 21.12 }],
  ])('side %d, cell %d×%d', (side, w, h, expected) => {
    const rect = thumbnailRect(side, w, h);
    for (const [key, value] of Object.entries(expected)) expect(rect[key as keyof typeof rect]).toBeCloseTo(value, 2);
    expect(rect.x * 2 + rect.width).toBeCloseTo(side, 5);
    expect(rect.y * 2 + rect.height).toBeCloseTo(side, 5);
  });
});
