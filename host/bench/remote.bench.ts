// The remote transport against the live one, both served by one stand-in host process: round trips
// of "host/status" (1 and 64 in flight) over its WebSocket, spoken by the page's own protocol
// client, and over its standard streams as the shell speaks them; then, against a host in this
// process, the time from reconnecting to caught up after 1,000 missed pushes. Prints figures only.
//   npx tsx host/bench/remote.bench.ts
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

import { RemoteHostClient } from '../../ui/src/host/remote/remoteClient.ts';
import { browserSocketFactory } from '../../ui/src/host/remote/socket.ts';
import { DeviceRegistry } from '../src/device_registry.ts';
import { HostServer } from '../src/server.ts';
import { HostWebSocketServer } from '../src/ws_server.ts';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const socketFactory = browserSocketFactory(WebSocket as unknown as typeof globalThis.WebSocket);

interface Figures {
  perSecond: number;
  p50: number;
  p99: number;
}

async function measure(inFlight: number, total: number, once: () => Promise<void>): Promise<Figures> {
  const latencies: number[] = [];
  let sent = 0;
  const started = performance.now();
  const worker = async () => {
    while (sent < total) {
      sent++;
      const t = performance.now();
      await once();
      latencies.push(performance.now() - t);
    }
  };
  await Promise.all(Array.from({ length: inFlight }, worker));
  const wall = performance.now() - started;
  latencies.sort((a, b) => a - b);
  const q = (p: number) => latencies[Math.min(latencies.length - 1, Math.floor(p * latencies.length))]!;
  return { perSecond: Math.round(total / (wall / 1000)), p50: q(0.5), p99: q(0.99) };
}

const fmt = (f: Figures) => `${f.perSecond} req/s, p50 ${f.p50.toFixed(2)} ms, p99 ${f.p99.toFixed(2)} ms`;

/** The stand-in host as a process: line protocol on its streams, the remote protocol on a port. */
async function startHost() {
  const child = spawn(path.join(root, 'node_modules', '.bin', 'tsx'), ['host/src/index.ts', 'host', 'serve', '--listen', 'ws://127.0.0.1:0'], {
    cwd: root,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const url = await new Promise<string>((resolve, reject) => {
    let text = '';
    child.stderr.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      const found = /listening on (ws:\/\/\S+)/.exec(text);
      if (found) resolve(found[1]!);
    });
    child.once('exit', (code) => reject(new Error(`the host exited (${code}): ${text}`)));
  });
  const waiting = new Map<string, () => void>();
  let buffer = '';
  child.stdout.on('data', (chunk: Buffer) => {
    buffer += chunk.toString();
    let nl: number;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      const record = JSON.parse(line) as { type?: string; id?: string };
      if (record.type === 'response' && record.id) waiting.get(record.id)?.();
    }
  });
  let n = 0;
  const live = () =>
    new Promise<void>((resolve) => {
      const id = `bench-${++n}`;
      waiting.set(id, () => {
        waiting.delete(id);
        resolve();
      });
      child.stdin.write(`${JSON.stringify({ v: 1, command: { type: 'host/status', id }, clientPrincipalId: 'bench' })}\n`);
    });
  return { url, live, stop: () => child.kill('SIGTERM') };
}

async function roundTrips() {
  const host = await startHost();
  try {
    const client = new RemoteHostClient({ endpoint: host.url, clientId: 'bench', socketFactory, storage: null });
    await client.connect();
    const remote = async () => {
      const response = await client.request({ type: 'host/status' });
      if (!response.success) throw new Error(response.error ?? 'host/status failed');
    };
    await measure(8, 500, remote);
    await measure(8, 500, host.live);
    console.log(`remote (WebSocket), 1 in flight:   ${fmt(await measure(1, 1000, remote))}`);
    console.log(`live (line protocol), 1 in flight: ${fmt(await measure(1, 1000, host.live))}`);
    console.log(`remote (WebSocket), 64 in flight:   ${fmt(await measure(64, 8000, remote))}`);
    console.log(`live (line protocol), 64 in flight: ${fmt(await measure(64, 8000, host.live))}`);
    client.close();
  } finally {
    host.stop();
  }
}

async function catchUp(missed: number) {
  const server = new HostServer({ mock: true, hostInstanceId: 'bench-host', writeLine: () => {}, log: () => {} });
  const remote = new HostWebSocketServer(server, { host: '127.0.0.1', port: 0, devices: new DeviceRegistry(null), log: () => {} });
  const { url } = await remote.listening();
  const stored = new Map<string, string>();
  const storage = { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) };
  try {
    const first = new RemoteHostClient({ endpoint: url, clientId: 'bench', socketFactory, storage });
    await first.connect();
    first.close();
    for (let i = 0; i < missed; i++) server.pushes.push({ type: 'run/updated', sessionId: 's1', runId: 'r1', status: 'running', n: i } as never);
    server.pushes.flush();

    const started = performance.now();
    const again = new RemoteHostClient({ endpoint: url, clientId: 'bench', socketFactory, storage });
    let applied = 0;
    again.onPush(() => void applied++);
    const caughtUp = new Promise<void>((resolve) =>
      again.onState((state) => {
        if (state.kind === 'ready' && again.getLastSeq() === server.pushes.currentSeq) resolve();
      }),
    );
    await again.connect();
    await caughtUp;
    const took = performance.now() - started;
    console.log(`reconnect to caught up after ${missed} missed pushes: ${took.toFixed(1)} ms (${applied} applied)`);
    again.close();
  } finally {
    await remote.close();
    server.dispose();
  }
}

await roundTrips();
await catchUp(1000);
process.exit(0);
