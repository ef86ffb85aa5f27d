#!/usr/bin/env node
// A 1 MiB text file opened in the document preview (production build, Debian chromium headless):
// from the open request to its text painted, once as a notes file (drawn as Markdown) and once as
// a log (drawn as code with line numbers). The host answers at once. Prints the medians.
// Usage: node ui/bench/document-render.mjs [runs]
import { kib, median, runBenchPage } from './common.mjs';

const runs = Number(process.argv[2] ?? 5);
for (const [kind, shape] of [
  ['txt', 'notes file, drawn as Markdown'],
  ['log', 'log file, drawn as code'],
]) {
  const results = await runBenchPage('document', runs, { timeoutMs: 120_000, query: `?kind=${kind}` });
  console.log(`document preview: ${kib(results[0].bytes)} ${shape} (${runs} runs, Debian chromium headless)`);
  console.log(`  open request to text painted: ${median(results.map((r) => r.settleMs)).toFixed(0)} ms (median); runs: ${results.map((r) => r.settleMs.toFixed(0)).join(', ')} ms`);
}
