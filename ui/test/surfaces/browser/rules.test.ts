import { describe, expect, it } from 'vitest';
import { normaliseAddress } from '../../../src/surfaces/browser/address';
import { displayToPage, pageBoxToDisplay } from '../../../src/surfaces/browser/coordinates';
import { decideKey, insertText, INSERT_TEXT_LIMIT, type KeyLike } from '../../../src/surfaces/browser/input';
import { checkCustomSize, DEFAULT_VIEWPORT, displayScale, frameDensity, parseViewportPreference, preferenceForPreset, presetOf } from '../../../src/surfaces/browser/viewport';
import { utf8ByteLength } from '../../../src/utf8';

describe('address normalisation', () => {
  it.each([
    ['  ', null],
    ['3000', 'http://localhost:3000'],
    ['localhost:5173/app', 'http://localhost:5173/app'],
    ['192.168.1.20:8080', 'http://192.168.1.20:8080'],
    ['10.0.0.1', 'http://10.0.0.1'],
    ['1234.5.6.7', 'https://1234.5.6.7'],
    ['example.com', 'https://example.com'],
    ['  docs.example.org/path?q=1 ', 'https://docs.example.org/path?q=1'],
    ['http://example.com', 'http://example.com'],
    ['HTTPS://Example.com', 'HTTPS://Example.com'],
    ['file:///tmp/index.html', 'file:///tmp/index.html'],
    ['localhostish.dev', 'http://localhostish.dev'],
  ])('%j → %j', (typed, expected) => {
    expect(normaliseAddress(typed)).toBe(expected);
  });
});

describe('coordinates', () => {
  const viewport = { width: 1280, height: 800 };
  it.each([
    [0, 0, { x: 0, y: 0 }],
    [320, 200, { x: 640, y: 400 }],
    [640, 400, { x: 1280, y: 800 }],
    [100.4, 33.3, { x: 201, y: 67 }],
    [-1, 10, null],
    [10, 401, null],
  ])('offset %d,%d in a 640×400 image → %j', (x, y, expected) => {
    expect(displayToPage(x, y, { width: 640, height: 400 }, viewport)).toEqual(expected);
  });

  it('sends nothing while a size is unknown, and scales a picked box onto the display', () => {
    expect(displayToPage(10, 10, { width: 0, height: 0 }, viewport)).toBeNull();
    expect(pageBoxToDisplay({ x: 200, y: 120, width: 200, height: 120 }, { width: 640, height: 400 }, viewport)).toEqual({ x: 100, y: 60, width: 100, height: 60 });
  });
});

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, isComposing: false, ...mods });

describe('keyboard decisions', () => {
  it.each([
    ['a letter is text', key('x'), 'down', { kind: 'send', events: [{ type: 'insertText', text: 'x' }] }],
    ['its key-up is swallowed', key('x'), 'up', { kind: 'swallow' }],
    ['Enter is a key', key('Enter'), 'down', { kind: 'send', events: [{ type: 'key', action: 'down', key: 'Enter' }] }],
    ['arrows go up too', key('ArrowLeft'), 'up', { kind: 'send', events: [{ type: 'key', action: 'up', key: 'ArrowLeft' }] }],
    ['Shift is sent', key('Shift', { shiftKey: true }), 'down', { kind: 'send', events: [{ type: 'key', action: 'down', key: 'Shift' }] }],
    ['composing is left alone', key('a', { isComposing: true }), 'down', { kind: 'pass' }],
    ['Ctrl+K opens the palette', key('k', { ctrlKey: true }), 'down', { kind: 'pass' }],
    ['⌘, opens settings', key(',', { metaKey: true }), 'down', { kind: 'pass' }],
    ['Ctrl+L stays with the app', key('l', { ctrlKey: true }), 'down', { kind: 'pass' }],
    ['⇧⌘S picks', key('S', { metaKey: true, shiftKey: true }), 'down', { kind: 'pass' }],
    ['Ctrl+S alone is swallowed', key('s', { ctrlKey: true }), 'down', { kind: 'swallow' }],
    ['Ctrl+C is swallowed', key('c', { ctrlKey: true }), 'down', { kind: 'swallow' }],
    ['Ctrl+X is swallowed', key('x', { ctrlKey: true }), 'down', { kind: 'swallow' }],
    ['Ctrl+V pastes', key('v', { ctrlKey: true }), 'down', { kind: 'paste' }],
    ['Ctrl+A selects all in the page', key('a', { ctrlKey: true }), 'down', { kind: 'send', events: [{ type: 'key', action: 'down', key: 'A' }] }],
    ['⌘Z undoes in the page', key('z', { metaKey: true }), 'up', { kind: 'send', events: [{ type: 'key', action: 'up', key: 'Z' }] }],
    ['an unknown named key passes', key('F5'), 'down', { kind: 'pass' }],
  ] as const)('%s', (_name, event, action, expected) => {
    expect(decideKey(event, action)).toEqual(expected);
  });

  it('cuts inserted text to 8 KiB of UTF-8 without splitting a character', () => {
    const pasted = '€'.repeat(20 * 1024);
    const cut = insertText(pasted);
    expect(cut?.type).toBe('insertText');
    const text = cut && cut.type === 'insertText' ? cut.text : '';
    expect(utf8ByteLength(text)).toBeLessThanOrEqual(INSERT_TEXT_LIMIT);
    expect(utf8ByteLength(text)).toBeGreaterThan(INSERT_TEXT_LIMIT - 3);
    expect(pasted.startsWith(text)).toBe(true);
    expect(insertText('')).toBeNull();
  });
});

