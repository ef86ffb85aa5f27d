#!/usr/bin/env node
// A 5,000-line diff in the review's patch view (production build, Debian chromium headless):
// opened to painted (the first part, before "Show all"), the whole diff to painted, and the frame
// time p95 while scrolling through all of it. Prints medians.
// Usage: node ui/bench/diff-render.mjs [runs]
import { median, runBenchPage } from './common.mjs';

const runs = Number(process.argv[2] ?? 5);
const results = await runBenchPage('diff', runs);
const f = (key) => median(results.map((r) => r[key])).toFixed(1);
console.log(`diff view (${results[0].lines}-line patch, production build, ${runs} runs, Debian chromium headless)`);
console.log(`opened to painted (first 1,500 lines): ${f('openedMs')} ms (median)`);
console.log(`"Show all" to painted (whole diff): ${f('allMs')} ms (median)`);
console.log(`scrolling the whole diff: frame time p95 ${f('scrollP95Ms')} ms, max ${f('scrollMaxMs')} ms (medians over ${results[0].scrollFrames} frames)`);
