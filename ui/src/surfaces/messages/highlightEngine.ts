// The tokenizer itself: shiki loaded on first use, grammars added as blocks ask for them. It runs
// in the highlight worker, or on the page when no worker can be started.
import type { BundledLanguage, BundledTheme, HighlighterGeneric } from 'shiki';
import type { HighlightedLines } from './highlight';


type Highlighter = HighlighterGeneric<BundledLanguage, BundledTheme>;
let highlighterPromise: Promise<Highlighter> | null = null;
const failedLanguages = new Set<string>();

function loadHighlighter(): Promise<Highlighter> {
  highlighterPromise ??= import('shiki').then((shiki) =>
    // Every grammar comes on first use: a transcript of TypeScript and Python should not wait
    // for (or compile) the others before its first block lights up.
    shiki.createHighlighter({ themes: ['github-dark', 'github-light'], langs: [] }),
  );
  return highlighterPromise;
}

async function ensureLanguage(highlighter: Highlighter, lang: string): Promise<string> {
  if (lang === 'text' || lang === 'plaintext' || lang === 'txt' || lang === '') return 'text';
  if (highlighter.getLoadedLanguages().includes(lang)) return lang;
  if (failedLanguages.has(lang)) return 'typescript';
  try {
    await highlighter.loadLanguage(lang as BundledLanguage);
    return lang;
  } catch (error) {
    failedLanguages.add(lang);
    console.warn(`[syntax-highlight] Failed to load language '${lang}':`, error);
    return 'typescript';
  }
}

/** Tokens of each line of `source` in `grammar` (a grammar that fails to load falls back to TypeScript). */
export async function tokenize(source: string, grammar: string, theme: string): Promise<HighlightedLines> {
  const highlighter = await loadHighlighter();
  const loaded = await ensureLanguage(highlighter, grammar);
  const result = highlighter.codeToTokens(source, { lang: loaded as BundledLanguage, theme: theme as BundledTheme });
  return result.tokens.map((line) => line.map((t) => ({ content: t.content, color: t.color, fontStyle: t.fontStyle })));
}
