// Font stacks: the page's own faces first, then the platform's; a family the user chose goes in front.
import type { CustomFonts } from './preferences';

const quote = (family: string) => (/\s/.test(family) && !/^["'].*["']$/.test(family) ? `"${family}"` : family);

export const SANS_STACK = ['Inter', '-apple-system', 'BlinkMacSystemFont', 'PingFang SC', 'Noto Sans SC', 'system-ui', 'sans-serif'];
export const MONO_STACK = ['JetBrains Mono', 'ui-monospace', 'SF Mono', 'Menlo', 'Consolas', 'monospace'];
export const SERIF_STACK = ['Noto Serif SC', 'Songti SC', 'STSong', 'Source Han Serif SC', 'Source Serif 4', 'Georgia', 'serif'];

export function fontStack(defaults: string[], chosen: string | undefined): string {
  const base = defaults.map(quote).join(', ');
  const family = chosen?.trim();
  if (!family || family === 'default') return base;
  return `${quote(family)}, ${base}`;
}

export function fontVariables(custom: CustomFonts | null): Record<string, string> {
  return {
    '--font-sans': fontStack(SANS_STACK, custom?.sansFont),
    '--font-mono': fontStack(MONO_STACK, custom?.monoFont),
    '--font-serif': fontStack(SERIF_STACK, custom?.serifFont),
  };
}

export function applyFonts(custom: CustomFonts | null, root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(fontVariables(custom))) root.style.setProperty(name, value);
}
