#!/usr/bin/env node
// Stand-in host: `host serve --mode sdk [--mock]` on the line protocol of the desktop shell, and
// with `--listen ws://…` the remote protocol over WebSocket too, both on one in-memory state.
// Diagnostics go to stderr only; stdout carries nothing but JSON lines.
import { randomUUID } from 'node:crypto';
import os from 'node:os';
import path from 'node:path';

import { encodeLine, LineSplitter } from './framing.ts';
import { parseArgs } from './args.ts';
import { DeviceRegistry } from './device_registry.ts';
import { HostServer } from './server.ts';
import { HostWebSocketServer } from './ws_server.ts';

function main(): void {
  const args = parseArgs(process.argv.slice(2), process.env);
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
  let remote: HostWebSocketServer | null = null;
  const finish = (code: number) => {
    server.dispose();
    void (remote?.close() ?? Promise.resolve()).finally(() => process.stdout.write('', () => process.exit(code)));
  };

  const inFlight = new Set<Promise<void>>();
  const splitter = new LineSplitter((line) => {
    const work = server.handleLine(line).finally(() => inFlight.delete(work));
    inFlight.add(work);
  });
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk: string) => splitter.push(chunk));
  process.stdin.on('end', () => {
    splitter.end();
    // A listening host keeps serving its WebSocket clients; it ends on a signal instead.
    if (remote) return;
    // Answer what can still be answered quickly, then leave well inside the
    // shell's 750 ms grace period even if a command never settles.
    const deadline = setTimeout(() => finish(0), 400);
    void Promise.allSettled([...inFlight]).then(() => {
      clearTimeout(deadline);
      finish(0);
    });
  });
  process.stdout.on('error', () => {
    if (!remote) process.exit(0);
  });

  if (args.listen) {
    const dataDir = process.env.TAVRO_HOST_DATA_DIR || path.join(os.homedir(), '.tavro', 'host');
    remote = new HostWebSocketServer(server, {
      host: args.listen.host,
      port: args.listen.port,
      ...(args.token ? { token: args.token } : {}),
      devices: new DeviceRegistry(path.join(dataDir, 'remote-devices.json'), log),
      log,
    });
    remote.listening().then(
      ({ url }) => log(`listening on ${url}${args.token ? ' (token required)' : ''}`),
      (error: Error) => {
        log(`cannot listen on ${args.listen!.host}:${args.listen!.port}: ${error.message}`);
        process.exit(1);
      },
    );
    for (const signal of ['SIGTERM', 'SIGINT'] as const) process.on(signal, () => finish(0));
  }
  log(`serving (mode=sdk, mock=${args.mock})`);
  server.announceReady();
}

main();
