import { describe, expect, it } from 'vitest';
import { PREFERENCE_DEFAULTS, PREFIX, parsePreference, readPreferences, writePreference } from '../../../src/surfaces/frame/preferences';

describe('display preferences', () => {
  it.each([
    ['toolCallDensity', 'detailed', 'detailed'],
    ['toolCallDensity', 'huge', 'comfortable'],
    ['toolCallDensity', null, 'comfortable'],
    ['assistantTextSize', 'large', 'large'],
    ['codeTextSize', 'LARGE', 'default'],
    ['codeWrap', 'true', true],
    ['codeWrap', 'yes', false],
    ['verboseAgentChat', 'false', false],
    ['verboseAgentChat', '', true],
    ['workDetailsExpanded', 'always', 'always'],
    ['conversationWidth', 'wide', 'wide'],
    ['conversationWidth', '900', 'default'],
    ['appearanceMode', 'system', 'system'],
    ['appearanceMode', 'sepia', 'dark'],
    ['agentLocatorAnimation', 'breath-dot', 'breath-dot'],
    ['sidebarWidth', '360', 360],
    ['sidebarWidth', '-5', 300],
    ['sidebarWidth', 'wide', 300],
    ['rightPanelWidth', '512.6', 513],
    ['sidebar-mode', 'code', 'code'],
    ['sidebar-mode', 'notes', 'chat'],
    ['lastThemeId', '  ', null],
    ['darkTheme', '{"background":"#101010","foreground":"#cccccc","accent":"#007acc"}', { preset: 'default', background: '#101010', foreground: '#CCCCCC', accent: '#007ACC' }],
    ['darkTheme', '{"background":"red","foreground":"#cccccc","accent":"#007acc"}', null],
    ['lightTheme', '{not json', null],
    ['customFonts', '{"sansFont":" Lato ","monoFont":3}', { sansFont: 'Lato' }],
    ['customFonts', '[1,2]', null],
  ] as [keyof typeof PREFERENCE_DEFAULTS, string | null, unknown][])('%s = %j reads as %j', (key, raw, value) => {
    expect(parsePreference(key, raw)).toEqual(value);
  });

  it('falls back to every default when the storage throws', () => {
    const broken = {
      getItem() {
        throw new Error('denied');
      },
      setItem() {
        throw new Error('denied');
      },
      removeItem() {
        throw new Error('denied');
      },
    } as unknown as Storage;
    expect(readPreferences(broken)).toEqual(PREFERENCE_DEFAULTS);
    expect(() => writePreference('codeWrap', true, broken)).not.toThrow();
  });

  it('writes under the product prefix and reads back', () => {
    localStorage.clear();
    writePreference('toolCallDensity', 'compact');
    writePreference('lightTheme', { preset: 'default', background: '#FFFFFF', foreground: '#000000', accent: '#FF0000' });
    expect(localStorage.getItem(`${PREFIX}toolCallDensity`)).toBe('compact');
    const prefs = readPreferences();
    expect(prefs.toolCallDensity).toBe('compact');
    expect(prefs.lightTheme?.accent).toBe('#FF0000');
    writePreference('lightTheme', null);
    expect(localStorage.getItem(`${PREFIX}lightTheme`)).toBeNull();
  });
});
