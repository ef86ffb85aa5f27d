#!/usr/bin/env node
// Stand-in host: `host serve --mode sdk [--mock]` on the line protocol of the
// desktop shell. Diagnostics go to stderr only; stdout carries nothing but JSON lines.
import { randomUUID } from 'node:crypto';

import { encodeLine, LineSplitter } from './framing.ts';
import { parseArgs } from './args.ts';
import { HostServer } from './server.ts';

function main(): void {
  const args = parseArgs(process.argv.slice(2));
  if (typeof args === 'string') {
    process.stderr.write(`${args}\n`);
    process.exit(2);
  }
  const log = (message: string) => process.stderr.write(`[tavro-host] ${message}\n`);
  const server = new HostServer({
    mock: args.mock || process.env.TAVRO_MOCK === '1',
    hostInstanceId: randomUUID(),
    writeLine: (record) => process.stdout.write(encodeLine(record)),
    log,
  });
  const inFlight = new Set<Promise<void>>();
  const splitter = new LineSplitter((line) => {
    const work = server.handleLine(line).finally(() => inFlight.delete(work));
    inFlight.add(work);
  });
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk: string) => splitter.push(chunk));
  process.stdin.on('end', () => {
    splitter.end();
    // Answer what can still be answered quickly, then leave well inside the
    // shell's 750 ms grace period even if a command never settles.
    const deadline = setTimeout(() => finish(0), 400);
    void Promise.allSettled([...inFlight]).then(() => {
      clearTimeout(deadline);
      finish(0);
    });
  });
  const finish = (code: number) => {
    server.dispose();
    process.stdout.write('', () => process.exit(code));
  };
  process.stdout.on('error', () => process.exit(0));
  log(`serving (mode=sdk, mock=${args.mock})`);
  server.announceReady();
}

main();
