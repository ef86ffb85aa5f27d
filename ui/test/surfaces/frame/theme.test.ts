import { describe, expect, it } from 'vitest';
import { fontStack, MONO_STACK } from '../../../src/surfaces/frame/fonts';
import { INK, PAPER, contrast, contrastRatio, deckOf, mix, resolveThemeId, themeFor, themeVariables } from '../../../src/surfaces/frame/theme';

describe('theme', () => {
  it.each([
    ['tavro-inkstone', 'light', 'tavro-inkstone-paper'],
    ['tavro-dark-appearance', 'light', 'tavro-inkstone-paper'],
    ['tavro-obsidian', 'light', 'tavro-inkstone-ink'],
    ['tavro-bone', 'dark', 'tavro-inkstone-paper'],
    ['host-sunset', 'dark', 'host-sunset'],
  ] as const)('%s in %s mode resolves to %s', (id, mode, face) => {
    expect(resolveThemeId(id, mode)).toBe(face);
  });

  it('mixes colours per channel and leaves unreadable colours alone', () => {
    expect(mix('#000000', '#ffffff', 0.5)).toBe('#808080');
    expect(mix('#fff', 'rgb(0, 0, 0)', 1)).toBe('#000000');
    expect(mix('nope', '#ffffff', 0.5)).toBe('nope');
  });

  it('finds the least mix that reaches a contrast target', () => {
    expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21, 5);
    expect(contrast('#000000', '#ffffff', 4.5, '#000000')).toBe('#000000');
    const lifted = contrast('#bbbbbb', '#ffffff', 4.5, '#000000');
    expect(contrastRatio(lifted, '#ffffff')).toBeGreaterThanOrEqual(4.5);
    expect(contrastRatio(mix('#bbbbbb', '#000000', 0.0), '#ffffff')).toBeLessThan(4.5);
    expect(contrast('#eeeeee', '#ffffff', 30, '#000000')).toBe('#000000');
  });

  it('uses the built-in face for default and older default colours, a custom theme otherwise', () => {
    expect(themeFor('dark', null).id).toBe('tavro-inkstone-ink');
    expect(themeFor('dark', { preset: 'default', background: '#0B0A09', foreground: '#EBE5DA', accent: '#E25A3D' }).id).toBe('tavro-inkstone-ink');
    expect(themeFor('light', { preset: 'default', background: '#EEEEEE', foreground: '#101010', accent: '#007ACC' }).id).toBe('tavro-inkstone-paper');
    const custom = themeFor('light', { preset: 'default', background: '#FAFAFA', foreground: '#111111', accent: '#3366FF' });
    expect(custom).toMatchObject({ id: 'tavro-light-appearance', name: 'Custom Light' });
    expect(custom.deck).toBeUndefined();
    expect(custom.tokens).toMatchObject({ bg: '#fafafa', text: '#111111', accent: '#3366ff', accent2: '#3366ff' });
    const deck = deckOf(custom);
    expect(deck.surface4).toBe('#ffffff');
    expect(deck.onIris).toBe('#ffffff');
    expect(contrastRatio(deck.text2, deck.surface1)).toBeGreaterThanOrEqual(4.5);
  });

  it('writes the deck and its aliases as variables', () => {
    const vars = themeVariables(themeFor('dark', null));
    expect(vars['--void']).toBe(INK.void);
    expect(vars['--panel']).toBe(INK.surface3);
    expect(vars['--accent']).toBe(INK.iris);
    expect(vars['--space-8']).toBe('40px');
    expect(themeVariables(themeFor('light', null))['--sidebar']).toBe(PAPER.surface1);
  });

  it('puts a chosen font family in front of the default stack, quoted when needed', () => {
    expect(fontStack(MONO_STACK, undefined).startsWith('"JetBrains Mono", ui-monospace')).toBe(true);
    expect(fontStack(MONO_STACK, 'Fira Code').startsWith('"Fira Code", "JetBrains Mono"')).toBe(true);
    expect(fontStack(MONO_STACK, 'default')).toBe(fontStack(MONO_STACK, undefined));
  });
});
