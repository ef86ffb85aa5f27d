// The terminal widget's colours, read from the page theme's CSS variables.
import type { ITheme } from '@xterm/xterm';

export type CssVariable = (name: string) => string;

export const MONO_FALLBACK = 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace';

/** The colour theme from the root's variables; each falls back as the page's palette does. */
export function terminalTheme(read: CssVariable): ITheme {
  const v = (...names: string[]) => {
    for (const name of names) {
      const value = read(name).trim();
      if (value) return value;
    }
    return '';
  };
  const background = v('--term-bg', '--void') || '#08080b';
  const foreground = v('--text-1') || '#ededf2';
  const cursor = v('--iris') || '#6e5dff';
  const red = v('--coral') || '#ff5f56';
  const green = v('--mint') || '#3ecf8e';
  const yellow = v('--amber') || '#f5b544';
  const blue = v('--sky') || '#4cc2ff';
  return {
    background,
    foreground,
    cursor,
    cursorAccent: v('--on-iris') || '#ffffff',
    selectionBackground: v('--iris-wash') || cursor,
    selectionForeground: foreground,
    black: background,
    red,
    green,
    yellow,
    blue,
    magenta: cursor,
    cyan: blue,
    white: foreground,
    brightBlack: v('--text-3') || '#62626f',
    brightRed: red,
    brightGreen: green,
    brightYellow: yellow,
    brightBlue: blue,
    brightMagenta: v('--iris-lift') || cursor,
    brightCyan: blue,
    brightWhite: foreground,
  };
}

export function terminalFont(read: CssVariable): string {
  return read('--font-mono').trim() || MONO_FALLBACK;
}

export function rootVariables(): CssVariable {
  const style = getComputedStyle(document.documentElement);
  return (name) => style.getPropertyValue(name);
}
