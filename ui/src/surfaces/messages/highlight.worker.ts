// Highlighting off the page's main thread: compiling a grammar alone can take half a second.
// The built page has one copy of the highlighter and its grammars, this worker's: a page that
// cannot start a worker imports this same module and calls `tokenize` itself. A worker build keeps
// no exports, so the module hands it over under a registered symbol (the one highlight.ts reads).
import type { HighlightedLines } from './highlight';
import { tokenize } from './highlightEngine';

export interface HighlightRequest {
  id: number;
  source: string;
  grammar: string;
  theme: string;
}

export type HighlightReply = { id: number; lines: HighlightedLines } | { id: number; error: string };

const scope = self as unknown as { onmessage: ((event: MessageEvent<HighlightRequest>) => void) | null; postMessage(reply: HighlightReply): void };

// Imported on the page, it must not take the window's messages.
if (typeof window !== 'undefined') Reflect.set(globalThis, Symbol.for('tavro.syntax-highlight'), { tokenize });
else scope.onmessage = (event) => {
  const { id, source, grammar, theme } = event.data;
  tokenize(source, grammar, theme).then(
    (lines) => scope.postMessage({ id, lines }),
    (error: unknown) => scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) }),
  );
};
