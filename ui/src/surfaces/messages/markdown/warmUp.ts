// The first reply a page draws also pays for setting up the Markdown parser and the sanitiser
// and for compiling their code, which made the first page of a long transcript one long task.
// Drawing a small sample while the page is idle moves that cost out of the way.
import { MarkdownRenderer } from './render';

const SAMPLE = 'Warm **up** with `code`, a [link](https://example.invalid) and a list:\n\n- one\n- two\n\n> quote\n\n```ts\nconst x = 1;\n```\n';

let scheduled = false;

/** Renders the sample once, when the page is next idle (or after a second where idle callbacks are missing). */
export function warmUpMarkdown(): void {
  if (scheduled || typeof window === 'undefined') return;
  scheduled = true;
  const run = () => {
    try {
      new MarkdownRenderer().render(SAMPLE);
    } catch (error) {
      // The real render reports its own failures; a failed warm-up only costs the first reply time.
      console.warn('[tavro] markdown warm-up failed', error);
    }
  };
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(run, { timeout: 5_000 });
  else window.setTimeout(run, 1_000);
}
