import { describe, expect, it, vi } from 'vitest';

describe('transcript column width', () => {
  it.each([
    { widths: [], expected: null },
    { widths: [0, 0.4], expected: null },
    { widths: [720, 412.7, 600], expected: 412 },
    { widths: [Number.NaN, Number.POSITIVE_INFINITY, 300], expected: 300 },
    { widths: [-20, 688], expected: 688 },
  ])('the narrowest usable width of $widths is $expected', async ({ widths, expected }) => {
    const { narrowestWidth } = await import('../../src/state/artifactHost');
    expect(narrowestWidth(widths)).toBe(expected);
  });

  it('follows the columns on screen: resizes count, removed and collapsed columns do not', async () => {
    vi.resetModules();
    let notify: ((entries: { target: Element; contentRect: { width: number } }[]) => void) | null = null;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: typeof notify) {
          notify = callback;
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    const { narrowestTranscriptWidth, observeTranscriptColumn } = await import('../../src/state/artifactHost');
    const wide = document.createElement('div');
    const narrow = document.createElement('div');
    const stopWide = observeTranscriptColumn(wide);
    const stopNarrow = observeTranscriptColumn(narrow);
    // Not laid out yet (jsdom measures 0): nothing is known.
    expect(narrowestTranscriptWidth()).toBeNull();
    notify!([{ target: wide, contentRect: { width: 720 } }, { target: narrow, contentRect: { width: 351.5 } }]);
    expect(narrowestTranscriptWidth()).toBe(351);
    notify!([{ target: narrow, contentRect: { width: 0 } }]);
    expect(narrowestTranscriptWidth()).toBe(720);
    notify!([{ target: narrow, contentRect: { width: 500 } }]);
    stopNarrow();
    // A late notice for a column already gone does not bring it back.
    notify!([{ target: narrow, contentRect: { width: 200 } }]);
    expect(narrowestTranscriptWidth()).toBe(720);
    stopWide();
    expect(narrowestTranscriptWidth()).toBeNull();
    vi.unstubAllGlobals();
  });
});
