#!/usr/bin/env node
// Time to render a 200-message mixed transcript (prose, lists, tables, callouts, code, math,
// diagrams, tool cards) in a production build: the first commit, and the settle once every code
// block is highlighted, every formula typeset and every diagram drawn. Prints medians.
// Usage: node ui/bench/transcript-render.mjs [runs]
import { median, runBenchPage } from './common.mjs';

const runs = Number(process.argv[2] ?? 5);
const results = await runBenchPage('transcript', runs);
const last = results.at(-1);
console.log(`transcript render (200 messages, production build, ${runs} runs, Debian chromium headless)`);
console.log(`  content: ${last.codeBlocks} code blocks (${last.highlighted} highlighted), ${last.math} formulas, ${last.diagrams} diagrams`);
console.log(`first commit: ${median(results.map((r) => r.commitMs)).toFixed(0)} ms (median)`);
console.log(`settled (highlight, math, diagrams): ${median(results.map((r) => r.settleMs)).toFixed(0)} ms (median)`);
console.log(
  `  of which done by: formulas ${median(results.map((r) => r.mathMs)).toFixed(0)} ms, diagrams ${median(results.map((r) => r.diagramsMs)).toFixed(0)} ms, ` +
    `highlighting ${median(results.map((r) => r.highlightMs)).toFixed(0)} ms (medians)`,
);