describe('viewport preference', () => {
  it.each([
    [null, DEFAULT_VIEWPORT],
    ['not json', DEFAULT_VIEWPORT],
    ['{"mode":"wide","width":10,"height":10,"displayZoom":"fit"}', DEFAULT_VIEWPORT],
    ['{"mode":"fixed","width":0,"height":800,"displayZoom":"fit"}', DEFAULT_VIEWPORT],
    ['{"mode":"fixed","width":1.5,"height":800,"displayZoom":"fit"}', DEFAULT_VIEWPORT],
    ['{"mode":"fixed","width":1280,"height":800,"displayZoom":"50"}', DEFAULT_VIEWPORT],
    ['{"mode":"mobile","width":375,"height":812,"displayZoom":"100"}', { mode: 'mobile', width: 375, height: 812, displayZoom: '100' }],
  ])('%j reads as %j', (raw, expected) => {
    expect(parseViewportPreference(raw)).toEqual(expected);
  });

  it('shows a custom 768×1024 as the tablet preset and keeps the zoom across presets', () => {
    expect(presetOf({ mode: 'custom', width: 768, height: 1024, displayZoom: 'fit' })).toBe('tablet');
    expect(presetOf({ mode: 'custom', width: 769, height: 1024, displayZoom: 'fit' })).toBe('custom');
    expect(preferenceForPreset('mobile', { ...DEFAULT_VIEWPORT, displayZoom: '100' })).toEqual({ mode: 'mobile', width: 375, height: 812, displayZoom: '100' });
    expect(preferenceForPreset('custom', DEFAULT_VIEWPORT, { width: 900, height: 700 })).toMatchObject({ mode: 'custom', width: 900, height: 700 });
  });

  it.each([
    [200, 200, true],
    [3840, 2400, true],
    [199, 800, false],
    [3841, 800, false],
    [800, 2401, false],
    [800.5, 600, false],
  ])('custom size %d×%d allowed: %s', (w, h, ok) => {
    expect(checkCustomSize(w, h) !== null).toBe(ok);
  });

  it('fits the frame into the panel unless it fills it or is shown at 100 %', () => {
    const panel = { width: 640, height: 600 };
    expect(displayScale(panel, { width: 1280, height: 800 }, 'fit', false)).toBe(0.5);
    expect(displayScale(panel, { width: 375, height: 812 }, 'fit', false)).toBeCloseTo(600 / 812);
    expect(displayScale(panel, { width: 320, height: 200 }, 'fit', false)).toBe(1);
    expect(displayScale(panel, { width: 1280, height: 800 }, '100', false)).toBe(1);
    expect(displayScale(panel, { width: 1280, height: 800 }, 'fit', true)).toBe(1);
  });

  it('marks a frame encoded below 90 % of the pixels its display needs', () => {
    expect(frameDensity({ width: 640, height: 400 }, 2, { width: 1280, height: 800 })).toMatchObject({ low: false, required: { width: 1280, height: 800 } });
    expect(frameDensity({ width: 640, height: 400 }, 2, { width: 1280, height: 700 })?.low).toBe(true);
    expect(frameDensity({ width: 640, height: 400 }, 1, { width: 160, height: 100 })?.widthRatio).toBe(0.25);
  });
});
