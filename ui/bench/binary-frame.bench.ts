// A 12 MiB browser frame carried from the shell's WebSocket to the page: as the JSON array of
// numbers the event used to hold, and as the base64 text it holds now. Script text size and the
// page's cost to parse the event and get the bytes back. Prints figures only.
//   npx tsx ui/bench/binary-frame.bench.ts
import { randomBytes } from 'node:crypto';

import { nativeBytes } from '../src/host/remote/nativeSocket';

const SIZE = 12 * 1024 * 1024;
const RUNS = 5;
const bytes = new Uint8Array(randomBytes(SIZE));

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function carry(label: string, data: unknown) {
  const text = JSON.stringify({ id: 1, type: 'binary', ...(typeof data === 'string' ? { encoding: 'base64' } : {}), data });
  const times: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const started = performance.now();
    const event = JSON.parse(text) as { data: unknown };
    const out = nativeBytes(event.data);
    times.push(performance.now() - started);
    if (out.length !== SIZE || out[SIZE - 1] !== bytes[SIZE - 1]) throw new Error(`${label}: the bytes did not survive`);
  }
  console.log(`${label}: ${(text.length / 1024 / 1024).toFixed(1)} MiB of script text, parse + decode median ${median(times).toFixed(0)} ms`);
}

carry('12 MiB frame as an array of numbers (before)', Array.from(bytes));
carry('12 MiB frame as base64 text (after)', Buffer.from(bytes).toString('base64'));
