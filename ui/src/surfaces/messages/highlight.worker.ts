// Highlighting off the page's main thread: compiling a grammar alone can take half a second.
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

scope.onmessage = (event) => {
  const { id, source, grammar, theme } = event.data;
  tokenize(source, grammar, theme).then(
    (lines) => scope.postMessage({ id, lines }),
    (error: unknown) => scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) }),
  );
};
