#!/usr/bin/env node
// A 100 KiB HTML artifact fence (production build, Debian chromium headless): from its last byte
// (the closing fence of a streaming reply) to the finished artifact's frame painted. Outside the
// shell the document travels as a data URL rather than through the artifact scheme. Prints the median.
// Usage: node ui/bench/artifact-render.mjs [runs]
import { kib, median, runBenchPage } from './common.mjs';

const runs = Number(process.argv[2] ?? 5);
const results = await runBenchPage('artifact', runs, { timeoutMs: 60_000 });
const last = results.at(-1);
console.log(`artifact settle (${kib(last.sourceBytes)} HTML fence, frame ${Math.round(last.height)} px tall, ${runs} runs, Debian chromium headless)`);
console.log(`last byte of the fence to its frame painted: ${median(results.map((r) => r.settleMs)).toFixed(0)} ms (median)`);
console.log(`  runs: ${results.map((r) => r.settleMs.toFixed(0)).join(', ')} ms`);
